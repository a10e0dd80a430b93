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
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 600 | tee "$build/ctest.log"

# The link layer with the portable socket calls that macOS has (accept and socket with
# fcntl, sends without MSG_NOSIGNAL), and the x86-64 programs on it: its tests and the
# end-to-end suite.
portable=${PORTABLE_BUILD_DIR:-build-portable}
cmake -S . -B "$portable" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDRAVEL_PORTABLE_SOCKETS=ON \
  -DDRAVEL_LINUX32=OFF -DDRAVEL_BENCH=OFF >/dev/null
link_tests=$(for source in tests/mathlink/*.cpp; do basename "$source" .cpp; done | sed 's/^/mathlink_/')
# shellcheck disable=SC2086  # one target per word
cmake --build "$portable" -j "$(nproc)" --target dravel-linux64 dravel-linux64-ml3 \
  e2e_engine_oracle $link_tests
ctest --test-dir "$portable" --output-on-failure -j "$(nproc)" --timeout 600 -L '^(mathlink|e2e)$'

# The memory checks print a lot after the tests; repeat the test count as the last line.
summary() {
  local line total failed
  line=$(grep -E '[0-9]+ tests failed out of [0-9]+' "$build/ctest.log" | tail -n 1)
  total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
  failed=$(sed -E 's/.* ([0-9]+) tests failed.*/\1/' <<<"$line")
  echo "tests: $((total - failed)) passed, $failed failed"
}
if [ "${DRAVEL_QUICK:-0}" = 1 ]; then summary; exit 0; fi
BUILD_DIR="$build" bash scripts/valgrind.sh
BUILD_DIR="$build" bash scripts/sanitize.sh
BUILD_DIR="$build" bash scripts/fuzz.sh
summary
