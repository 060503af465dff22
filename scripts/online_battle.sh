#!/usr/bin/env bash
# An online match on loopback: brx-lobby and two headless brx clients, each
# with its own user folder, network port and user id. Both log in, join the
# battle queue with the same values, and the match the lobby launches loads
# the battle ("Levels/1/Base.vyrscn") on both; each plays STEPS steps
# (default 400) and writes its step hashes. Prints both run summaries and
# fails unless both clients launched the map and played every step.
#
# Uses the build in BRX_BUILD (default build/); builds nothing itself. KEEP=1
# keeps the lobby output and the clients' user folders (their logs) and names them.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${BRX_BUILD:-$root/build}
steps=${STEPS:-400}
work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    if [ -n "${KEEP:-}" ]; then echo "online_battle: files kept in $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

# The lobby on a free port; it ends by itself after two minutes.
"$build/online/server/brx-lobby" --port 0 --lifetime-ms 120000 --match-seed 1234 >"$work/lobby.txt" 2>&1 &
pids+=($!)
port=""
for _ in $(seq 100); do
    port=$(sed -n 's/^brx-lobby listening on .*|\([0-9]*\)$/\1/p' "$work/lobby.txt")
    [ -n "$port" ] && break
    sleep 0.1
done
[ -n "$port" ] || { echo "online_battle: brx-lobby did not start" >&2; cat "$work/lobby.txt" >&2; exit 1; }

# Each client's transport port: two neighbours of a port derived from this
# process; when another program holds one, the pair moves on (three tries).
base=$((40000 + ($$ % 10000) * 2))
run_client() { # name user-id port
    local appdata="$work/$1"
    mkdir -p "$appdata/brx"
    echo "127.0.0.1|$port" >"$appdata/brx/server_address.txt"
    (cd data && env BRX_APPDATA="$appdata" BRX_PLATFORM=headless BRX_AUDIO=none BRX_USER_ID="$2" \
        BRX_NET_PORT="$3" BRX_LOGIN_NAME="$1" BRX_JOIN_QUEUE=1,1,0,2,1 BRX_FRAME_MS=250 BRX_TRACE_STEPS=1 \
        BRX_QUIT_AFTER_STEPS="$steps" BRX_QUIT_AFTER_FRAMES=$((steps + 20000)) \
        timeout 300 "$build/app/brx" -nv >"$work/$1.out" 2>&1)
}
for try in 1 2 3; do
    rm -rf "$work/Ann" "$work/Bob"
    run_client Ann 1001 $((base + 1)) &
    ann=$!
    run_client Bob 1002 $((base + 2)) &
    bob=$!
    status=0
    wait $ann || status=$?
    wait $bob || status=$?
    grep -qs "SOCKET_PORT_ALREADY_IN_USE" "$work/Ann.out" "$work/Bob.out" "$work"/*/brx/Log1.txt || break
    echo "online_battle: port $((base + 1)) or $((base + 2)) in use, moving on" >&2
    base=$((base + 2))
done

for name in Ann Bob; do
    log="$work/$name/brx/Log1.txt"
    echo "== $name"
    if [ ! -f "$log" ]; then
        echo "online_battle: $name wrote no log" >&2
        cat "$work/$name.out" >&2
        status=1
        continue
    fi
    grep -E "OnLoginResult|OnGameLaunchStatus|Starting multiplayer launch|end_multiplayer_game" "$log" || true
    grep -o "Run summary: .*" "$log" || true
    grep -q "OnGameLaunchStatus(launching map)" "$log" || { echo "online_battle: $name never launched the map" >&2; status=1; }
    grep -q "Run summary: steps $steps" "$log" || { echo "online_battle: $name did not play $steps steps" >&2; status=1; }
    grep -o "Step [0-9]* hash [0-9]*" "$log" >"$work/$name.steps" || true
done
if cmp -s "$work/Ann.steps" "$work/Bob.steps"; then
    echo "online_battle: equal step hashes on both clients ($(wc -l <"$work/Ann.steps") steps)"
else
    echo "online_battle: the clients' step hashes differ" >&2
    diff "$work/Ann.steps" "$work/Bob.steps" | head -5 >&2 || true
    status=1
fi
exit $status
