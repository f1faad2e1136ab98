#!/usr/bin/env bash
# Ending the program while a real rclone run is in progress: SIGTERM stops
# the run and records it as interrupted; SIGKILL leaves no rclone behind;
# closing the window asks first (screenshot of the question), Escape keeps
# the run going, and Tab then Enter ("Interromper e sair") ends both.
# Usage: shutdown.sh <app_with_run> <wm_close> <artefact-dir>
set -euo pipefail
tool="$1"; wm_close="$2"; artefacts="$3"
mkdir -p "$artefacts"
source "$(dirname "$0")/common.sh"
slow_local_source 16777216
jobs="$XDG_CONFIG_HOME/quelmira-backup/jobs.json"
name="Documentos e Contratos do Escritório de Contabilidade: cópia completa do arquivo morto de 2019 a 2026"

write_jobs() {
  cat > "$jobs" <<JSON
[
  {"id": "job-docs", "name": "$name", "source_path": "~/Documentos", "remote_name": "local",
   "remote_path": "$work/remote/Documentos", "mode": "Copy", "schedule": "Manual", "last_run": null,
   "last_status": "Success", "last_transferred": null}
]
JSON
  rm -rf "$work/remote/Documentos"
}

# No such process, or one that ended and waits to be reaped.
gone() {
  local state
  state="$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null || true)"
  [ -z "$state" ] || [ "$state" = Z ] || [ "$state" = X ]
}
# Waits up to $2 tenths of a second for process $1 to be gone.
wait_gone() { for _ in $(seq "$2"); do gone "$1" && return 0; sleep 0.1; done; gone "$1"; }
wait_file() { for _ in $(seq 100); do [ -e "$1" ] && return 0; sleep 0.1; done; return 1; }

# Starts the program with the job's run in progress; sets $pid and $rclone.
start_run() {
  write_jobs
  rm -f "$work/ready" "$work/ready.prompt"
  "$tool" run job-docs "$work/ready" &
  pid=$!
  wait_file "$work/ready" || fail "no progress on screen"
  rclone="$(pgrep -P "$pid" -x rclone | head -n1 || true)"
  [ -n "$rclone" ] || fail "no rclone child of $pid"
}
# The program ended by itself within the shutdown limit (and some slack).
wait_exit() {
  wait_gone "$pid" 100 || fail "$1: the program is still running"
  wait "$pid" || fail "$1: exit status $?"
  pid=""
}
recorded_interrupted() {
  grep -qF "\"Failed\": \"Backup de '$name' foi interrompido." "$jobs" || fail "$1: $(cat "$jobs")"
  grep -q '"kind": "Interrupted"' "$jobs" || fail "$1: not stored as interrupted: $(cat "$jobs")"
  ! grep -q '"Running"' "$jobs" || fail "$1: stored as running"
}

# SIGTERM: the run stops, its result is written, nothing is left.
start_run
kill -TERM "$pid"
wait_exit SIGTERM
gone "$rclone" || fail "SIGTERM: rclone $rclone outlived the program"
recorded_interrupted SIGTERM

# SIGKILL cannot be caught: rclone goes with the program all the same.
start_run
kill -KILL "$pid"
wait "$pid" 2>/dev/null || true
pid=""
wait_gone "$rclone" 10 || fail "SIGKILL: rclone $rclone still there a second later"
grep -q '"Success"' "$jobs" || fail "SIGKILL: the status before the run is gone: $(cat "$jobs")"

# Closing the window asks; Escape keeps the run going.
start_run
win="$(wait_mapped "Quelmira Backup Utility")"
"$wm_close" "$win"
wait_file "$work/ready.prompt" || fail "closing during a run did not ask"
sleep 0.3
import -window root -crop 1040x720+0+0 "$artefacts/quit-prompt.png"
gone "$pid" && fail "the window closed without asking"
xdotool windowfocus --sync "$win" key Escape
for _ in $(seq 50); do [ -e "$work/ready.prompt" ] || break; sleep 0.1; done
[ -e "$work/ready.prompt" ] && fail "Escape did not answer the question"
gone "$pid" && fail "Escape closed the program"
gone "$rclone" && fail "Escape stopped the run"

# Closing again: Tab moves to "Interromper e sair", Enter answers.
"$wm_close" "$win"
wait_file "$work/ready.prompt" || fail "the second close did not ask"
xdotool windowfocus --sync "$win" key Tab Return
wait_exit "Interromper e sair"
gone "$rclone" || fail "Interromper e sair: rclone $rclone outlived the program"
recorded_interrupted "Interromper e sair"
echo "ok"
