#!/usr/bin/env bash
# Writes the bitmap fonts of data/ from Debian's DejaVu fonts (fonts-dejavu-core):
#   scripts/make_fonts.sh <brx-make-font> [font folder] [label font folder]
# data/Font/ holds DejaVu Sans at three sizes; the text objects' labels of the
# map view read the file name the engine's settings give them
# ("Art/Fonts/Lucida Console18.dxfont"), which holds DejaVu Sans Mono at 18
# pixels. The fonts' own names keep to what the DejaVu licence allows of
# derived fonts.
set -euo pipefail
tool="$1"
out="${2:-$(dirname "$0")/../data/Font}"
labels="${3:-$(dirname "$0")/../data/Art/Fonts}"
ttf=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
mono=/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf
mkdir -p "$out" "$labels"
for size in 12 16 24; do
  "$tool" "$ttf" "$size" "DejaVu Sans $size" "$out/Sans$size.dxfont"
done
"$tool" "$mono" 18 "DejaVu Sans Mono 18" "$labels/Lucida Console18.dxfont"
cp /usr/share/doc/fonts-dejavu-core/copyright "$out/DejaVu-LICENSE.txt"
cp /usr/share/doc/fonts-dejavu-core/copyright "$labels/DejaVu-LICENSE.txt"
