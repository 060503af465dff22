#!/usr/bin/env bash
# Writes the bitmap fonts of data/Font/ from Debian's DejaVu Sans (fonts-dejavu-core):
#   scripts/make_fonts.sh <brx-make-font> [font folder]
# Their names keep to what the DejaVu licence allows of derived fonts.
set -euo pipefail
tool="$1"
out="${2:-$(dirname "$0")/../data/Font}"
ttf=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
mkdir -p "$out"
for size in 12 16 24; do
  "$tool" "$ttf" "$size" "DejaVu Sans $size" "$out/Sans$size.dxfont"
done
cp /usr/share/doc/fonts-dejavu-core/copyright "$out/DejaVu-LICENSE.txt"
