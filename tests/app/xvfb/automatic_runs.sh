#!/usr/bin/env bash
# The real executable under Xvfb with a stand-in systemd user manager on a
# private session bus: one automatic job whose timer is installed shows its
# next run, another whose timer is missing shows the warning and
# "Reativar"; a screenshot of both cards.
# Usage: automatic_runs.sh <quelmira-backup> <systemd_service> <artefact-dir>
set -euo pipefail
exe="$1"; service="$2"; artefacts="$3"
mkdir -p "$artefacts"
source "$(dirname "$0")/common.sh"
bus="$(dbus-daemon --session --fork --print-address=1 --print-pid=1)"
export DBUS_SESSION_BUS_ADDRESS="$(sed -n 1p <<<"$bus")"
bus_pid="$(sed -n 2p <<<"$bus")"
service_pid=""
trap 'kill $service_pid $bus_pid 2>/dev/null || true; if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; fi; rm -rf "$work"' EXIT

printf '[local]\ntype = local\n' > "$RCLONE_CONFIG"
mkdir -p "$work/src" "$XDG_CONFIG_HOME/quelmira-backup"
job() {  # id name schedule
  cat <<JSON
  {"id": "$1", "name": "$2", "source_path": "$work/src", "remote_name": "local", "remote_path": "$work/dst-$1",
   "mode": "Copy", "schedule": $3, "last_run": null, "last_status": "NeverRun", "last_transferred": null,
   "run_automatically": true}
JSON
}
{
  echo "["
  job job-noite "Documentos (todas as noites)" '{"Daily": {"hour": 2, "minute": 30}}'
  echo ","
  job job-fotos "Fotos da família" '{"Hourly": 6}'
  echo "]"
} > "$XDG_CONFIG_HOME/quelmira-backup/jobs.json"
units="$XDG_CONFIG_HOME/systemd/user"
mkdir -p "$units"
"$exe" timer job-noite --service > "$units/quelmira-backup-job-noite.service" || fail "timer --service"
"$exe" timer job-noite --timer > "$units/quelmira-backup-job-noite.timer" || fail "timer --timer"

# 17/12/2026 02:30 in the local time zone.
next="$(( $(date -d '2026-12-17 02:30' +%s) * 1000000 ))"
"$service" "$units" "$next" "$work/calls" "$work/service-ready" quelmira-backup-job-noite.timer &
service_pid=$!
for _ in $(seq 100); do [ -f "$work/service-ready" ] && break; sleep 0.1; done
[ -f "$work/service-ready" ] || fail "the stand-in systemd manager did not start"

"$exe" &
pid=$!
wid="$(wait_mapped "Quelmira Backup Utility")" && [ -n "$wid" ] || fail "main window not found"
# The pointer away from the cards: no hover text in the picture.
xdotool mousemove 1 700
sleep 2
settled_shot "$pid" "$wid" "$artefacts/automatic-runs-cards.png"
# Nothing was changed by looking: no call but the reads.
[ ! -s "$work/calls" ] || fail "calls made while only reading: $(cat "$work/calls")"
