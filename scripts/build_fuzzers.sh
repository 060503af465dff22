#!/usr/bin/env bash
# Builds every fuzz driver with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer, without running them, in a build folder of its
# own (build-fuzz-ci/; ccache keeps rebuilds short):
#   scripts/build_fuzzers.sh
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz-ci -G Ninja -DBRX_SANITIZE=ON -DBRX_FUZZERS=ON
cmake --build build-fuzz-ci --parallel "${BRX_JOBS:-$(nproc)}" --target fuzzers
