#!/usr/bin/env bash
# The four single-window modes of the real executable: window
# identity and size, a screenshot, the fixed dark look even with a stored
# light theme, nothing written, and the program ending with status 0 when
# the window manager closes the window.
# Usage: single_window_modes.sh <quelmira-backup> <wm_close> <artefact-dir>
set -euo pipefail
exe="$1"; wm_close="$2"; artefacts="$3"
mkdir -p "$artefacts"
source "$(dirname "$0")/common.sh"

settings="$XDG_CONFIG_HOME/quelmira-backup/settings.json"
mkdir -p "$(dirname "$settings")"
cat > "$settings" <<'JSON'
{"theme":"Light","preset":"Custom","transfers":6,"checkers":8,"fast_list":true,"drive_chunk_size":"64M",
 "tpslimit":3,"buffer_size":"16M","low_level_retries":10}
JSON
cp "$settings" "$work/settings.before"

# Mean brightness (0 to 1) of an image.
brightness() { convert "$1" -colorspace Gray -format '%[fx:mean]' info:; }

run_mode() {
  local variable="$1" title="$2" class="$3" width="$4" height="$5" min="$6" shot="$7"
  env "$variable=" "$exe" &
  pid=$!
  local info id props
  # Windows are mapped with their first frame drawn.
  id="$(wait_mapped "$title")" && [ -n "$id" ] || fail "$variable: window not found"
  info="$(xwininfo -id "$id")"
  grep -q "Width: $width" <<<"$info" || fail "$variable width: $info"
  grep -q "Height: $height" <<<"$info" || fail "$variable height: $info"
  props="$(hinted_props -id "$id")"
  grep -q "WM_CLASS(STRING) = \"$class\", \"$class\"" <<<"$props" || fail "$variable class: $props"
  grep -q "program specified minimum size: $min" <<<"$props" || fail "$variable minimum size: $props"
  grep -q '_NET_WM_ICON' <<<"$props" || fail "$variable: no icon"
  # Wait until the body is drawn and the picture has settled (two shots
  # alike, with text on the dark surface).
  for _ in $(seq 50); do
    import -window "$id" "$work/a.png"
    sleep 0.1
    import -window "$id" "$artefacts/$shot"
    cmp -s <(convert "$work/a.png" rgb:-) <(convert "$artefacts/$shot" rgb:-) &&
      awk -v b="$(brightness "$artefacts/$shot")" 'BEGIN { exit !(b > 0.02) }' && break
  done
  local b
  b="$(brightness "$artefacts/$shot")"
  awk -v b="$b" 'BEGIN { exit !(b > 0.02 && b < 0.25) }' || fail "$variable: not the dark look ($b)"
  "$wm_close" "$id"
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$pid" 2>/dev/null && fail "$variable: still running after the window was closed"
  local status=0
  wait "$pid" || status=$?
  pid=""
  [ "$status" -eq 0 ] || fail "$variable: exit status $status"
}

run_mode QUELMIRA_ONLY_SETTINGS "Configurações - Quelmira Backup Utility" quelmira-settings-modal 740 730 \
  "620 by 520" settings-only-mode.png
run_mode QUELMIRA_ONLY_UPDATE "Atualização Disponível - Quelmira Backup Utility" quelmira-updater-modal 580 520 \
  "480 by 420" update-only-mode.png
run_mode QUELMIRA_ONLY_MODAL "Nova Tarefa de Backup - Quelmira Backup Utility" quelmira-backup-modal 650 580 \
  "560 by 480" job-editor-only-mode.png
run_mode QUELMIRA_ONLY_REMOTES "Configurações de Remotos - Quelmira Backup Utility" quelmira-remotes-modal 720 680 \
  "580 by 500" remotes-only-mode.png
cmp -s "$settings" "$work/settings.before" || fail "the settings file changed"
[ ! -e "$XDG_CONFIG_HOME/quelmira-backup/jobs.json" ] || fail "a single-window mode wrote jobs.json"
echo "ok"
