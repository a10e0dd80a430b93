#!/usr/bin/env bash
# Builds dravel-linux64 and runs it the way the kernel does, with the kernel stand-in playing
# the kernel: the program connects, installs its remote functions, answers one sample call of
# each, and ends on the terminate message. The answers are printed.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target dravel-linux64
# The canonical form of R^{ab}_{ab}: a Riemann tensor's slot symmetries (degree 4 + the sign
# pair), two dummy pairs in one metric set. Then the symmetric group of 1..4 handed over as a
# strong generating set: the stabiliser of the set {1, 2}, the stabiliser chain for a base
# beginning 4, 2, and the stabiliser of the point 2; and that of 1..3 with its base changed to
# begin with 3.
python3 tools/kernel_standin.py --launch "$build/service/dravel-linux64" \
  'MLSchreierSims[{}, {2,1,3, 2,3,1}, 3]' \
  'MLOrbit[1, {2,3,1}, 3]' \
  'MLCanonicalPerm[{1,3,2,4,5,6}, 6, 0, {}, {2,1,3,4,6,5, 1,2,4,3,6,5, 3,4,1,2,5,6}, {}, {4}, {1,2,3,4}, {1}, {}, {}]' \
  'MLSetStabilizer[{1,2}, 4, {1,2,3}, {2,3,4,1, 2,1,3,4, 1,4,2,3, 1,2,4,3}]' \
  'MLBaseChangeStabilizerChain[4, {1,2,3}, {2,3,4,1, 2,1,3,4, 1,4,2,3, 1,2,4,3}, {4,2}]' \
  'MLBaseChange[3, {1,2}, {2,1,3, 1,3,2}, {3}]' \
  'MLStabilizerSGS[4, {1,2,3}, {2,3,4,1, 2,1,3,4, 1,4,2,3, 1,2,4,3}, {2}]' \
  :terminate
