#!/usr/bin/env bash
# Times our interpreter against Debian's Lua 5.1 and 5.4 on six workloads: those in both/
# read the same in standard Lua and in our dialect; the others are written twice, in lua51/
# (standard Lua) and brx/ (our dialect, the same work). Runs are interleaved, the
# fastest of ROUNDS runs is taken (other load on the machine only slows runs down),
# and the start-up time (an empty script) is subtracted. Times are processor time. Prints the speed of each interpreter relative to Lua 5.1.
# Usage: script/bench/compare.sh [ROUNDS]   (a Release build goes to build-bench/)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
rounds="${1:-5}"
(( rounds >= 1 )) || { echo "ROUNDS must be at least 1" >&2; exit 2; }

missing=()
command -v lua5.1 >/dev/null || missing+=(lua5.1)
command -v lua5.4 >/dev/null || missing+=(lua5.4)
[[ -x /usr/bin/time ]] || missing+=(time)
if (( ${#missing[@]} )); then
    sudo_cmd=(); [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get install -y "${missing[@]}"
fi

build="$root/build-bench"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRX_BENCHMARKS=ON >/dev/null
cmake --build "$build" --parallel "${BRX_JOBS:-$(nproc)}" --target script_run >/dev/null
ours="$build/script/script_run"

workloads=(fib binary_trees nbody spectral_norm strings objects)
interpreters=(lua5.1 lua5.4 brx)
empty="$(mktemp)"
trap 'rm -f "$empty"' EXIT

# Processor seconds (user and system) of one run, which other load on the machine disturbs
# far less than elapsed time; the output goes to the file named by $3.
run_once() {
    local interp="$1" script="$2" out="$3" cmd
    if [[ "$interp" == brx ]]; then cmd=("$ours" "$script"); else cmd=("$interp" "$script"); fi
    /usr/bin/time -f '%U %S' -o "$tmp/time" "${cmd[@]}" >"$out"
    awk '{ printf "%.6f\n", $1 + $2 }' "$tmp/time"
}

script_for() {
    local interp="$1" w="$2"
    if [[ "$w" == empty ]]; then echo "$empty"
    elif [[ -f "$here/both/$w.lua" ]]; then echo "$here/both/$w.lua"
    elif [[ "$interp" == brx ]]; then echo "$here/brx/$w.lua"
    else echo "$here/lua51/$w.lua"; fi
}

fastest() { sort -g | head -n 1; }

declare -A times expected
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp" "$empty"' EXIT
for ((r = 1; r <= rounds; r++)); do
    for w in empty "${workloads[@]}"; do
        for i in "${interpreters[@]}"; do
            out="$tmp/out"
            t=$(run_once "$i" "$(script_for "$i" "$w")" "$out")
            times["$i/$w"]+="$t "
            if [[ "$w" != empty ]]; then
                if [[ -z "${expected[$w]:-}" ]]; then
                    expected[$w]="$(cat "$out")"
                elif [[ "$(cat "$out")" != "${expected[$w]}" ]]; then
                    echo "$w: $i printed '$(cat "$out")', expected '${expected[$w]}'" >&2
                    exit 1
                fi
            fi
        done
    done
done

seconds() {
    local base work
    base=$(tr ' ' '\n' <<<"${times[$1/empty]}" | grep . | fastest)
    work=$(tr ' ' '\n' <<<"${times[$1/$2]}" | grep . | fastest)
    awk -v w="$work" -v b="$base" 'BEGIN { d = w - b; if (d < 0.000001) d = 0.000001; printf "%.6f\n", d }'
}

printf '%-14s %10s %8s %8s %8s\n' workload "lua5.1 s" lua5.1 lua5.4 brx
declare -A logsum
for w in "${workloads[@]}"; do
    ref=$(seconds lua5.1 "$w")
    line=$(printf '%-14s %10.3f' "$w" "$ref")
    for i in "${interpreters[@]}"; do
        ratio=$(awk -v a="$ref" -v b="$(seconds "$i" "$w")" 'BEGIN { printf "%.2f", a / b }')
        logsum[$i]=$(awk -v s="${logsum[$i]:-0}" -v x="$ratio" 'BEGIN { printf "%.9f", s + log(x) }')
        line+=$(printf ' %7sx' "$ratio")
    done
    echo "$line"
done
line=$(printf '%-14s %10s' "geomean" "")
for i in "${interpreters[@]}"; do
    line+=$(printf ' %7sx' "$(awk -v s="${logsum[$i]}" -v n="${#workloads[@]}" 'BEGIN { printf "%.2f", exp(s / n) }')")
done
echo "$line"
