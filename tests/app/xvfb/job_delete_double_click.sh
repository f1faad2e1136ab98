#!/usr/bin/env bash
# A job's deletion in the real executable: with two jobs, a real
# double-click on the first card's trash icon deletes only the first (the
# second card's icon moves up under the pointer, and the double-click's
# second click on it is ignored); one undo notice shows (screenshot), and
# its "Desfazer" gives jobs.json back byte for byte.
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

xdotool mousemove --window "$wid" "$x" "$y" click --repeat 2 --delay 80 1
for _ in $(seq 100); do grep -q '^state .* jobs=job-2, ' "$state" && break; sleep 0.05; done
wait_sleeping "$pid"
sleep 0.5
wait_sleeping "$pid"
grep -q '^state .* jobs=job-2, ' "$state" || fail "after the double-click: $(grep '^state' "$state")"
grep -q '"job-2"' "$jobs_file" || fail "the second job was deleted too"
grep -q '"job-1"' "$jobs_file" && fail "the first job is still in jobs.json"
[ "$(read -r _ y2 < <(item 'job-2\|delete$'); echo "$y2")" = "$y" ] || fail "the second card did not move up under the pointer"
[ "$(grep -cE '^item [0-9]+ [0-9]+ ([^|]*/)?deleted_job_notice\|Desfazer$' "$state")" = 1 ] || fail "not one undo notice"
grep -q "deleted_job_notice|Rotina 'Rotina 1' excluída —" "$state" || fail "the notice does not name the job"
settled_shot "$pid" "$wid" "$artefacts/job-undo-notice.png"

read -r ux uy < <(item 'deleted_job_notice\|Desfazer$')
xdotool mousemove --window "$wid" "$ux" "$uy" click 1
for _ in $(seq 100); do grep -q '^state .* jobs=job-1,job-2, ' "$state" && break; sleep 0.05; done
grep -q '^state .* jobs=job-1,job-2, ' "$state" || fail "Desfazer did not put the job back: $(grep '^state' "$state")"
cmp -s "$jobs_file" "$work/jobs-before.json" || fail "jobs.json is not as it was before the deletion"
stop_program
echo PASS
