#!/usr/bin/env bash
# A new version on trial whose display goes away within its first minute
# (the X server ends, as at the end of a session) has not failed: its start
# counts as clean, and the next start keeps it in place instead of putting
# the kept program back. The program runs on an X server of this script's
# own, which the script ends under it.
# Usage: display_lost.sh <quelmira-backup>
set -euo pipefail
exe="$1"
source "$(dirname "$0")/common.sh"
xpid=""
trap 'for p in $pid $xpid; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"' EXIT
mkdir -p "$work/install"
cp "$exe" "$work/install/quelmira-backup"
# The kept program only marks the trial; it is never started here.
printf '#!/bin/sh\nexit 0\n' > "$work/install/quelmira-backup.anterior"
chmod 0755 "$work/install/quelmira-backup.anterior"
exec 3> "$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp > /dev/null 2>&1 &
xpid=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start"
DISPLAY=":$(head -n1 "$work/display")" "$work/install/quelmira-backup" > "$work/out" 2>&1 &
pid=$!
state="$work/install/quelmira-backup.inicios"
for _ in $(seq 200); do grep -q '^start ' "$state" 2>/dev/null && break; sleep 0.1; done
grep -q '^start ' "$state" 2>/dev/null || fail "the start was not marked: $(cat "$work/out")"
DISPLAY=":$(head -n1 "$work/display")" wait_mapped "Quelmira Backup Utility" > /dev/null
kill "$xpid"; wait "$xpid" 2>/dev/null || true; xpid=""
status=0
wait "$pid" || status=$?
pid=""
[ "$status" -eq 1 ] || fail "the program ended with status $status: $(cat "$work/out")"
grep -q '^clean ' "$state" || fail "a lost display was taken for a failure: $(cat "$state")"
"$work/install/quelmira-backup" status > /dev/null 2>&1 || true
cmp -s "$work/install/quelmira-backup" "$exe" || fail "the kept program was put back"
[ -e "$work/install/quelmira-backup.anterior" ] && fail "two clean starts left the trial open"
echo "ok"
