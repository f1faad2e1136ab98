#!/usr/bin/env bash
# A remote's deletion in the real executable: a real double-click on the
# first row's "Excluir" (with two remotes) opens one question and deletes
# nothing, Escape cancels it, and the question's own "Excluir" deletes only
# that remote. Screenshots of the question and of the Drive connection
# showing its authorization address.
# Usage: remote_delete_double_click.sh <app_with_editor> <artefact-dir>
set -euo pipefail
tool="$1"; artefacts="$2"
mkdir -p "$artefacts"
source "$(dirname "$0")/common.sh"
printf '[aaa]\ntype = local\n\n[bbb]\ntype = local\n' > "$RCLONE_CONFIG"
remotes="Configurações de Remotos - Quelmira Backup Utility"
both() { grep -q '^\[aaa\]' "$RCLONE_CONFIG" && grep -q '^\[bbb\]' "$RCLONE_CONFIG"; }

start_steered "$tool" remotes-window
id="$(wait_mapped "$remotes")"
[ -n "$id" ] || fail "remotes window not mapped"
wait_sleeping "$pid"
# The first row's "Excluir": at the right edge of the list, on the first row.
read -r x y < <(xdotool getwindowgeometry "$id" | awk '/Geometry/{split($2, s, "x"); print s[1] - 70, 175}')
xdotool mousemove --window "$id" "$x" "$y" click --repeat 2 --delay 120 1
settled_shot "$pid" "$id" "$artefacts/remote-delete-question.png"
convert "$artefacts/remote-delete-question.png" -crop 1x1+40+40 txt:- | grep -q "#0E121A" && fail "no question after the double-click (the window is not dimmed)"
both || fail "a double-click on 'Excluir' deleted a remote"
xdotool key --window "$id" Escape
wait_sleeping "$pid"
both || fail "Escape on the question deleted a remote"
# The question again, answered with its own "Excluir" (Tab moves to it).
xdotool mousemove --window "$id" "$x" "$y" click 1
wait_sleeping "$pid"
xdotool key --window "$id" Tab Return
for _ in $(seq 100); do grep -q '^\[aaa\]' "$RCLONE_CONFIG" || break; sleep 0.1; done
grep -q '^\[aaa\]' "$RCLONE_CONFIG" && fail "the question's 'Excluir' deleted nothing"
grep -q '^\[bbb\]' "$RCLONE_CONFIG" || fail "the other remote went too"
stop_program

start_steered "$tool" remotes-creating
id="$(wait_mapped "$remotes")"
xdotool mousemove --window "$id" 300 300 click --repeat 15 --delay 20 5
settled_shot "$pid" "$id" "$artefacts/remote-drive-address.png"
stop_program
echo PASS
