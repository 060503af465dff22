#!/usr/bin/env bash
# Installs what is missing, builds brx and runs it headless on the sample data in
# data/, then shows the log it wrote. Without arguments it plays the sample
# battle for 400 steps and prints the run summary last; with arguments it runs
# brx with them for at most 600 frames (BRX_QUIT_AFTER_FRAMES).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh
export BRX_APPDATA="${BRX_APPDATA:-$PWD/build/appdata}"
export BRX_PLATFORM="${BRX_PLATFORM:-headless}"
mkdir -p "$BRX_APPDATA/brx"
# The battle's camera follows the fight when the user's interface data asks for
# it; BATTLE_CAMERA=0 leaves the view to the mouse and keys.
data_file="$BRX_APPDATA/brx/InterfaceData.dat"
touch "$data_file"
sed -i '/^InterfaceData\["BattleCamera"\]=/d' "$data_file"
if [ "${BATTLE_CAMERA:-1}" != 0 ]; then
    printf 'InterfaceData["BattleCamera"]=true\r\n' >> "$data_file"
fi
status=0
if [ $# -eq 0 ]; then
    export BRX_FRAME_MS=250 BRX_QUIT_AFTER_STEPS=400
    set -- -nv -m Scenarios/Battle.vyrscn
else
    export BRX_QUIT_AFTER_FRAMES="${BRX_QUIT_AFTER_FRAMES:-600}"
fi
(cd data && ../build/app/brx "$@") || status=$?
log="$BRX_APPDATA/brx/Log1.txt"
grep -v "Run summary: " "$log" || true
grep -o "Run summary: .*" "$log" || true
exit $status
