#!/usr/bin/env bash
# Builds every benchmark program (the target "benchmarks") in Release without
# running them, in build-bench/, the folder the README's timings use:
#   scripts/build_benchmarks.sh
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
generator=()
if [ ! -f build-bench/CMakeCache.txt ] && command -v ninja >/dev/null 2>&1; then
  generator=(-G Ninja)
fi
cmake -S . -B build-bench "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DBRX_BENCHMARKS=ON >/dev/null
cmake --build build-bench --parallel "${BRX_JOBS:-$(nproc)}" --target benchmarks
