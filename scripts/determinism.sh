#!/usr/bin/env bash
# Builds brx in Debug and in Release and plays the sample battle with each for
# 400 steps (the thorough out-of-sync check on); the two streams of
# "Step <count> hash <hash>" lines must be equal. With --update-golden the
# Release stream also becomes the golden stream of the determinism test
# (app/tests/golden/battle_steps.txt); explain such a change in its commit.
set -euo pipefail
cd "$(dirname "$0")/.."
update_golden=0
if [ "${1:-}" = "--update-golden" ]; then
    update_golden=1
fi
steps=400
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

generator=()
if command -v ninja >/dev/null 2>&1; then
    generator=(-G Ninja)
fi

# build <type> <folder>
build() {
    if [ ! -f "$2/CMakeCache.txt" ]; then
        cmake -S . -B "$2" "${generator[@]}" -DCMAKE_BUILD_TYPE="$1" >/dev/null
    fi
    cmake --build "$2" --target brx --parallel "${BRX_JOBS:-$(nproc)}" >/dev/null
}

# stream <program> <out file> [dump step]: the step lines of one headless run in
# a copy of data/; with a dump step also its out-of-sync dump as <out file>.dump
stream() {
    local work="$scratch/work" appdata="$scratch/appdata" dump=()
    rm -rf "$work" "$appdata"
    mkdir -p "$work" "$appdata/brx"
    # Cheap frames on the software rasterizer (a small screen and shadow map, no HDR
    # chain): the step hashes do not depend on the picture.
    printf '<local_saved_data>\n\t<v name="ShadowMapSize" type="float">256.000000</v>\n\t<v name="Bloom" type="bool">0</v>\n\t<v name="ToneMaping" type="bool">0</v>\n</local_saved_data>\n' \
        >"$appdata/brx/local_saved_data"
    cp -r data/. "$work/"
    printf '\r\nAppSetting.DoThoroughOutofSyncCheck = true\r\n' >>"$work/config.fus"
    if [ $# -gt 2 ]; then
        dump=(BRX_GAME_DUMP_AT_STEP="$3")
    fi
    (cd "$work" && env "${dump[@]}" BRX_PLATFORM=headless BRX_AUDIO=none BRX_APPDATA="$appdata" BRX_FRAME_MS=250 \
        BRX_HEADLESS_DISPLAY=320x180@60 BRX_TRACE_STEPS=1 BRX_QUIT_AFTER_STEPS=$steps timeout 600 "$1" -nv -m Scenarios/Battle.vyrscn 2>/dev/null)
    grep -o "Step [0-9]* hash [0-9]*" "$appdata/brx/Log1.txt" >"$2"
    grep -o "Run summary: .*" "$appdata/brx/Log1.txt" >"$2.summary" || true
    if [ -f "$work/game_dump.txt" ]; then
        cp "$work/game_dump.txt" "$2.dump"
    fi
}

build Debug build-determinism-debug
build Release build-determinism-release
stream "$PWD/build-determinism-debug/app/brx" "$scratch/debug.txt"
stream "$PWD/build-determinism-release/app/brx" "$scratch/release.txt"

lines=$(wc -l <"$scratch/release.txt")
if [ "$lines" -ne "$steps" ]; then
    echo "determinism: the Release run gave $lines step lines, not $steps" >&2
    exit 1
fi
if ! cmp -s "$scratch/debug.txt" "$scratch/release.txt"; then
    first=$( (cmp "$scratch/debug.txt" "$scratch/release.txt" || true) | sed -n 's/.* line \([0-9]*\).*/\1/p')
    echo "determinism: Debug and Release streams differ from step $((first - 1)):" >&2
    echo "  Debug:   $(sed -n "${first}p" "$scratch/debug.txt")" >&2
    echo "  Release: $(sed -n "${first}p" "$scratch/release.txt")" >&2
    # The state after the first differing step, as the out-of-sync dump shows it.
    stream "$PWD/build-determinism-debug/app/brx" "$scratch/debug.txt" "$first"
    stream "$PWD/build-determinism-release/app/brx" "$scratch/release.txt" "$first"
    echo "determinism: first differing lines of the dumps after it (Debug <, Release >):" >&2
    diff "$scratch/debug.txt.dump" "$scratch/release.txt.dump" | head -20 >&2 || true
    exit 1
fi
if [ "$update_golden" -eq 1 ]; then
    cp "$scratch/release.txt" app/tests/golden/battle_steps.txt
    echo "determinism: golden stream written"
fi
echo "determinism: Debug and Release play the same $steps steps"
cat "$scratch/release.txt.summary"
