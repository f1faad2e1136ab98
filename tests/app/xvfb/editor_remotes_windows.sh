#!/usr/bin/env bash
# The job editor and the remotes window of the real executable.
# First screenshots of their states (new, editing, error banner, advanced
# section, remotes window with rows and both banners, connection in
# progress), then what a person does by hand: the sidebar's new-job button,
# a remote picked in the popup, the desktop's folder chooser opened while
# the editor keeps taking typing and drawing, a folder chosen in it, the
# destination typed, the job saved and found in jobs.json and then run from
# its card, the Remotes page, the remotes window opened from
# "+ Configurar" and closed with "Fechar", and a second chooser cancelled. Every step waits for a condition (a window mapped or gone, the
# program asleep, the file written), never for a fixed time.
# Usage: editor_remotes_windows.sh <quelmira-backup> <app_with_editor> <artefact-dir>
set -euo pipefail
exe="$1"; tool="$2"; artefacts="$3"
mkdir -p "$artefacts"
source "$(dirname "$0")/common.sh"
printf '[local]\ntype = local\n\n[backup]\ntype = local\n' > "$RCLONE_CONFIG"

editor="Nova Tarefa de Backup - Quelmira Backup Utility"
remotes="Configurações de Remotos - Quelmira Backup Utility"
main="Quelmira Backup Utility"
chooser="Selecionar pasta de origem"

# Turns the mouse wheel over window $1 until the bottom of its scrolling
# area shows.
scroll_down() { xdotool mousemove --window "$1" 300 300 click --repeat 15 --delay 20 5; }

for state in editor-new editor-edit editor-error editor-advanced remotes-window remotes-creating; do
  start_steered "$tool" "$state"
  case $state in
    editor-edit) title="Editar Tarefa de Backup - Quelmira Backup Utility" ;;
    editor-*) title="$editor" ;;
    *) title="$remotes" ;;
  esac
  id="$(wait_mapped "$title")"
  [ -n "$id" ] || fail "$state: window '$title' not mapped"
  case $state in
    editor-advanced)
      scroll_down "$id"
      settled_shot "$pid" "$id" "$artefacts/$state.png" ;;
    remotes-creating)
      settled_shot "$pid" "$id" "$artefacts/remotes-failed.png"
      scroll_down "$id"
      settled_shot "$pid" "$id" "$artefacts/$state.png" ;;
    *) settled_shot "$pid" "$id" "$artefacts/$state.png" ;;
  esac
  stop_program
done

# By hand.
mkdir -p "$HOME/Fotos"
echo "uma foto" > "$HOME/Fotos/foto.txt"
jobs="$XDG_CONFIG_HOME/quelmira-backup/jobs.json"
"$exe" &
pid=$!
mw="$(wait_mapped "$main")"
wait_sleeping "$pid"
xdotool mousemove --window "$mw" 100 97 click 1
ed="$(wait_mapped "$editor")"
[ -n "$ed" ] || fail "the sidebar's new-job button opened no editor"
# The remote popup: its second row, "local".
wait_sleeping "$pid"
xdotool mousemove --window "$ed" 160 242 click 1
settled_shot "$pid" "$ed" "$artefacts/editor-popup.png"
xdotool mousemove --window "$ed" 160 320 click 1
wait_sleeping "$pid"
# The folder chooser; no window manager here, so it opens over the editor
# and is moved aside.
xdotool mousemove --window "$ed" 545 170 click 1
ch="$(wait_mapped "$chooser")"
[ -n "$ch" ] || fail "the folder chooser did not open"
xdotool windowmove "$ch" 660 0
settled_shot "$pid" "$ed" "$work/before.png"
# The editor keeps taking typing and drawing while the chooser is open.
xdotool mousemove --window "$ed" 200 102 click 1
xdotool type --delay 40 "Fotos"
settled_shot "$pid" "$ed" "$work/after.png"
import -window root "$artefacts/folder-chooser-open.png"
cmp -s <(convert "$work/before.png" rgb:-) <(convert "$work/after.png" rgb:-) &&
  fail "the editor did not repaint while the folder chooser was open"
