#!/usr/bin/env bash
# The settings and update windows of the main application under Xvfb:
# identity and size, screenshots of the settings window (dark, and after the
# Light theme was saved, with the main window light behind it) and of the
# update window in each state of an install.
# Usage: settings_update_windows.sh <app_with_update> <artefact-dir>
set -euo pipefail
tool="$1"; artefacts="$2"
mkdir -p "$artefacts"
source "$(dirname "$0")/common.sh"


# Mean brightness (0 to 1) of a region of the screen shot.
brightness() { convert "$1" -crop "$2" -colorspace Gray -format '%[fx:mean]' info:; }

window_id() {
  local info
  info="$(xwininfo -name "$1")" || fail "window '$1' not found"
  grep -q "Width: $2" <<<"$info" || fail "$1 width: $info"
  grep -q "Height: $3" <<<"$info" || fail "$1 height: $info"
  awk '/Window id/{print $4}' <<<"$info"
}

settings_title="Configurações - Quelmira Backup Utility"
start_steered "$tool" settings-dark
id="$(window_id "$settings_title" 740 730)"
import -window "$id" "$artefacts/settings-window-dark.png"
import -window root "$work/root.png"
dark_main="$(brightness "$work/root.png" 280x700+750+10)"
stop_program

start_steered "$tool" settings-light
id="$(window_id "$settings_title" 740 730)"
import -window "$id" "$artefacts/settings-window-light-main.png"
import -window root -crop 1040x740+0+0 "$artefacts/settings-over-light-main-window.png"
light_main="$(brightness "$artefacts/settings-over-light-main-window.png" 280x700+750+10)"
grep -q '"theme": "Light"' "$XDG_CONFIG_HOME/quelmira-backup/settings.json" || fail "theme not saved"
awk -v d="$dark_main" -v l="$light_main" 'BEGIN { exit !(d < 0.2 && l > 0.6) }' ||
  fail "main window did not turn light ($dark_main -> $light_main)"
# The settings window keeps its dark body.
body="$(brightness "$artefacts/settings-window-light-main.png" 700x60+20+660)"
awk -v b="$body" 'BEGIN { exit !(b < 0.3) }' || fail "settings window lost its dark body ($body)"
stop_program
rm -f "$XDG_CONFIG_HOME/quelmira-backup/settings.json"

update_title="Atualização Disponível - Quelmira Backup Utility"
for state in available downloading installed failed; do
  start_steered "$tool" "update-$state"
  id="$(window_id "$update_title" 580 520)"
  props="$(xprop -id "$id")"
  grep -q 'WM_CLASS(STRING) = "quelmira-updater-window", "quelmira-updater-window"' <<<"$props" ||
    fail "class: $props"
  import -window "$id" "$artefacts/update-window-$state.png"
  stop_program
done
echo "ok"
