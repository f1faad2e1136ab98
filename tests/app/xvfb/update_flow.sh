#!/usr/bin/env bash
# The whole update flow of the real program, installed in a temporary
# folder, against a loopback release server: the start-up check finds
# v0.3.0, "Atualizar Agora" downloads, verifies and installs it while the
# window shows the progress, "Reiniciar Aplicativo Agora" ends the program
# and starts the new file, which is running the new version.
# The program is the test build that trusts the test authority and key.
# Usage: update_flow.sh <quelmira-backup-test-trust> <release_server> <trust-dir> <minisign> <artefact-dir>
set -euo pipefail
exe="$1"; server="$2"; trust="$3"; minisign="$4"; artefacts="$5"
mkdir -p "$artefacts"
source "$(dirname "$0")/common.sh"
server_pid=""
trap 'for p in $pid $server_pid; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"' EXIT

# The installed program, and the new version: the same program with a
# marker after its last byte.
marker="QUELMIRA-TEST-NEW-VERSION v0.3.0"
mkdir -p "$work/install" "$work/package/dist" "$work/site/dl" "$work/site/api/v4/projects/40"
cp "$exe" "$work/install/quelmira-backup"
cp "$exe" "$work/package/dist/quelmira-backup"
printf '\n%s\n' "$marker" >> "$work/package/dist/quelmira-backup"
asset="quelmira-backup-utility-v0.3.0-linux-x86_64.tar.gz"
tar -C "$work/package" -czf "$work/site/dl/$asset" dist
"$minisign" -S -s "$trust/release.key" -m "$work/site/dl/$asset" -x "$work/site/dl/$asset.minisig" \
  -t "quelmira-backup-utility v0.3.0" >/dev/null

"$server" "$trust/server.pem" "$trust/server.key" "$work/site" "$work/port" &
server_pid=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.1; done
[ -s "$work/port" ] || fail "release server did not start"
base="https://127.0.0.1:$(cat "$work/port")"
cat > "$work/site/api/v4/projects/40/releases" <<JSON
[{"tag_name":"v0.3.0","name":"Quelmira Backup Utility v0.3.0",
  "description":"### Novidades da versão v0.3.0:\n- Teste do fluxo completo de atualização",
  "assets":{"count":1,"links":[{"name":"$asset","url":"$base/dl/$asset"}]}}]
JSON
export QUELMIRA_RELEASE_SERVER="$base"

# Two screen shots alike: the picture has settled.
settled_shot() {
  for _ in $(seq 50); do
    import -window "$1" "$work/a.png"
    sleep 0.2
    import -window "$1" "$2"
    cmp -s <(convert "$work/a.png" rgb:-) <(convert "$2" rgb:-) && return 0
  done
  return 0
}

"$work/install/quelmira-backup" &
pid=$!
title="Atualização Disponível - Quelmira Backup Utility"
id="$(wait_mapped "$title")"
[ -n "$id" ] || fail "the update window did not open"
settled_shot "$id" "$artefacts/update-flow-found.png"

# "Atualizar Agora": the rightmost button of the bottom row.
xdotool mousemove --window "$id" 505 479 click 1
for _ in $(seq 100); do
  import -window "$id" "$work/progress.png"
  # The progress bar's blue fill appears along the bottom row.
  [ "$(convert "$work/progress.png" -crop 540x20+20+490 -fill black +opaque '#38BDF8' -fuzz 10% -format '%[fx:mean>0.01]' info:)" = 1 ] && break
  sleep 0.1
done
cp "$work/progress.png" "$artefacts/update-flow-downloading.png"
for _ in $(seq 600); do grep -q "$marker" "$work/install/quelmira-backup" && break; sleep 0.1; done
grep -q "$marker" "$work/install/quelmira-backup" || fail "the new version was not installed"
sleep 0.5
settled_shot "$id" "$artefacts/update-flow-installed.png"

# "Reiniciar Aplicativo Agora": the full-width button of the bottom row.
old="$pid"
xdotool mousemove --window "$id" 290 478 click 1
for _ in $(seq 100); do kill -0 "$old" 2>/dev/null || break; sleep 0.1; done
kill -0 "$old" 2>/dev/null && fail "the old process is still running"
status=0; wait "$old" || status=$?
[ "$status" -eq 0 ] || fail "the old process ended with status $status"
pid=""
for _ in $(seq 100); do
  for p in /proc/[0-9]*; do
    [ "$(readlink "$p/exe" 2>/dev/null)" = "$work/install/quelmira-backup" ] && pid="${p#/proc/}"
  done
  [ -n "$pid" ] && break
  sleep 0.1
done
[ -n "$pid" ] || fail "no process runs the installed file after the restart"
grep -q "$marker" "/proc/$pid/exe" || fail "the restarted process is not the new version"
main="$(wait_mapped "Quelmira Backup Utility")"
[ -n "$main" ] || fail "the restarted program shows no main window"
# It still calls itself 0.2.0, so its own check offers v0.3.0 again; the
# shot is of the screen, where its update window covers part of the main
# one (a shot of the main window alone would leave that part undefined).
[ -n "$(wait_mapped "$title")" ] || fail "the restarted program did not check for updates"
settled_shot root "$work/screen.png"
convert "$work/screen.png" -crop 1040x720+0+0 "$artefacts/update-flow-restarted.png"
echo "ok"
