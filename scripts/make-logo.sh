#!/usr/bin/env bash
# Draws the application logo (360x360 RGBA PNG) used as window icon,
# header logo and desktop icon. Needs ImageMagick. Output: assets/logo.png
set -euo pipefail
out="${1:-$(dirname "$0")/../assets/logo.png}"
convert -size 360x360 xc:none \
  -fill '#0F131C' -stroke '#222C3D' -strokewidth 6 \
  -draw 'roundrectangle 12,12 347,347 64,64' \
  -fill none -strokewidth 34 -stroke '#00B4D8' \
  -draw "path 'M 91.7,231 A 102,102 0 0,1 268.3,129'" \
  -stroke '#FFB703' \
  -draw "path 'M 268.3,129 A 102,102 0 0,1 91.7,231'" \
  -strokewidth 30 -stroke '#FFB703' -draw 'line 222,222 292,292' \
  -fill '#F1F5F9' -stroke none \
  -draw 'circle 180,180 180,148' \
  -define png:color-type=6 -strip \
  "PNG32:$out"
