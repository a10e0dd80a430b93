#!/usr/bin/env bash
# Builds the fuzz targets of tests/fuzz with clang (address and undefined-behaviour sanitizers
# on) and runs each for FUZZ_SECONDS seconds (default 60), all at once, from its seed corpus.
# What a run finds is kept in the build folder's fuzz-artifacts/; the seeds are not touched.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${FUZZ_BUILD_DIR:-${BUILD_DIR:-build}-fuzz}
seconds=${FUZZ_SECONDS:-60}
targets=(link_reader call_packets call_packets_ml3 writers)

CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDRAVEL_FUZZ=ON \
  -DDRAVEL_TESTS=OFF -DDRAVEL_BENCH=OFF -DDRAVEL_LINUX32=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"

artifacts="$build/fuzz-artifacts"
mkdir -p "$artifacts"
pids=()
for target in "${targets[@]}"; do
  # Each run grows its own corpus from the seeds, kept between runs in the build folder; a
  # target on the older interface (_ml3) starts from the seeds of its current one.
  corpus="$build/fuzz-corpus/$target"
  mkdir -p "$corpus"
  "$build/tests/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=60 -rss_limit_mb=4096 \
    -max_len=65536 -print_final_stats=1 -artifact_prefix="$artifacts/$target-" \
    "$corpus" "tests/fuzz/corpus/${target%_ml3}" >"$build/fuzz-$target.log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  log="$build/fuzz-$target.log"
  if wait "${pids[$i]}"; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "fuzz $target: ${runs:-?} executions in ${seconds} s, nothing found"
  else
    failed=1
    echo "fuzz $target: FAILED (log $log, inputs in $artifacts)"
    grep -A40 -m1 -E 'ERROR|runtime error|fuzz finding|timeout' "$log" || tail -40 "$log"
  fi
done
exit $failed
