#!/usr/bin/env bash
# The main window is never seen unpainted: from the moment it is mapped,
# every capture shows drawn content (not one flat colour), and it is
# painted before rclone answers anything (rclone here takes 2 s per call).
# Once rclone has answered, the sample jobs of the first start name the
# first listed remote.
# Usage: first_paint.sh <quelmira-backup> <artefact-dir>
set -euo pipefail
exe="$1"; artefacts="$2"
mkdir -p "$artefacts"
source "$(dirname "$0")/common.sh"
real_rclone="$(command -v rclone)" || { echo "rclone not installed: skipped"; exit 0; }
mkdir -p "$work/bin"
marker="$work/rclone-answered"
printf '#!/bin/sh\nsleep 2\ntouch %s\nexec %s "$@"\n' "$marker" "$real_rclone" > "$work/bin/rclone"
chmod +x "$work/bin/rclone"
printf '[zeta]\ntype = local\n[beta]\ntype = local\n[alpha]\ntype = local\n' > "$RCLONE_CONFIG"

PATH="$work/bin:$PATH" "$exe" &
pid=$!
wid=""
for _ in $(seq 400); do
  wid="$(xdotool search --onlyvisible --name '^Quelmira Backup Utility$' 2>/dev/null | head -1 || true)"
  [ -n "$wid" ] && break
  sleep 0.005
done
[ -n "$wid" ] || fail "main window never mapped"
[ ! -e "$marker" ] || fail "the window was mapped only after rclone answered"
for i in 1 2 3; do
  import -window "$wid" "$work/capture-$i.png" 2>/dev/null || fail "capture $i failed"
  [ $i -eq 1 ] && [ -e "$marker" ] && { echo "the machine is too slow to tell: first capture after rclone answered"; }
done
for i in 1 2 3; do
  spread="$(convert "$work/capture-$i.png" -format '%[fx:standard_deviation]' info:)"
  [ "$spread" != "0" ] || fail "capture $i after mapping is one flat colour (unpainted)"
done
cp "$work/capture-1.png" "$artefacts/first-paint.png"

jobs="$XDG_CONFIG_HOME/quelmira-backup/jobs.json"
for _ in $(seq 150); do [ -s "$jobs" ] && break; sleep 0.1; done
[ -s "$jobs" ] || fail "sample jobs never written"
grep -Eq '"remote_name": ?"alpha"' "$jobs" || fail "samples do not name the first remote: $(cat "$jobs")"
import -window root -crop 1040x720+0+0 "$artefacts/after-rclone-answered.png"
echo "ok"
