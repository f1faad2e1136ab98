#!/usr/bin/env bash
# The real program, a test build that trusts the test authority, against a
# loopback https release server offering a newer version, started from a
# working folder that holds an `rclone` and a `bin/rclone` which must
# never run (each leaves a mark when it does):
# 1. installed in a folder it may write, with its own rclone beside it: the
#    update window offers "Atualizar Agora", and the rclone beside the
#    program is the one that runs;
# 2. the same folder made read-only (a copy the system manages): the window
#    shows the notice that the system manages this copy in place of the
#    install button, and the server is never asked for the package.
# Screenshots of both windows, and of the whole screen, go to the artefacts.
# Usage: managed_copy.sh <quelmira-backup-test-trust> <release_server> <trust-dir> <artefact-dir>
set -euo pipefail
exe="$1"; server="$2"; trust="$3"; artefacts="$4"
mkdir -p "$artefacts"
source "$(dirname "$0")/common.sh"
real_rclone="$(command -v rclone)" || { echo "rclone not installed: skipped"; exit 0; }
server_pid=""; locked=""
trap 'for p in $pid $server_pid; do kill "$p" 2>/dev/null || true; done
      if [ -n "$locked" ]; then umount "$locked" 2>/dev/null || chmod 0755 "$locked"; fi; rm -rf "$work"' EXIT
title="Atualização Disponível - Quelmira Backup Utility"

# A release one major version above the program's own.
old_version="$("$exe" --version | sed 's/^quelmira-backup //')"
tag="v$(( ${old_version%%.*} + 1 )).0.0"
asset="quelmira-backup-utility-$tag-linux-x86_64.tar.gz"
mkdir -p "$work/site/dl" "$work/site/api/v4/projects/40"
# Any bytes do: what counts is whether the program asks for them.
echo "package" > "$work/site/dl/$asset"
echo "signature" > "$work/site/dl/$asset.minisig"
"$server" "$trust/server.pem" "$trust/server.key" "$work/site" "$work/port" "$work/requests" &
server_pid=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.1; done
[ -s "$work/port" ] || fail "release server did not start"
base="https://127.0.0.1:$(cat "$work/port")"
cat > "$work/site/api/v4/projects/40/releases" <<JSON
[{"tag_name":"$tag","name":"Quelmira Backup Utility $tag","description":"- Ensaio de uma cópia gerenciada",
  "assets":{"count":1,"links":[{"name":"$asset","url":"$base/dl/$asset"}]}}]
JSON
export QUELMIRA_RELEASE_SERVER="$base"
printf '[local]\ntype = local\n' > "$RCLONE_CONFIG"

# An rclone that leaves mark $2 and then does the real work.
marking_rclone() {
  mkdir -p "$(dirname "$1")"
  printf '#!/bin/sh\ntouch %s\nexec %s "$@"\n' "$2" "$real_rclone" > "$1"
  chmod 0755 "$1"
}
app="$work/prefix/bin"
mkdir -p "$app" "$work/cwd"
cp "$exe" "$app/quelmira-backup"
marking_rclone "$app/rclone" "$work/beside-ran"
marking_rclone "$work/cwd/rclone" "$work/stranger-ran"
marking_rclone "$work/cwd/bin/rclone" "$work/stranger-ran"

# The share (0 to 1) of the pixels of image $1 (within crop $3, when given)
# that are about colour $2.
share() {
  convert "$1" ${3:+-crop "$3"} +repage -fuzz 1% -fill '#FF00FF' -opaque "$2" \
    -fill black +opaque '#FF00FF' -fill white -opaque '#FF00FF' -format '%[fx:mean]' info:
}
at_least() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a >= b) }'; }

# Starts the installed program from the working folder, waits for its
# update window and for its rclone to have run, and shoots the window as $1.
start_from_working_folder() {
  rm -f "$work/beside-ran"
  (cd "$work/cwd" && exec "$app/quelmira-backup") &
  pid=$!
  id="$(wait_mapped "$title")"
  [ -n "$id" ] || fail "$1: the update window did not open"
  for _ in $(seq 100); do [ -e "$work/beside-ran" ] && break; sleep 0.1; done
  [ -e "$work/beside-ran" ] || fail "$1: the rclone beside the program never ran"
  settled_shot "$pid" "$id" "$artefacts/$1.png"
}

# ---- 1. a copy that updates itself ---------------------------------------
start_from_working_folder managed-copy-self-updating
# "Atualizar Agora": the blue button of the bottom row.
at_least "$(share "$artefacts/managed-copy-self-updating.png" '#38BDF8' 540x40+20+460)" 0.05 ||
  fail "the install button is missing from a copy that updates itself"
at_least "$(share "$artefacts/managed-copy-self-updating.png" '#0C1E2C')" 0.005 &&
  fail "a copy that updates itself shows the system-managed notice"
stop_program

# ---- 2. the same copy in a folder nobody may write ------------------------
if [ "$(id -u)" = 0 ]; then
  mount --bind "$app" "$app" && locked="$app" && mount -o remount,bind,ro "$app" ||
    { echo "no read-only bind mount here: the system-managed copy is not tried"; exit 0; }
else
  chmod 0555 "$app"; locked="$app"
fi
: > "$work/requests"
start_from_working_folder managed-copy-system
# The notice's frame, and no blue button in the bottom row.
at_least "$(share "$artefacts/managed-copy-system.png" '#0C1E2C')" 0.02 ||
  fail "the update window of a read-only copy does not show the system-managed notice"
at_least "$(share "$artefacts/managed-copy-system.png" '#38BDF8' 540x40+20+460)" 0.01 &&
  fail "the update window of a read-only copy offers an install"
sleep 1
settled_shot "$pid" root "$artefacts/managed-copy-screen.png"
grep -qx "/api/v4/projects/40/releases" "$work/requests" || fail "the release check never reached the server"
grep -q "^/dl/" "$work/requests" && fail "the package was asked for: $(cat "$work/requests")"
stop_program

[ -e "$work/stranger-ran" ] && fail "an rclone of the working folder was run"
echo "ok"
