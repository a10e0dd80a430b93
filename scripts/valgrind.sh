#!/usr/bin/env bash
# Runs the end-to-end suite with every started program under valgrind memcheck and fails on
# any memory error or leak. Uses the normal build in BUILD_DIR (default build), which must
# exist. The i386 program is left to the sanitizer run: valgrind needs the debug symbols of
# the i386 C library, a foreign-architecture package, to run it.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
logs="$(realpath -m "$build/valgrind")"
rm -rf "$logs"
mkdir -p "$logs"

export DRAVEL_WRAPPER="valgrind --error-exitcode=99 --leak-check=full --show-leak-kinds=all \
--errors-for-leak-kinds=all --track-fds=yes --log-file=$logs/%p.log"
# Waits are bounded more generously: the program runs some 20 to 50 times slower.
export DRAVEL_TIMEOUT=${DRAVEL_TIMEOUT:-120}
ctest --test-dir "$build" -R '^e2e_' -E 'dravel-linux32$' --output-on-failure -j "$(nproc)" --timeout 1200

runs=0
bad=()
for log in "$logs"/*.log; do
  [ -e "$log" ] || continue
  runs=$((runs + 1))
  # A run that was killed (a test's clean-up after a failure) leaves no summary: that is
  # a failure too, since every test ends its program itself.
  # Sockets still open at exit would be a link not closed on some path.
  if ! grep -q 'ERROR SUMMARY: 0 errors' "$log" ||
    ! grep -q 'All heap blocks were freed -- no leaks are possible' "$log" ||
    grep -q 'Open AF_.* socket' "$log"; then
    bad+=("$log")
  fi
done
echo "valgrind: $runs program runs, ${#bad[@]} with errors, leaks, open sockets or no summary"
if [ ${#bad[@]} -gt 0 ]; then
  for log in "${bad[@]}"; do
    echo "---- $log"
    cat "$log"
  done
  exit 1
fi
