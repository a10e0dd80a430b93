#!/usr/bin/env bash
# Installs what the build and the tests need, where it is missing (Debian packages).
set -euo pipefail

# g++-multilib: the i386 toolchain of dravel-linux32 (binutils' nm is used by the symbol test).
# clang and its runtimes for the sanitizer and fuzz builds, valgrind for the memcheck run.
need=(cmake make g++ g++-multilib binutils libgtest-dev libgmock-dev libbenchmark-dev python3
  clang libclang-rt-14-dev valgrind)
missing=()
for pkg in "${need[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
