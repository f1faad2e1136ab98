#!/usr/bin/env bash
# The software renderer draws what OpenGL draws: every window (main,
# settings, job editor, remotes, update) in the dark and the
# light theme at 100 % and 200 %, each frame presented with OpenGL also
# drawn by the software renderer from the same draw data and the two
# pictures compared pixel by pixel (QUELMIRA_COMPARE_RENDERERS). In every
# frame at most $max_share of the pixels may differ by more than 2 in a
# channel (rounding of blending and bilinear weights stays within 2;
# triangles meeting exactly at a pixel centre may go either way).
# Also: the software renderer loads no GL driver, OpenGL does.
# Usage: renderers_match.sh <quelmira-backup> <app_with_editor> <app_with_update> <artefact-dir>
set -euo pipefail
exe="$1"; editor_tool="$2"; update_tool="$3"; artefacts="$4"
max_share=0.0005  # measured: at most 2 pixels of a frame, by at most 3
mkdir -p "$artefacts"
source "$(dirname "$0")/../../app/xvfb/common.sh"
unset QUELMIRA_SCALE GDK_SCALE

# No GL driver (Mesa's *_dri.so) in the software renderer's process.
QUELMIRA_RENDERER=software "$exe" &
pid=$!
[ -n "$(wait_mapped "Quelmira Backup Utility")" ] || fail "software: main window not mapped"
! grep -q '_dri\.so' "/proc/$pid/maps" || fail "the software renderer loaded a GL driver"
stop_program
QUELMIRA_RENDERER=gl "$exe" &
pid=$!
[ -n "$(wait_mapped "Quelmira Backup Utility")" ] || fail "gl: main window not mapped"
grep -q '_dri\.so' "/proc/$pid/maps" || fail "OpenGL without a GL driver?"
stop_program

export QUELMIRA_RENDERER=gl
for dpi in 96 192; do
  echo "Xft.dpi: $dpi" | xrdb -merge
  rm -rf "$HOME" "$XDG_CONFIG_HOME" && mkdir -p "$HOME" "$XDG_CONFIG_HOME"
  export QUELMIRA_COMPARE_RENDERERS="$work/compared-$dpi"
  for theme in dark light; do
    start_steered "$update_tool" "settings-$theme"
    wait_sleeping "$pid"
    stop_program
    for state in editor-new remotes-window; do
      start_steered "$editor_tool" "$state"
      wait_sleeping "$pid"
      stop_program
    done
    start_steered "$update_tool" update-available
    wait_sleeping "$pid"
    stop_program
  done
  cp "$QUELMIRA_COMPARE_RENDERERS" "$artefacts/renderers-compared-$dpi.tsv"
  windows="$(cut -f1 "$QUELMIRA_COMPARE_RENDERERS" | sort -u | wc -l)"
  [ "$windows" -ge 5 ] || fail "$dpi dpi: only $windows windows compared: $(cut -f1 "$QUELMIRA_COMPARE_RENDERERS" | sort -u)"
  awk -F'\t' -v limit="$max_share" -v dpi="$dpi" '
    { split($2, size, "x"); share = $4 / (size[1] * size[2]); frames++
      if ($3 > largest) largest = $3
      if (share > worst) { worst = share; worst_at = $1 }
      if (share > limit) { bad++; print dpi " dpi: " $1 " " $2 ": " $4 " pixels differ by more than 2" > "/dev/stderr" } }
    END { printf "%s dpi: %d frames compared, largest channel difference %d, worst share %.6f (%s)\n",
                 dpi, frames, largest, worst, worst_at
          exit bad > 0 || frames == 0 }' "$QUELMIRA_COMPARE_RENDERERS" ||
    fail "$dpi dpi: the renderers differ (see $artefacts/renderers-compared-$dpi.tsv)"
done
echo "ok"
