#!/usr/bin/env bash
# Online matches on loopback: brx-lobby and two headless brx clients, each
# with its own user folder, copy of the data, network port and user id. Both
# log in, join the battle queue with the same values, and the match the lobby
# launches loads the battle ("Levels/1/Base.vyrscn") on both, with the
# thorough sync check on. Each client's interface is the order window of
# online/tests/data/battle/ (a left drag selects, a right click tasks), and
# its replayed mouse input (BRX_INPUT_REPLAY, "<name>.input.txt" there)
# drag-selects its own army and sends it somewhere. Two matches are played:
#  1. each client plays STEPS steps (default 400): both must launch the map,
#     play every step and write equal step hashes; both must have run the same
#     input events (BRX_EVENT_LOG), among them selections (type 6) and task
#     orders (type 1 or 2) of both players, so that the battle is not the one
#     without orders (app/tests/golden/battle_steps.txt); and one brx alone,
#     handed the events the match ran at their steps (BRX_EVENT_REPLAY), must
#     play the same step hashes and run the same events (the match seed is the
#     local game's seed);
#  2. Bob changes his state just before step DESYNC_STEP (default 150,
#     BRX_DESYNC_AT_STEP): the first differing step hash is that step's, both
#     clients' sync checks report the mismatch and write their out-of-sync dumps.
#
# Uses the build in BRX_BUILD (default build/); builds nothing itself. KEEP=1
# keeps the lobby output and the clients' user folders (their logs) and names them.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${BRX_BUILD:-$root/build}
steps=${STEPS:-400}
desync_step=${DESYNC_STEP:-150}
work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    if [ -n "${KEEP:-}" ]; then echo "online_battle: files kept in $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

# The lobby on a free port, for both matches; the script stops it, and it ends
# by itself after fifteen minutes should the script be killed first (two
# matches drawn on a busy software rasterizer can take minutes).
"$build/online/server/brx-lobby" --port 0 --lifetime-ms 900000 --match-seed 13 >"$work/lobby.txt" 2>&1 &
pids+=($!)
port=""
for _ in $(seq 100); do
    port=$(sed -n 's/^brx-lobby listening on .*|\([0-9]*\)$/\1/p' "$work/lobby.txt")
    [ -n "$port" ] && break
    sleep 0.1
done
[ -n "$port" ] || { echo "online_battle: brx-lobby did not start" >&2; cat "$work/lobby.txt" >&2; exit 1; }

# A client's data: a copy of data/ with the thorough sync check and its dump
# on, and the order window as its interface.
orders=$root/online/tests/data/battle
prepare_data() { # folder
    mkdir -p "$1"
    cp -r data/. "$1/"
    printf '\r\nAppSetting.DoThoroughOutofSyncCheck = true\r\nAppSetting.MakeOutOfSyncDump = true\r\n' >>"$1/config.fus"
    cp "$orders/GameMain.fus" "$1/Resource/Interface/GameMain.fus"
}

# A user folder whose frames stay cheap on a software rasterizer: a small
# shadow map and no HDR chain (the step hashes do not depend on the picture).
cheap_frames() { # user folder
    mkdir -p "$1/brx"
    printf '<local_saved_data>\n\t<v name="ShadowMapSize" type="float">256.000000</v>\n\t<v name="Bloom" type="bool">0</v>\n\t<v name="ToneMaping" type="bool">0</v>\n</local_saved_data>\n' \
        >"$1/brx/local_saved_data"
}

# Each client's screen is 1280 x 360: as wide for its height as 2560 x 720, since
# at the width of a 1280 x 720 one the default camera does not show Bob's army
# before it marches, and small, since every frame is drawn on a software
# rasterizer.
#
# Each client's transport port: two neighbours of a port derived from this
# process; when another program holds one, the pair moves on (three tries).
base=$((40000 + ($$ % 10000) * 2))
run_client() { # folder name user-id port [extra environment...]
    local dir="$1" name="$2" user="$3" net_port="$4"
    shift 4
    local appdata="$dir/$name"
    cheap_frames "$appdata"
    echo "127.0.0.1|$port" >"$appdata/brx/server_address.txt"
    prepare_data "$dir/$name.data"
    (cd "$dir/$name.data" && env "$@" BRX_APPDATA="$appdata" BRX_PLATFORM=headless BRX_AUDIO=none BRX_USER_ID="$user" \
        BRX_NET_PORT="$net_port" BRX_LOGIN_NAME="$name" BRX_JOIN_QUEUE=1,1,0,2,1 BRX_FRAME_MS=250 BRX_TRACE_STEPS=1 \
        BRX_HEADLESS_DISPLAY=1280x360@60 BRX_INPUT_REPLAY="$orders/$name.input.txt" BRX_EVENT_LOG="$dir/$name.events" \
        BRX_QUIT_AFTER_STEPS="$steps" BRX_QUIT_AFTER_FRAMES=$((steps + 20000)) \
        timeout 300 "$build/app/brx" -nv >"$dir/$name.out" 2>&1)
}

