#!/usr/bin/env bash
# The restore panel in the real executable, with real clicks: "Restaurar" on
# a job card opens it over the job's destination, whose folder of 20,000
# files is entered (its row clicked, then Enter); two files are ticked,
# "Restaurar" shows the dry run's question, "Confirmar" restores them into
# the new folder, where exactly those two arrive with their bytes.
# Screenshots of the folder browsed, of the question and of the end.
# Usage: restore_panel.sh <app_with_run> <artefact-dir>
# RESTORE_THEME (Dark, Light) and RESTORE_DPI (96, 192) pick the look.
set -euo pipefail
tool="$1"; artefacts="$2"
mkdir -p "$artefacts"
source "$(dirname "$0")/common.sh"
theme="${RESTORE_THEME:-Dark}"
dpi="${RESTORE_DPI:-96}"
tag="$(tr 'A-Z' 'a-z' <<<"$theme")-$dpi"
echo "Xft.dpi: $dpi" | xrdb -merge
cfg="$XDG_CONFIG_HOME/quelmira-backup"
state="$work/state"
on_fail='grep -v "^item" "$state" >&2 || true'
mkdir -p "$cfg" "$HOME/Documentos" "$work/remote/backup/pasta-grande"
printf '[local]\ntype = local\n' > "$RCLONE_CONFIG"
printf '{"theme": "%s", "preset": "SmallFiles", "transfers": 4, "checkers": 8, "fast_list": true,
  "drive_chunk_size": "64M", "tpslimit": 4, "buffer_size": "16M", "low_level_retries": 10}\n' "$theme" \
  > "$cfg/settings.json"
cat > "$cfg/jobs.json" <<JSON
[
  {"id": "job-1", "name": "Documentos", "source_path": "$HOME/Documentos", "remote_name": "local",
   "remote_path": "$work/remote/backup", "mode": "Copy", "schedule": "Manual", "last_run": null,
   "last_status": "NeverRun", "last_transferred": null}
]
JSON
echo "leia-me" > "$work/remote/backup/leia-me.txt"
(cd "$work/remote/backup/pasta-grande" && seq -f 'arquivo-%05g.txt' 1 20000 | xargs touch)
printf 'primeiro' > "$work/remote/backup/pasta-grande/arquivo-00001.txt"
head -c 5000 /dev/urandom > "$work/remote/backup/pasta-grande/arquivo-00002.txt"

"$tool" probe "$state" &
pid=$!
for _ in $(seq 100); do [ -s "$state" ] && break; sleep 0.1; done
[ -s "$state" ] || fail "no frame drawn"
wid="$(xdotool search --sync --name '^Quelmira Backup Utility$' | head -1)"
wait_sleeping "$pid"
item() { grep '^item ' "$state" | grep -E -- "$1" | head -1 | awk '{print $2, $3}'; }
# Waits until a control whose "scope|label" matches $1 is on screen.
wait_item() {
  for _ in $(seq 300); do [ -n "$(item "$1")" ] && return 0; sleep 0.1; done
  fail "never on screen: $1"
}
click_item() {
  local x y
  wait_item "$1"
  read -r x y < <(item "$1")
  xdotool mousemove --window "$wid" "$x" "$y" click 1
}

click_item 'job-1\|restore$'
wait_item 'restore_panel/rows\|pasta-grande$'
click_item 'restore_panel/rows\|pasta-grande$'
wait_sleeping "$pid"
xdotool key --window "$wid" Return
wait_item '\|20\.000 item\(ns\)$'
wait_item 'restore_panel/rows\|tick:arquivo-00002\.txt$'
wait_sleeping "$pid"
click_item 'restore_panel/rows\|tick:arquivo-00001\.txt$'
wait_item '\|20\.000 item\(ns\) • 1 selecionado\(s\)$'
click_item 'restore_panel/rows\|tick:arquivo-00002\.txt$'
wait_item '\|20\.000 item\(ns\) • 2 selecionado\(s\)$'
settled_shot "$pid" "$wid" "$artefacts/restore-browsing-$tag.png"

click_item 'restore_panel\|. Restaurar$'
wait_item 'restore_confirm\|Confirmar$'
settled_shot "$pid" "$wid" "$artefacts/restore-confirm-$tag.png"
click_item 'restore_confirm\|Confirmar$'

target=""
for _ in $(seq 300); do
  target="$(find "$HOME" -maxdepth 1 -name 'Restaurado - Documentos - *' | head -1)"
  [ -n "$target" ] && [ -f "$target/pasta-grande/arquivo-00002.txt" ] && break
  sleep 0.1
done
[ -n "$target" ] || fail "no new folder in $HOME"
wait_item 'Restauração .*conclu'
wait_sleeping "$pid"
cmp -s "$target/pasta-grande/arquivo-00001.txt" "$work/remote/backup/pasta-grande/arquivo-00001.txt" ||
  fail "arquivo-00001.txt differs"
cmp -s "$target/pasta-grande/arquivo-00002.txt" "$work/remote/backup/pasta-grande/arquivo-00002.txt" ||
  fail "arquivo-00002.txt differs"
count="$(find "$target" -type f | wc -l)"
[ "$count" = 2 ] || fail "$count files restored, not 2"
settled_shot "$pid" "$wid" "$artefacts/restore-finished-$tag.png"
stop_program
echo PASS
