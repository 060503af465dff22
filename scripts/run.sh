#!/usr/bin/env bash
# Installs what is missing, builds brx and runs it headless on the sample data in data/,
# then shows the log it wrote. Without arguments it loads the sample scenario.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh
export BRX_APPDATA="${BRX_APPDATA:-$PWD/build/appdata}"
export BRX_PLATFORM="${BRX_PLATFORM:-headless}"
export BRX_QUIT_AFTER_FRAMES="${BRX_QUIT_AFTER_FRAMES:-600}"
mkdir -p "$BRX_APPDATA"
status=0
if [ $# -eq 0 ]; then
    set -- -nv -m Scenarios/Sample.vyrscn
fi
(cd data && ../build/app/brx "$@") || status=$?
cat "$BRX_APPDATA/brx/Log1.txt"
exit $status