# play_match <folder> [Bob's extra environment...]: both clients until they end;
# leaves <folder>/<name>.steps and the statuses in ann_status and bob_status.
play_match() {
    local dir="$1"
    shift
    for try in 1 2 3; do
        rm -rf "$dir"
        mkdir -p "$dir"
        run_client "$dir" Ann 1001 $((base + 1)) &
        local ann=$!
        run_client "$dir" Bob 1002 $((base + 2)) "$@" &
        local bob=$!
        ann_status=0
        bob_status=0
        wait $ann || ann_status=$?
        wait $bob || bob_status=$?
        grep -qs "SOCKET_PORT_ALREADY_IN_USE" "$dir/Ann.out" "$dir/Bob.out" "$dir"/*/brx/Log1.txt || break
        echo "online_battle: port $((base + 1)) or $((base + 2)) in use, moving on" >&2
        base=$((base + 2))
    done
    for name in Ann Bob; do
        step_lines "$dir/$name/brx/Log1.txt" >"$dir/$name.steps"
    done
}

# The whole "Step <count> hash <hash>" lines of a log; a line that is not whole
# is left out, and compare_steps says so.
step_lines() { grep -oE "Step [0-9]+ hash [0-9]+$" "$1" 2>/dev/null || true; }

# compare_steps <a> <b>: the first step whose hashes differ, over the steps
# both streams hold; nothing when they agree. Steps only one stream holds are
# named on stderr.
compare_steps() {
    awk 'NR == FNR { a[$2] = $4; next } ($2 in a) { if (a[$2] != $4 && first == "") first = $2; delete a[$2]; next }
         { missing = missing " " $2 }
         END { for (s in a) missing = missing " " s
               if (missing != "") print "online_battle: steps left out (lines not whole):" missing > "/dev/stderr"
               print first }' "$1" "$2"
}
# equal_steps <a> <b> <expected count>: the streams agree and hold nearly every step.
equal_steps() {
    local first lines
    first=$(compare_steps "$1" "$2")
    lines=$(wc -l <"$1")
    [ -z "$first" ] && [ "$lines" -ge $(($3 - 3)) ] && [ "$(wc -l <"$2")" -ge $(($3 - 3)) ]
}

status=0
fail() { echo "online_battle: $*" >&2; status=1; }

# 1. The match in lockstep.
play_match "$work/match"
for name in Ann Bob; do
    log="$work/match/$name/brx/Log1.txt"
    echo "== $name"
    if [ ! -f "$log" ]; then
        fail "$name wrote no log"
        cat "$work/match/$name.out" >&2
        continue
    fi
    grep -E "OnLoginResult|OnGameLaunchStatus|Starting multiplayer launch|end_multiplayer_game" "$log" || true
    grep -o "Run summary: .*" "$log" || true
    grep -q "OnGameLaunchStatus(launching map)" "$log" || fail "$name never launched the map"
    grep -q "Run summary: steps $steps" "$log" || fail "$name did not play $steps steps"
    ! grep -q "out of sync" "$log" || fail "$name reported a mismatch: $(grep -o 'out of sync.*' "$log" | head -1)"
done
if equal_steps "$work/match/Ann.steps" "$work/match/Bob.steps" "$steps"; then
    echo "online_battle: equal step hashes on both clients ($(wc -l <"$work/match/Ann.steps") steps)"
else
    fail "the clients' step hashes differ"
    diff "$work/match/Ann.steps" "$work/match/Bob.steps" | head -5 >&2 || true
fi

# The orders: both machines ran the same events, with selections and task
# orders of both players among them, and the battle went otherwise than
# without them. The last two steps are left out of the comparison: the client
# that ends first takes the match down, and the other may run its last turn
# without the peer's (whose empty turn it then lacks).
events="$work/match/Ann.events"
before_end() { awk -v end=$((steps - 2)) '$1 < end' "$1" 2>/dev/null; }
if [ -s "$events" ] && [ "$(before_end "$events")" = "$(before_end "$work/match/Bob.events")" ]; then
    echo "online_battle: both clients ran the same $(before_end "$events" | wc -l) input events before step $((steps - 2))"
else
    fail "the clients ran different input events (or none)"
    diff <(before_end "$events") <(before_end "$work/match/Bob.events") 2>&1 | head -5 >&2 || true
fi
for slot in 1 2; do
    selections=$(awk -v slot="$slot" '$2 == slot && $3 == 6' "$events" 2>/dev/null | wc -l)
    tasks=$(awk -v slot="$slot" '$2 == slot && ($3 == 1 || $3 == 2)' "$events" 2>/dev/null | wc -l)
    echo "online_battle: player $slot: $selections selections, $tasks task orders"
    [ "$selections" -gt 0 ] && [ "$tasks" -gt 0 ] || fail "player $slot gave no selection or no task order"
done
[ -n "$(compare_steps "$work/match/Ann.steps" app/tests/golden/battle_steps.txt 2>/dev/null)" ] ||
    fail "the orders changed nothing: the match played the battle without orders"

# The same battle played by one brx alone, with the game's own seed, its
# players handed the events the match ran at the steps they ran there.
prepare_data "$work/local.data"
cheap_frames "$work/local"
(cd "$work/local.data" && env BRX_APPDATA="$work/local" BRX_PLATFORM=headless BRX_AUDIO=none BRX_FRAME_MS=250 \
    BRX_TRACE_STEPS=1 BRX_QUIT_AFTER_STEPS="$steps" BRX_EVENT_REPLAY="$events" BRX_EVENT_LOG="$work/local.events" \
    timeout 300 "$build/app/brx" -nv -m Levels/1/Base.vyrscn >"$work/local.out" 2>&1) || fail "the local battle failed"
step_lines "$work/local/brx/Log1.txt" >"$work/local.steps"
if equal_steps "$work/match/Ann.steps" "$work/local.steps" "$steps"; then
    echo "online_battle: the match's step hashes equal the local replay's"
else
    fail "the match's step hashes differ from the local replay's"
    diff "$work/match/Ann.steps" "$work/local.steps" | head -5 >&2 || true
fi
cmp -s "$events" "$work/local.events" || fail "the local replay ran other events than the match"

# 2. Bob's state changed before one step: the sync check must catch it there.
play_match "$work/desync" BRX_DESYNC_AT_STEP="$desync_step"
echo "== desync before step $desync_step"
first=$(compare_steps "$work/desync/Ann.steps" "$work/desync/Bob.steps")
[ "$first" = "$desync_step" ] || fail "the first differing step hash is of step '${first}', not $desync_step"
for name in Ann Bob; do
    log="$work/desync/$name/brx/Log1.txt"
    report=$(grep -o 'OnGameLaunchStatus(out of sync .*)' "$log" 2>/dev/null | head -1 || true)
    echo "$name: ${report:-no report}"
    [ -n "$report" ] || { fail "$name's sync check reported no mismatch"; continue; }
    # The hash it wanted is its own of the changed step, the one it got the other's.
    other=Bob
    [ "$name" = Bob ] && other=Ann
    wanted=$(sed -n "s/^Step $desync_step hash //p" "$work/desync/$name.steps")
    got=$(sed -n "s/^Step $desync_step hash //p" "$work/desync/$other.steps")
    [[ "$report" == *"\"$other\" wanted $wanted got $got @"* ]] ||
        fail "$name's report is not of step $desync_step (its hash $wanted, $other's $got)"
    [ -s "$work/desync/$name.data/game_dump.txt" ] || fail "$name wrote no game_dump.txt"
    [ -s "$work/desync/$name.data/object_order_dump.txt" ] || fail "$name wrote no object_order_dump.txt"
done
grep -h "Desync: " "$work/desync/Bob/brx/Log1.txt" 2>/dev/null || fail "Bob changed no state"
exit $status
