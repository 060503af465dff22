#!/usr/bin/env bash
# Writes the sample scenario's map (32 x 32 cells: a hill, a ridge and a lake):
#   scripts/make_sample_map.sh <mkscenario> [scenario folder]
# The default folder is data/Scenarios/Sample.vyrscn; a test regenerates the map
# and compares the bytes, so run this after changing the map file format.
set -euo pipefail
tool="$1"
out="${2:-$(dirname "$0")/../data/Scenarios/Sample.vyrscn}"
"$tool" "$out" --map Sample 32 32 \
  --layer 0 0 0 32 32 255 \
  --heights 10 10 22 22 48 --heights 13 13 19 19 112 --heights 15 15 17 17 160 \
  --layer 1 10 10 22 22 180 \
  --heights 24 0 32 6 64 --layer 2 24 0 32 6 255 \
  --heights 0 25 9 32 -40 --water 0 23 11 32 -8 0xC0305878 120 60
