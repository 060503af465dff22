#!/usr/bin/env bash
# Writes the sample battle from its sources in scenario/tools/battle/:
#   scripts/make_battle.sh <mkscenario> [data folder]
# into <data>/Scenarios/Battle.vyrscn (the map and the text members) and
# <data>/Resource/Unit/Battle/Bridge.vyk (the bridge's walk mesh). The default
# data folder is data/; a test regenerates both and compares the bytes.
#
# The map: 128 x 128 cells of grass; two hills too steep to climb in the north;
# a river from the north edge down to row 96, sunk 160 units with sheer banks,
# crossed in the middle (row 48) by the one bridge standing on a pier; south of
# the river's end the land is open, the longer way round.
set -euo pipefail
tool="$1"
here="$(cd "$(dirname "$0")/.." && pwd)"
data="${2:-$here/data}"
sources="$here/scenario/tools/battle"
mkdir -p "$data/Resource/Unit/Battle" "$data/Scenarios"
"$tool" --walk-mesh "$sources/Bridge.walk" "$data/Resource/Unit/Battle/Bridge.vyk"
"$tool" "$data/Scenarios/Battle.vyrscn" --map Battle 128 128 \
  --layer 0 0 0 128 128 255 \
  --heights 8 8 30 30 420 --heights 12 12 26 26 520 --layer 1 8 8 30 30 200 \
  --heights 92 6 116 26 380 --layer 1 92 6 116 26 200 \
  --heights 60 0 68 96 -160 --heights 64 48 64 48 0 \
  --layer 2 58 0 70 98 255 --water 58 0 70 98 -24 0xC0305878 120 60 \
  --text ScenarioProperties.txt "$sources/ScenarioProperties.txt" \
  --text MapObject0.txt "$sources/MapObject0.txt" \
  --text LevelScript.txt "$sources/LevelScript.txt"
