#!/usr/bin/env bash
# Screenshot of the main window while a headless run of one of its jobs
# (as the timer starts it) is in progress: its card shows the run's
# progress and "Interromper".
# Usage: run_elsewhere.sh <quelmira-backup> <artefact-dir>
set -euo pipefail
program="$1"; artefacts="$2"
mkdir -p "$artefacts"
source "$(dirname "$0")/common.sh"
slow_local_source 4194304
headless=""
trap 'if [ -n "$headless" ]; then kill "$headless" 2>/dev/null || true; fi; if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; fi; rm -rf "$work"' EXIT

cat > "$XDG_CONFIG_HOME/quelmira-backup/jobs.json" <<JSON
[
  {"id": "job-docs", "name": "Documentos e Contratos", "source_path": "~/Documentos", "remote_name": "local",
   "remote_path": "$work/remote/Documentos", "mode": "Copy", "schedule": {"Daily": {"hour": 2, "minute": 30}},
   "last_run": "2026-12-14T02:30:00-03:00", "last_status": "Success", "last_transferred": "4.0 MB (1 arquivo)"}
]
JSON

"$program" &
pid=$!
id="$(wait_mapped "Quelmira Backup Utility")"
[ -n "$id" ] || fail "the window did not open"
"$program" run --scheduled job-docs > "$work/headless.txt" 2>&1 &
headless=$!
for _ in $(seq 100); do [ -f "$XDG_CONFIG_HOME/quelmira-backup/locks/job-docs.live.json" ] && break; sleep 0.1; done
[ -f "$XDG_CONFIG_HOME/quelmira-backup/locks/job-docs.live.json" ] || fail "the headless run wrote no live state"
sleep 2.5
import -window "$id" "$artefacts/run-elsewhere.png"
kill "$headless"
wait "$headless" || [ $? -eq 6 ] || fail "the headless run did not end as interrupted"
headless=""
echo "ok"