# In the chooser: Home, the folder Fotos, "Selecionar" (bottom right).
xdotool windowmove "$ch" 0 0
xdotool windowsize "$ch" 900 600
for _ in $(seq 100); do xwininfo -id "$ch" | grep -q 'Height: 600' && break; sleep 0.1; done
xdotool mousemove --window "$ch" 57 59 click 1
for _ in $(seq 50); do
  import -window "$ch" "$work/chooser.png"
  # the row of Fotos is selected once Home is listed
  xdotool mousemove --window "$ch" 300 85 click 1
  sleep 0.2
  import -window "$ch" "$work/chooser-row.png"
  convert "$work/chooser-row.png" -crop 1x1+400+85 -format '%[hex:p{0,0}]' info: | grep -qi '^3584E4' && break
done
xdotool mousemove --window "$ch" 840 583 click 1
wait_unmapped "$chooser"
# The destination typed over the path that followed the name.
wait_sleeping "$pid"
xdotool mousemove --window "$ed" 470 247 click 1 key ctrl+a
xdotool type --delay 20 "$work/destino"
settled_shot "$pid" "$ed" "$artefacts/editor-filled.png"
# Save.
xdotool mousemove --window "$ed" 570 526 click 1
wait_unmapped "$editor"
for _ in $(seq 100); do grep -q "\"source_path\": \"$HOME/Fotos\"" "$jobs" 2>/dev/null && break; sleep 0.1; done
grep -q "\"source_path\": \"$HOME/Fotos\"" "$jobs" || fail "the job was not saved: $(cat "$jobs")"
grep -A4 "\"source_path\": \"$HOME/Fotos\"" "$jobs" | grep -q '"remote_name": "local"' || fail "remote: $(cat "$jobs")"
grep -B4 "\"source_path\": \"$HOME/Fotos\"" "$jobs" | grep -q '"name": "Fotos"' || fail "name: $(cat "$jobs")"
grep -A6 "\"source_path\": \"$HOME/Fotos\"" "$jobs" | grep -q "\"remote_path\": \"$work/destino\"" ||
  fail "path: $(cat "$jobs")"
[ "$(grep -c '"id"' "$jobs")" -eq 3 ] || fail "expected the two samples and the new job: $(cat "$jobs")"
settled_shot "$pid" "$mw" "$artefacts/main-window-new-job.png"
# Run it from its card (the third): the file reaches the destination.
xdotool mousemove --window "$mw" 918 414 click 1
for _ in $(seq 300); do [ -f "$work/destino/foto.txt" ] && break; sleep 0.1; done
cmp -s "$HOME/Fotos/foto.txt" "$work/destino/foto.txt" || fail "the run did not copy the folder"
for _ in $(seq 300); do grep -q '"last_status": "Success"' <(grep -A8 "\"source_path\": \"$HOME/Fotos\"" "$jobs") && break; sleep 0.1; done
grep -A8 "\"source_path\": \"$HOME/Fotos\"" "$jobs" | grep -q '"last_status": "Success"' || fail "run result: $(cat "$jobs")"
# The Remotes page, with the start-up tests and quotas answered.
xdotool mousemove --window "$mw" 100 199 click 1
settled_shot "$pid" "$mw" "$artefacts/remotes-page.png"
# The remotes window from the editor's "+ Configurar", closed with "Fechar".
xdotool mousemove --window "$mw" 100 97 click 1
ed="$(wait_mapped "$editor")"
wait_sleeping "$pid"
xdotool mousemove --window "$ed" 281 210 click 1
rw="$(wait_mapped "$remotes")"
[ -n "$rw" ] || fail "+ Configurar opened no remotes window"
settled_shot "$pid" "$rw" "$artefacts/remotes-window-from-editor.png"
xdotool mousemove --window "$rw" 620 506 click 1
wait_unmapped "$remotes"
# A second chooser, cancelled.
wait_sleeping "$pid"
xdotool mousemove --window "$ed" 545 170 click 1
ch="$(wait_mapped "$chooser")"
xdotool mousemove --window "$ch" 300 300 windowfocus --sync "$ch" key Escape
wait_unmapped "$chooser"
stop_program
echo "ok"
