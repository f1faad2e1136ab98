#!/usr/bin/env bash
# A job's deletion in the real executable, with two jobs: a real
# double-click, and two real clicks 400 ms apart (slower than a
# double-click), on the first card's trash icon each delete only the first.
# The deleted card keeps its place as a row "Rotina '<nome>' excluída —"
# with "Desfazer" (screenshot) while the pointer is on it, so the second
# card never moves up under the pointer; once the pointer leaves, the cards
# close up (screenshot) and one undo notice stays, whose "Desfazer" gives
# jobs.json back byte for byte.
# Usage: job_delete_double_click.sh <app_with_run> <artefact-dir>
set -euo pipefail
tool="$1"; artefacts="$2"
mkdir -p "$artefacts"
source "$(dirname "$0")/common.sh"
cfg="$XDG_CONFIG_HOME/quelmira-backup"
jobs_file="$cfg/jobs.json"
state="$work/state"
write_two_jobs "$jobs_file"
on_fail='grep -v "^item" "$state" >&2 || true'

"$tool" probe "$state" &
pid=$!
for _ in $(seq 100); do [ -s "$state" ] && break; sleep 0.1; done
[ -s "$state" ] || fail "no frame drawn"
wid="$(xdotool search --sync --name '^Quelmira Backup Utility$' | head -1)"
wait_sleeping "$pid"
cp "$jobs_file" "$work/jobs-before.json"  # as the window found it
item() { grep '^item ' "$state" | grep -E -- "$1" | head -1 | awk '{print $2, $3}'; }
read -r x y < <(item 'job-1\|delete$') || fail "first card's trash icon not on screen"
[ "$(item 'job-2\|delete$' | awk '{print $1}')" = "$x" ] || fail "the cards' trash icons are not in one column"

# Deletes the first card with two clicks `$1` ms apart and checks that only
# it went and that its row holds its place under the pointer.
delete_first_with_two_clicks() {
  xdotool mousemove --window "$wid" "$x" "$y" click --repeat 2 --delay "$1" 1
  for _ in $(seq 100); do grep -q '^state .* jobs=job-2, ' "$state" && break; sleep 0.05; done
  wait_sleeping "$pid"
  sleep 0.5
  wait_sleeping "$pid"
  grep -q '^state .* jobs=job-2, ' "$state" || fail "after two clicks $1 ms apart: $(grep '^state' "$state")"
  grep -q '"job-2"' "$jobs_file" || fail "two clicks $1 ms apart deleted the second job too"
  grep -q '"job-1"' "$jobs_file" && fail "the first job is still in jobs.json"
  grep -q "deleted_job_row|Rotina 'Rotina 1' excluída —" "$state" || fail "the deleted card left no row in its place"
  [ "$(read -r _ y2 < <(item 'job-2\|delete$'); echo "$y2")" -gt "$y" ] ||
    fail "the second card moved up under the pointer ($1 ms apart)"
  [ "$(grep -cE '^item [0-9]+ [0-9]+ ([^|]*/)?deleted_job_notice\|Desfazer$' "$state")" = 1 ] || fail "not one undo notice"
  grep -q "deleted_job_notice|Rotina 'Rotina 1' excluída —" "$state" || fail "the notice does not name the job"
}
# The pointer leaves the row: the second card takes the first one's place.
pointer_off_the_row() {
  xdotool mousemove --window "$wid" "$x" 20
  for _ in $(seq 100); do grep -q 'deleted_job_row|Desfazer$' "$state" || break; sleep 0.05; done
  wait_sleeping "$pid"
  grep -q 'deleted_job_row|Desfazer$' "$state" && fail "the row stays after the pointer left it"
  [ "$(read -r _ y2 < <(item 'job-2\|delete$'); echo "$y2")" = "$y" ] || fail "the cards did not close up"
}
undo_from_the_notice() {
  read -r ux uy < <(item 'deleted_job_notice\|Desfazer$')
  xdotool mousemove --window "$wid" "$ux" "$uy" click 1
  for _ in $(seq 100); do grep -q '^state .* jobs=job-1,job-2, ' "$state" && break; sleep 0.05; done
  grep -q '^state .* jobs=job-1,job-2, ' "$state" || fail "Desfazer did not put the job back: $(grep '^state' "$state")"
  cmp -s "$jobs_file" "$work/jobs-before.json" || fail "jobs.json is not as it was before the deletion"
  wait_sleeping "$pid"
  sleep 0.5
}

delete_first_with_two_clicks 80
settled_shot "$pid" "$wid" "$artefacts/job-deleted-row.png"
pointer_off_the_row
settled_shot "$pid" "$wid" "$artefacts/job-undo-notice.png"
undo_from_the_notice

delete_first_with_two_clicks 400
settled_shot "$pid" "$wid" "$artefacts/job-deleted-row-400ms.png"
pointer_off_the_row
undo_from_the_notice
stop_program
echo PASS
