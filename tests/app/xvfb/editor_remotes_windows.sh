#!/usr/bin/env bash
# The job editor and the remotes view of the real executable: screenshots
# of their states (new, editing, error banner, advanced section, remotes
# window with rows and both banners, connection in progress, Remotes page),
# then a person's way through the editor with real clicks and typing: the
# remote popup, the desktop's folder chooser opened and cancelled while the
# windows keep drawing, and a job saved into jobs.json.
# Usage: editor_remotes_windows.sh <quelmira-backup> <app_with_editor> <artefact-dir>
set -euo pipefail
exe="$1"; tool="$2"; artefacts="$3"
mkdir -p "$artefacts"
source "$(dirname "$0")/common.sh"
printf '[local]\ntype = local\n\n[backup]\ntype = local\n' > "$RCLONE_CONFIG"

window_id() { xwininfo -name "$1" 2>/dev/null | awk '/Window id/{print $4}'; }
wait_window() {
  for _ in $(seq 100); do [ -n "$(window_id "$1")" ] && return 0; sleep 0.1; done
  fail "window '$1' not found"
}
wait_gone() {
  for _ in $(seq 100); do [ -z "$(window_id "$1")" ] && return 0; sleep 0.1; done
  fail "window '$1' still open"
}
editor="Nova Tarefa de Backup - Quelmira Backup Utility"
remotes="Configurações de Remotos - Quelmira Backup Utility"
main="Quelmira Backup Utility"

for state in editor-new editor-edit editor-error editor-advanced remotes-window remotes-creating remotes-page; do
  start_steered "$tool" "$state"
  case $state in
    editor-edit) title="Editar Tarefa de Backup - Quelmira Backup Utility" ;;
    editor-*) title="$editor" ;;
    remotes-page) title="$main" ;;
    *) title="$remotes" ;;
  esac
  wait_window "$title"
  import -window "$(window_id "$title")" "$artefacts/$state.png"
  stop_program
done

# By hand: the sidebar's new-job button, the popup, the folder chooser.
mkdir -p "$work/Fotos"
"$exe" &
pid=$!
wait_window "$main"
sleep 1
xdotool mousemove --window "$(window_id "$main")" 100 97 click 1
wait_window "$editor"
ed="$(window_id "$editor")"
sleep 0.5
xdotool mousemove --window "$ed" 150 256 click 1
sleep 0.5
import -window "$ed" "$artefacts/editor-popup.png"
xdotool mousemove --window "$ed" 150 256 click 1
sleep 0.3
xdotool mousemove --window "$ed" 200 102 click 1
xdotool type --delay 40 "Fotos"
xdotool mousemove --window "$ed" 545 177 click 1
chooser="Selecionar pasta de origem"
wait_window "$chooser"
sleep 0.5
import -window "$ed" "$work/before.png"
# The editor keeps taking typing and drawing while the chooser is open.
xdotool mousemove --window "$ed" 200 102 click 1
xdotool type --delay 40 " 2"
sleep 0.5
import -window "$ed" "$work/after.png"
import -window root "$artefacts/folder-chooser-open.png"
cmp -s <(convert "$work/before.png" rgb:-) <(convert "$work/after.png" rgb:-) &&
  fail "the editor did not repaint while the folder chooser was open"
xdotool key --window "$(window_id "$chooser")" Escape
wait_gone "$chooser"
# Source, remote path (its text selected with Ctrl+A) and save.
xdotool mousemove --window "$ed" 200 176 click 1
xdotool type --delay 20 "$work/Fotos"
xdotool mousemove --window "$ed" 480 246 click 1
xdotool key ctrl+a
xdotool type --delay 20 "$work/destino"
sleep 0.3
import -window "$ed" "$artefacts/editor-filled.png"
xdotool mousemove --window "$ed" 572 544 click 1
wait_gone "$editor"
jobs="$XDG_CONFIG_HOME/quelmira-backup/jobs.json"
grep -q '"name": *"Fotos 2"' "$jobs" || fail "saved job not in jobs.json: $(cat "$jobs")"
grep -q "\"remote_path\": *\"$work/destino\"" "$jobs" || fail "remote path: $(cat "$jobs")"
grep -q '"remote_name": *"backup"' "$jobs" || fail "remote: $(cat "$jobs")"
sleep 0.5
import -window "$(window_id "$main")" "$artefacts/jobs-page-with-new-job.png"
stop_program
echo "ok"
