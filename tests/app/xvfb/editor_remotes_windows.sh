#!/usr/bin/env bash
# The job editor and the remotes view of the real executable: screenshots
# of their states (new, editing, error banner, advanced section, remotes
# window with rows and both banners, connection in progress, Remotes page),
# then real clicks and typing: the sidebar's new-job button, the name typed
# in, and the desktop's folder chooser opened and cancelled while the editor
# keeps taking typing and drawing.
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
xdotool mousemove --window "$ed" 200 102 click 1
xdotool type --delay 40 "Fotos"
xdotool mousemove --window "$ed" 545 177 click 1
chooser="Selecionar pasta de origem"
wait_window "$chooser"
# No window manager here: the dialog opens over the editor; move it aside.
xdotool windowmove "$(window_id "$chooser")" 660 0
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
xdotool mousemove --window "$(window_id "$chooser")" 300 300 windowfocus "$(window_id "$chooser")"
xdotool key Escape
wait_gone "$chooser"
stop_program
echo "ok"
