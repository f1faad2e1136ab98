#!/usr/bin/env bash
# Screenshots of the main window while a real rclone run is in progress, in
# the dark and the light theme; the frames rendered only in their changed
# regions are checked against the whole frames.
# Usage: run_in_progress.sh <app_with_run> <artefact-dir>
set -euo pipefail
tool="$1"; artefacts="$2"
mkdir -p "$artefacts"
source "$(dirname "$0")/common.sh"
slow_local_source 4194304
echo "contrato" > "$HOME/Documentos/contrato.txt"

cat > "$XDG_CONFIG_HOME/quelmira-backup/jobs.json" <<JSON
[
  {"id": "job-docs", "name": "Documentos e Contratos", "source_path": "~/Documentos", "remote_name": "local",
   "remote_path": "$work/remote/Documentos", "mode": "Copy", "schedule": "Manual", "last_run": null,
   "last_status": "NeverRun", "last_transferred": null},
  {"id": "job-code", "name": "Projetos de Software", "source_path": "~/Projetos", "remote_name": "local",
   "remote_path": "$work/remote/Codigo", "mode": "Sync", "schedule": {"Daily": {"hour": 2, "minute": 30}},
   "last_run": "2026-12-14T06:23:00-03:00", "last_status": {"Failed": "Pasta de origem não encontrada"},
   "last_transferred": "840 MB (320 arquivos)"}
]
JSON

shoot() {
  local theme="$1" mode="${2:-run}"
  printf '{"theme": "%s", "preset": "SmallFiles", "transfers": 4, "checkers": 8, "fast_list": true,
    "drive_chunk_size": "64M", "tpslimit": 4, "buffer_size": "16M", "low_level_retries": 10}\n' "$theme" \
    > "$XDG_CONFIG_HOME/quelmira-backup/settings.json"
  rm -f "$work/ready"
  "$tool" "$mode" job-docs "$work/ready" &
  pid=$!
  for _ in $(seq 200); do [ -f "$work/ready" ] && break; sleep 0.1; done
  [ -f "$work/ready" ] || { echo "FAIL: no progress on screen ($theme)" >&2; exit 1; }
  sleep 0.3
  import -window root -crop 1040x720+0+0 "$artefacts/main-window-$mode-$(echo "$theme" | tr 'A-Z' 'a-z').png"
  # Progress frames are rendered only where they changed: each must equal
  # the whole frame rendered afresh.
  local checked differed
  read -r _ checked differed < "$work/ready.checks"
  [ "$differed" -eq 0 ] || fail "$differed of $checked frames rendered in parts differ from the whole ($theme $mode)"
  [ "$checked" -gt 0 ] || fail "no progress frame was rendered in parts ($theme $mode)"
  # the tool's own children (the rclone it started) go first
  for child in $(pgrep -P "$pid" || true); do kill "$child" 2>/dev/null || true; done
  kill "$pid"; wait "$pid" 2>/dev/null || true
  pid=""
}
shoot Dark
shoot Light
shoot Dark logs
echo "ok"
