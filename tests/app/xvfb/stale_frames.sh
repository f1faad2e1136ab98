#!/usr/bin/env bash
# Clicks as a quick hand makes them, at several timings between press and
# release, on the sidebar, the filter chips, the theme button and a job
# card's delete button, then keys typed into the search bar; the frames rendered only in their
# changed regions must equal the whole frames. After each click, once the program has stopped
# drawing, the last frame it drew must show the state it is in (the state
# that frame left behind equals the one it started from), and a deleted job
# is gone from both the screen's state and jobs.json.
# Usage: stale_frames.sh <app_with_run> <artefact-dir>
set -euo pipefail
tool="$1"; artefacts="$2"
mkdir -p "$artefacts"
source "$(dirname "$0")/common.sh"
state="$work/state"
mkdir -p "$XDG_CONFIG_HOME/quelmira-backup"
jobs_file="$XDG_CONFIG_HOME/quelmira-backup/jobs.json"
{
  echo "["
  for i in 1 2 3 4 5 6; do
    mode=Copy; [ $((i % 2)) -eq 0 ] && mode=Sync
    sep=","; [ "$i" -eq 6 ] && sep=""
    echo "{\"id\": \"job-$i\", \"name\": \"Rotina $i\", \"source_path\": \"/tmp/origem-$i\", \"remote_name\": \"local\",
     \"remote_path\": \"destino/$i\", \"mode\": \"$mode\", \"schedule\": \"Manual\", \"last_run\": null,
     \"last_status\": \"NeverRun\", \"last_transferred\": null}$sep"
  done
  echo "]"
} > "$jobs_file"

on_fail='grep -v "^item" "$state" >&2; grep "^item" "$state" | head -20 >&2'
"$tool" probe "$state" &
pid=$!
for _ in $(seq 100); do [ -s "$state" ] && break; sleep 0.1; done
[ -s "$state" ] || fail "no frame drawn"
wid="$(xdotool search --sync --name '^Quelmira Backup Utility$' | head -1)"

# Waits until the program sleeps: no frame drawn for 300 ms and its main
# thread waiting for window events at both ends of that time, so a slow
# machine that has not yet scheduled the next frame is not taken for an
# idle one.
# Asleep means waiting for window events (poll or select), not for a
# child process such as the remote listing the remotes page runs.
main_state() {
  local s w
  s="$(awk '{print $3}' "/proc/$pid/stat")"
  w="$(cat "/proc/$pid/task/$pid/wchan" 2>/dev/null || true)"
  if [ "$s" = "S" ] && grep -Eq 'poll|select' <<<"$w"; then echo idle; else echo "busy:$s:$w"; fi
}
settle() {
  local last="" now
  for _ in $(seq 200); do
    now="$(head -1 "$state") $(main_state)"
    if [ "$now" = "$last" ] && [ "${now##* }" = "idle" ]; then return 0; fi
    last="$now"
    sleep 0.3
  done
  fail "the program never stopped drawing"
}
# Centre of the first recorded control whose "scope|label" matches the
# extended regular expression $1.
centre() {
  local line
  line="$(grep '^item ' "$state" | grep -E -- "$1" | head -1)" || fail "control not on screen: $1"
  awk '{print $2, $3}' <<<"$line"
}
# Press and release with $2 ms between them, then no input at all. $3, if
# given, is a condition on the state the click leads to: the check waits
# for it (a loaded machine can take a while to get to the release), so
# that the picture is compared with the state after the click.
click() {
  local xy; xy="$(centre "$1")"
  xdotool mousemove --window "$wid" $xy
  settle
  local before_frames; before_frames="$(head -1 "$state")"
  xdotool mousedown 1
  [ "$2" -gt 0 ] && sleep "0.$(printf '%03d' "$2")"
  xdotool mouseup 1
  # The click has reached the program once it drew for it.
  for _ in $(seq 100); do [ "$(head -1 "$state")" != "$before_frames" ] && break; sleep 0.05; done
  if [ -n "${3:-}" ]; then
    for _ in $(seq 300); do eval "$3" && break; sleep 0.05; done
  fi
  settle
  local now before
  now="$(sed -n 's/^state //p' "$state")"
  before="$(sed -n 's/^previous //p' "$state")"
  [ "$now" = "$before" ] || fail "stale frame after clicking '$1' (${2} ms): drawn '$before', state '$now'"
}

settle
for delay in 0 40; do
  click "Remotos & Nuvem" "$delay" 'grep -q "^state page=1 " "$state"'; grep -q '^state page=1 ' "$state" || fail "remotes page not shown"
  click "Logs do Rclone" "$delay" 'grep -q "^state page=2 " "$state"'; grep -q '^state page=2 ' "$state" || fail "logs page not shown"
  click "Rotinas de Backup" "$delay" 'grep -q "^state page=0 " "$state"'; grep -q '^state page=0 ' "$state" || fail "jobs page not shown"
  click 'Cópia \(' "$delay" 'grep -q "^state page=0 filter=1 " "$state"'; grep -q '^state page=0 filter=1 ' "$state" || fail "copy filter not shown"
  click 'Todas \(' "$delay"
  click 'Modo Claro|Modo Escuro|Tema do Sistema' "$delay"
done
for delay in 0 20; do
  victim="$(grep -o 'jobs=job-[0-9]*' "$state" | head -1 | cut -d= -f2)"
  click "$victim\\|delete" "$delay" '! grep -q "^state .*jobs=.*$victim," "$state"'
  grep -q "^state .*jobs=.*$victim," "$state" && fail "$victim still listed after delete"
  grep -q "\"$victim\"" "$jobs_file" && fail "$victim still in jobs.json"
  grep -q "^item .* $victim|" "$state" && fail "$victim's card still drawn"
done
# The last deletion's undo notice goes by itself after 10 s.
deleted_at="$(date +%s)"
import -window root -crop 1040x720+0+0 "$artefacts/after-quick-clicks.png"

# Keys as a tool types them, each press released at once: editing keys and
# shortcuts must act although no frame is drawn between press and release.
search_is() {
  settle
  grep -q "^state .* search=$1\$" "$state" || fail "search text is not '$1': $(grep '^state ' "$state")"
}
xdotool mousemove --window "$wid" $(centre 'job_search') click 1
xdotool type --delay 0 'abcd'
search_is abcd
xdotool key BackSpace BackSpace
search_is ab
xdotool key ctrl+a
xdotool type --delay 0 'x'
search_is x

# A hover lights up a button: a small change, sent to the screen alone.
# Once the undo notice has gone (its timed repaint drawn too), so that it
# cannot go between the two looks at the screen.
while [ $(($(date +%s) - deleted_at)) -lt 12 ]; do sleep 0.5; done
xdotool mousemove --window "$wid" $(centre 'Logs do Rclone')
settle
screen_is_whole_picture "$wid" "$artefacts/stale-frames-screen"

# Frames rendered only where they changed equal the whole frames.
read -r _ checked differed < <(grep '^checks ' "$state")
[ "$differed" -eq 0 ] || fail "$differed of $checked frames rendered in parts differ from the whole"
[ "$checked" -gt 0 ] || fail "no frame was rendered in parts"
echo "ok"
