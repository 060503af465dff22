#!/usr/bin/env bash
# Installs what is missing, builds brx and runs it headless on the sample data in
# data/, then shows the log it wrote. Without arguments it plays the sample
# battle for 400 steps, pictures the steps of BRX_SHOT_AT_STEPS (1, 100, 200,
# 300 and 400; 1280 x 720 headless unless BRX_HEADLESS_DISPLAY says otherwise)
# into BRX_CAPTURE_DIR (build/pictures) and prints the run summary and the
# pictures' paths last; with arguments it runs brx with them for at most 600
# frames (BRX_QUIT_AFTER_FRAMES).
#
# With --play first it starts brx in a window on the sample interface instead,
# for a person to play (the arguments after it go to brx; default -nv), and
# runs until the player quits.
set -euo pipefail
cd "$(dirname "$0")/.."
play=0
if [ "${1:-}" = "--play" ]; then
    play=1
    shift
    # Checked before the build, so that a machine without a screen learns at once what to do.
    if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
        echo "run.sh --play needs a display to open its window on, and there is none (DISPLAY is not set)." >&2
        echo "Run it under a virtual X server, for example:" >&2
        echo "    xvfb-run -a -s \"-screen 0 1920x1080x24\" scripts/run.sh --play" >&2
        echo "(xvfb-run comes with the Debian package xvfb; look at the frames through BRX_CAPTURE_DIR, see README)." >&2
        exit 2
    fi
fi
scripts/deps.sh
scripts/build.sh
export BRX_APPDATA="${BRX_APPDATA:-$PWD/build/appdata}"
mkdir -p "$BRX_APPDATA/brx"
# The battle's camera follows the fight when the user's interface data asks for
# it: in the pictured run unless BATTLE_CAMERA=0, never for a player (whose
# view is the mouse's and the keys').
data_file="$BRX_APPDATA/brx/InterfaceData.dat"
touch "$data_file"
sed -i '/^InterfaceData\["BattleCamera"\]=/d' "$data_file"
if [ $play -eq 1 ]; then
    [ $# -eq 0 ] && set -- -nv
    cd data
    BRX_PLATFORM=window exec ../build/app/brx "$@"
fi
export BRX_PLATFORM="${BRX_PLATFORM:-headless}"
if [ "${BATTLE_CAMERA:-1}" != 0 ]; then
    printf 'InterfaceData["BattleCamera"]=true\r\n' >> "$data_file"
fi
status=0
if [ $# -eq 0 ]; then
    export BRX_QUIT_AFTER_STEPS=400
    export BRX_SHOT_AT_STEPS="${BRX_SHOT_AT_STEPS:-1,100,200,300,400}"
    export BRX_CAPTURE_DIR="${BRX_CAPTURE_DIR:-$PWD/build/pictures}"
    # Headless, every frame is one step, as fast as frames are drawn; in a
    # window the battle plays in real time (100 seconds) unless told otherwise.
    if [ "$BRX_PLATFORM" = headless ]; then
        export BRX_FRAME_MS="${BRX_FRAME_MS:-250}"
        export BRX_HEADLESS_DISPLAY="${BRX_HEADLESS_DISPLAY:-1280x720@60}"
    fi
    set -- -nv -m Scenarios/Battle.vyrscn
else
    export BRX_QUIT_AFTER_FRAMES="${BRX_QUIT_AFTER_FRAMES:-600}"
fi
# brx runs in data/: a relative capture folder is taken from here.
if [ -n "${BRX_CAPTURE_DIR:-}" ] && [ "${BRX_CAPTURE_DIR#/}" = "$BRX_CAPTURE_DIR" ]; then
    export BRX_CAPTURE_DIR="$PWD/$BRX_CAPTURE_DIR"
fi
# The pictures of this run only: a step the run does not reach leaves no old one behind.
pictures=()
if [ -n "${BRX_SHOT_AT_STEPS:-}" ]; then
    IFS=, read -ra steps <<< "$BRX_SHOT_AT_STEPS"
    for step in "${steps[@]}"; do
        picture="${BRX_CAPTURE_DIR:-$PWD/data}/step$step.png"
        rm -f "$picture"
        pictures+=("$picture")
    done
fi
(cd data && ../build/app/brx "$@") || status=$?
log="$BRX_APPDATA/brx/Log1.txt"
grep -v "Run summary: " "$log" || true
grep -o "Run summary: .*" "$log" || true
for picture in "${pictures[@]}"; do
    if [ -f "$picture" ]; then
        echo "Picture: $picture"
    fi
done
exit $status
