#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer (LeakSanitizer
# included) in ${BUILD_DIR:-build}-sanitize and runs the unit and end-to-end tests there (the i386
# program is built with gcc, whose UndefinedBehaviorSanitizer reports to standard error only:
# there its exit code 67 shows a report).
# Every report, also from a program whose exit status no test looks at, lands in
# sanitizer-logs/ of that folder and fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${SANITIZE_BUILD_DIR:-${BUILD_DIR:-build}-sanitize}
# clang: its UndefinedBehaviorSanitizer writes its reports to log_path like the others.
CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDRAVEL_SANITIZE=ON \
  -DDRAVEL_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"

logs="$(realpath -m "$build/sanitizer-logs")"
rm -rf "$logs"
mkdir -p "$logs"
# Exit codes of their own, so that a report is never mistaken for a clean status 1.
export ASAN_OPTIONS="exitcode=66:detect_leaks=1:log_path=$logs/asan"
export UBSAN_OPTIONS="exitcode=67:print_stacktrace=1:log_path=$logs/ubsan"
status=0
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 900 || status=1

reports=("$logs"/*)
if [ -e "${reports[0]}" ]; then
  echo "sanitizers: ${#reports[@]} reports"
  for report in "${reports[@]}"; do
    echo "---- $report"
    cat "$report"
  done
  status=1
else
  echo "sanitizers: no reports"
fi
exit $status
