#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh
scripts/check_layers.sh
ctest --test-dir build --output-on-failure --parallel "${BRX_JOBS:-$(nproc)}" --timeout 600
