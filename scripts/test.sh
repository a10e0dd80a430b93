#!/usr/bin/env bash
# Builds everything and runs the unit and end-to-end tests; then the memory checks: the
# end-to-end suite under valgrind, every test in a sanitizer build, and each fuzz target for
# FUZZ_SECONDS (default 60). DRAVEL_QUICK=1 stops after the first tests, for a quick look.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 600
[ "${DRAVEL_QUICK:-0}" = 1 ] && exit 0
BUILD_DIR="$build" bash scripts/valgrind.sh
BUILD_DIR="$build" bash scripts/sanitize.sh
BUILD_DIR="$build" bash scripts/fuzz.sh
