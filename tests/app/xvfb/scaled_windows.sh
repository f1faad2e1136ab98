#!/usr/bin/env bash
# The real executable on desktops at 100 %, 150 % and 200 % (Xft.dpi 96,
# 144 and 192): the main window's size and minimum size are its points
# times the factor, the header's wordmark is drawn that much taller, and a
# change of factor while the job editor is open leaves both windows drawing
# at the new size.
# Usage: scaled_windows.sh <quelmira-backup> <app_with_editor> <artefact-dir>
set -euo pipefail
exe="$1"; steered="$2"; artefacts="$3"
mkdir -p "$artefacts"
source "$(dirname "$0")/common.sh"
unset QUELMIRA_SCALE GDK_SCALE

# Height in pixels of the cyan "QUELM" of the wordmark in a capture of the
# main window at factor $2 (the header's left part, right of the logo).
wordmark_height() {
  local x y w h
  x=$(awk -v s="$2" 'BEGIN{print int(70*s)}'); w=$(awk -v s="$2" 'BEGIN{print int(90*s)}')
  y=0; h=$(awk -v s="$2" 'BEGIN{print int(64*s)}')
  convert "$1" -crop "${w}x${h}+${x}+${y}" +repage -fuzz 12% -fill white -opaque '#00B4D8' \
    -fill black +opaque white -trim -format '%h' info:
}

base=""
for dpi in 96 144 192; do
  scale=$(awk -v d="$dpi" 'BEGIN{print d/96}')
  px() { awk -v p="$1" -v s="$scale" 'BEGIN{printf "%d", p*s + 0.5}'; }
  echo "Xft.dpi: $dpi" | xrdb -merge
  rm -rf "$HOME" "$XDG_CONFIG_HOME" && mkdir -p "$HOME" "$XDG_CONFIG_HOME"
  "$exe" &
  pid=$!
  id="$(wait_mapped "Quelmira Backup Utility")"
  [ -n "$id" ] || fail "$dpi dpi: main window not mapped"
  info="$(xwininfo -id "$id")"
  grep -q "Width: $(px 1040)\$" <<<"$info" || fail "$dpi dpi: width: $info"
  grep -q "Height: $(px 720)\$" <<<"$info" || fail "$dpi dpi: height: $info"
  props="$(hinted_props -id "$id")"
  grep -q "program specified minimum size: $(px 760) by $(px 520)" <<<"$props" || fail "$dpi dpi: minimum size: $props"
  wait_sleeping "$pid"
  shot="$artefacts/scaled-main-$dpi.png"
  import -window "$id" "$shot"
  height="$(wordmark_height "$shot" "$scale")"
  echo "$dpi dpi: wordmark $height pixels high"
  if [ -z "$base" ]; then
    base="$height"
    [ "$base" -ge 10 ] || fail "wordmark not found at 96 dpi ($base pixels)"
  else
    awk -v h="$height" -v b="$base" -v s="$scale" 'BEGIN{d=h-b*s; exit !(d <= 1.5 && d >= -1.5)}' ||
      fail "$dpi dpi: wordmark $height pixels high, $base at 96 dpi"
  fi
  stop_program
done

# From 100 % to 200 % with the job editor open: both windows double and
# keep drawing (a black or empty window would show as one colour).
echo "Xft.dpi: 96" | xrdb -merge
rm -rf "$HOME" "$XDG_CONFIG_HOME" && mkdir -p "$HOME" "$XDG_CONFIG_HOME"
start_steered "$steered" editor-rescaled
main_id="$(wait_mapped "Quelmira Backup Utility")"
editor_id="$(wait_mapped "Nova Tarefa de Backup - Quelmira Backup Utility")"
[ -n "$editor_id" ] || fail "editor window not mapped"
for _ in $(seq 100); do xwininfo -id "$main_id" | grep -q 'Width: 2080$' && break; sleep 0.1; done
xwininfo -id "$main_id" | grep -q 'Width: 2080$' || fail "main window not resized: $(xwininfo -id "$main_id")"
xwininfo -id "$editor_id" | grep -q 'Width: 1300$' || fail "editor not resized: $(xwininfo -id "$editor_id")"
wait_sleeping "$pid"
for w in main:"$main_id" editor:"$editor_id"; do
  shot="$artefacts/rescaled-${w%%:*}.png"
  import -window "${w#*:}" "$shot"
  colours="$(convert "$shot" -format '%k' info:)"
  [ "$colours" -gt 20 ] || fail "${w%%:*} window shows $colours colours after the change ($shot)"
done
stop_program
echo "ok"
