#!/usr/bin/env bash
# Names beyond Latin-1 on the jobs page of the real executable: curly
# quotes, a dash, Polish, Russian, Greek, the euro sign, Japanese, Chinese
# and Korean in job names and paths. The page is drawn, the fonts baked
# anew for the characters it brought, and the window settles; a screenshot
# (glyphs.png) shows every character (a box only where no face has one).
# No remote is configured: the cards show the names as stored.
# Usage: glyphs.sh <quelmira-backup> <artefact-dir>
set -euo pipefail
exe="$1"; artefacts="$2"
mkdir -p "$artefacts"
source "$(dirname "$0")/common.sh"
mkdir -p "$XDG_CONFIG_HOME/quelmira-backup" "$HOME/Música/東京" "$HOME/Фото/Москва"
cat > "$XDG_CONFIG_HOME/quelmira-backup/jobs.json" <<JSON
[
 {"id": "job-quotes", "name": "“Relatório — 2026” ção Łódź 東京", "source_path": "~/Documentos/“Relatórios” – 2026",
  "remote_name": "local", "remote_path": "$work/remote/Łódź € ž ş ć", "mode": "Copy", "schedule": "Manual",
  "last_run": null, "last_status": "NeverRun", "last_transferred": null},
 {"id": "job-moscow", "name": "Москва — фотографии", "source_path": "~/Фото/Москва",
  "remote_name": "local", "remote_path": "$work/remote/Αθήνα", "mode": "Sync", "schedule": "Manual",
  "last_run": null, "last_status": "NeverRun", "last_transferred": null},
 {"id": "job-cjk", "name": "音楽 東京 ひらがな カタカナ 한국어", "source_path": "~/Música/東京",
  "remote_name": "local", "remote_path": "$work/remote/写真", "mode": "Copy", "schedule": "Manual",
  "last_run": null, "last_status": "NeverRun", "last_transferred": null}
]
JSON

"$exe" &
pid=$!
wid="$(wait_mapped "Quelmira Backup Utility")" && [ -n "$wid" ] || fail "main window not found"
settled_shot "$pid" "$wid" "$artefacts/glyphs.png"
kill -0 "$pid" || fail "the program ended"
stop_program
echo "ok"
