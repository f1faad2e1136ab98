#!/usr/bin/env bash
# A release rehearsal with the real programs, against a loopback release
# server, under a private X server:
# 1. the newer program (the same objects at the next minor version) is
#    packed by scripts/package.sh and signed with the test key; a copy of
#    the older program, installed in a temporary folder, finds it at
#    start-up, "Atualizar Agora" downloads, checks and installs it while the
#    window shows the progress, "Reiniciar Aplicativo Agora" starts the new
#    file, which draws its window, confirms and keeps running; the old copy
#    kept beside it stays until the new one has run cleanly twice (here its
#    window closed by a termination signal, and a "status" command; a
#    --version answer does not count), --version names the new version,
#    and no update is offered again;
# 2. a signed package whose program answers --version but dies when it
#    starts for real: after "Reiniciar" the old program is put back and
#    started, and its update window says why;
# 3. a new program that crashes about 3 s after its window: the waiting
#    old program puts itself back at once and says why;
# 4. a new program that crashes after the restart took it (12 s after it
#    started): the next start of the installed file puts the old program
#    back and runs it, and its update window says why.
# 5. "Reiniciar" while a slowed copy runs in the window asks first (screen
#    shot of the question); "Interromper e reiniciar" stops the copy, which
#    `status` then tells as interrupted with nothing cut left at the
#    destination, and the new program starts.
# The programs are test builds that trust the test authority and key.
# Usage: update_flow.sh <quelmira-backup-test-trust> <quelmira-backup-next> <release_server> <trust-dir>
#                       <minisign> <build-dir> <artefact-dir> <quelmira-backup-next-crashing>
set -euo pipefail
exe="$1"; next="$2"; server="$3"; trust="$4"; minisign="$5"; build="$6"; artefacts="$7"; crashing="$8"
mkdir -p "$artefacts"
source "$(dirname "$0")/common.sh"
server_pid=""
trap 'for p in $pid $server_pid; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"' EXIT
package_sh="$(cd "$(dirname "$0")/../../.." && pwd)/scripts/package.sh"
old_version="$("$exe" --version | sed 's/^quelmira-backup //')"
new_version="$("$next" --version | sed 's/^quelmira-backup //')"
tag="v$new_version"
asset="quelmira-backup-utility-$tag-linux-x86_64.tar.gz"
title="Atualização Disponível - Quelmira Backup Utility"
mkdir -p "$work/install" "$work/site/dl" "$work/site/api/v4/projects/40"

# A package of the given program, made and signed as a release is.
pack() {
  rm -f "$work/site/dl/$asset" "$work/site/dl/$asset.minisig"
  QUELMIRA_PACKAGE_PROGRAM="$1" TAG="$tag" QUELMIRA_SIGNING_KEY="$trust/release.key" \
    "$package_sh" "$build" "$work/site/dl" > "$work/package.log" 2>&1 || fail "package.sh: $(cat "$work/package.log")"
}

# Refused when the tag names another version than the program's.
if TAG=v99.0.0 QUELMIRA_PACKAGE_PROGRAM="$next" "$package_sh" "$build" "$work/refused" > "$work/refused.log" 2>&1; then
  fail "package.sh packed a program whose version is not the tag's"
fi
grep -q "differs from the program's version $new_version" "$work/refused.log" || fail "$(cat "$work/refused.log")"

"$server" "$trust/server.pem" "$trust/server.key" "$work/site" "$work/port" &
server_pid=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.1; done
[ -s "$work/port" ] || fail "release server did not start"
base="https://127.0.0.1:$(cat "$work/port")"
cat > "$work/site/api/v4/projects/40/releases" <<JSON
[{"tag_name":"$tag","name":"Quelmira Backup Utility $tag",
  "description":"### Novidades da versão $tag:\n- Ensaio do lançamento",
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

# The pid of the process running the installed file, when one does.
installed_pid() {
  for p in /proc/[0-9]*; do
    [ "$(readlink "$p/exe" 2>/dev/null)" = "$work/install/quelmira-backup" ] && { echo "${p#/proc/}"; return; }
  done
}

# Starts the installed program, installs the offered package through its
# window and leaves it showing "Reiniciar"; $1 names the screen shots.
install_through_window() {
  cp "$exe" "$work/install/quelmira-backup"
  "$work/install/quelmira-backup" &
  pid=$!
  id="$(wait_mapped "$title")"
  [ -n "$id" ] || fail "the update window did not open"
  settled_shot "$id" "$artefacts/$1-found.png"
  # "Atualizar Agora": the rightmost button of the bottom row.
  xdotool mousemove --window "$id" 505 479 click 1
  for _ in $(seq 100); do
    import -window "$id" "$work/progress.png"
    # The progress bar's blue fill appears in the bottom rows.
    [ "$(convert "$work/progress.png" -crop 540x60+20+420 -fill black +opaque '#38BDF8' -fuzz 10% -format '%[fx:mean>0.01]' info:)" = 1 ] && break
    sleep 0.1
  done
  cp "$work/progress.png" "$artefacts/$1-downloading.png"
  for _ in $(seq 600); do [ -e "$work/install/quelmira-backup.anterior" ] && break; sleep 0.1; done
  [ -e "$work/install/quelmira-backup.anterior" ] || fail "$1: nothing was installed"
  cmp -s "$work/install/quelmira-backup.anterior" "$exe" || fail "$1: the kept program is not the old one"
  sleep 0.5
  settled_shot "$id" "$artefacts/$1-installed.png"
}

# Ends the process running the installed file (not a child of this shell
# after a restart) and waits until it is gone.
stop_installed() {
  kill "$pid"
  for _ in $(seq 100); do
    [ -e "/proc/$pid" ] && [ "$(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null)" != Z ] || break
    sleep 0.1
  done
  pid=""
}

# Clicks "Reiniciar Aplicativo Agora" and waits for the old process to end.
restart_through_window() {
  local old="$pid"
  xdotool mousemove --window "$id" 290 478 click 1
  for _ in $(seq 300); do kill -0 "$old" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$old" 2>/dev/null && fail "the old process is still running"
  local status=0
  wait "$old" || status=$?
  [ "$status" -eq 0 ] || fail "the old process ended with status $status"
  pid=""
}

# ---- 1. the rehearsal: the newer program replaces the older one ----------
pack "$next"
install_through_window update-flow
restart_through_window
[ -e "$work/install/quelmira-backup.anterior" ] || fail "the kept program went before the new one ran cleanly twice"
pid="$(installed_pid)"
[ -n "$pid" ] || fail "no process runs the installed file after the restart"
[ "$("$work/install/quelmira-backup" --version)" = "quelmira-backup $new_version" ] ||
  fail "the installed program is not $new_version"
main="$(wait_mapped "Quelmira Backup Utility")"
[ -n "$main" ] || fail "the restarted program shows no main window"
# Its own check finds itself up to date: no update window.
sleep 4
xwininfo -name "$title" >/dev/null 2>&1 && fail "the new version was offered the same update again"
settled_shot root "$work/screen.png"
convert "$work/screen.png" -crop 1040x720+0+0 "$artefacts/update-flow-restarted.png"
stop_installed
[ -e "$work/install/quelmira-backup.anterior" ] || fail "the kept program went after one clean run"
"$work/install/quelmira-backup" status > /dev/null
[ -e "$work/install/quelmira-backup.anterior" ] && fail "the kept program is still there after two clean runs"
[ -e "$work/install/quelmira-backup.inicios" ] && fail "the trial's records are still there after two clean runs"

# ---- 2. a new program that dies at start is rolled back -------------------
cat > "$work/dies.sh" <<SH
#!/bin/sh
# Answers the start check, then dies when started for real.
[ "\$1" = --version ] && { echo "quelmira-backup $new_version"; exit 0; }
exit 3
SH
chmod 0755 "$work/dies.sh"
pack "$work/dies.sh"
install_through_window rollback
restart_through_window
pid="$(installed_pid)"
for _ in $(seq 100); do [ -n "$pid" ] && break; sleep 0.1; pid="$(installed_pid)"; done
[ -n "$pid" ] || fail "the old program was not started again"
cmp -s "$work/install/quelmira-backup" "$exe" || fail "the old program is not back in place"
[ -e "$work/install/quelmira-backup.anterior" ] && fail "the kept copy is left over"
[ "$("$work/install/quelmira-backup" --version)" = "quelmira-backup $old_version" ] || fail "not the old version"
id="$(wait_mapped "$title")"
[ -n "$id" ] || fail "the old program's update window did not open"
sleep 0.5
settled_shot "$id" "$artefacts/rollback-notice.png"
stop_installed

# The old program is back in place and shows its update window.
old_program_is_back() {
  id="$(wait_mapped "$title")"
  [ -n "$id" ] || fail "$1: the old program's update window did not open"
  cmp -s "$work/install/quelmira-backup" "$exe" || fail "$1: the old program is not back in place"
  [ -e "$work/install/quelmira-backup.anterior" ] && fail "$1: the kept copy is left over"
  sleep 0.5
  settled_shot "$id" "$artefacts/$1-notice.png"
}

# ---- 3. a new program that crashes 3 s after its window --------------------
pack "$crashing"
export QUELMIRA_TEST_CRASH_AFTER_MS=4000
install_through_window crash-after-window
restart_through_window
pid="$(installed_pid)"
for _ in $(seq 100); do [ -n "$pid" ] && break; sleep 0.1; pid="$(installed_pid)"; done
[ -n "$pid" ] || fail "crash-after-window: the old program was not started again"
old_program_is_back crash-after-window
stop_installed

# ---- 4. a new program that crashes after the restart took it --------------
export QUELMIRA_TEST_CRASH_AFTER_MS=12000
install_through_window crash-later
restart_through_window
state="$work/install/quelmira-backup.inicios"
for _ in $(seq 300); do grep -q '^signal .* 11$' "$state" 2>/dev/null && break; sleep 0.1; done
grep -q '^signal .* 11$' "$state" 2>/dev/null || fail "crash-later: the new program did not crash as planned"
[ -e "$work/install/quelmira-backup.anterior" ] || fail "crash-later: the kept program went before the crash"
unset QUELMIRA_TEST_CRASH_AFTER_MS
# The next start: the old program, put back, starts in its place.
"$work/install/quelmira-backup" &
pid=$!
old_program_is_back crash-later
[ -e "$state" ] && fail "crash-later: the trial's records are left over"
settled_shot root "$work/screen.png"
convert "$work/screen.png" -crop 1040x720+0+0 "$artefacts/crash-later-screen.png"
stop_installed

# ---- 5. a restart asked while a backup runs -------------------------------
slow_local_source 16777216
cat > "$XDG_CONFIG_HOME/quelmira-backup/jobs.json" <<JSON
[
  {"id": "job-docs", "name": "Documentos", "source_path": "~/Documentos", "remote_name": "local",
   "remote_path": "$work/remote/Documentos", "mode": "Copy", "schedule": "Manual", "last_run": null,
   "last_status": "Success", "last_transferred": null}
]
JSON
cut="$work/remote/Documentos/relatorio-anual.pdf"
pack "$next"
install_through_window restart-run
main="$(wait_mapped "Quelmira Backup Utility")"
# "Executar" on the job's card.
xdotool mousemove --window "$main" 897 262 click 1
for _ in $(seq 100); do [ -s "$cut" ] && break; sleep 0.1; done
[ -s "$cut" ] || fail "the copy did not begin"
rclone="$(pgrep -P "$pid" -x rclone | head -n1 || true)"
[ -n "$rclone" ] || fail "no rclone child of $pid"
# "Reiniciar Aplicativo Agora": the question comes over the update window
# (its red stop button), and nothing ends.
xdotool mousemove --window "$id" 290 478 click 1
asked=0
for _ in $(seq 100); do
  import -window "$id" "$work/question.png"
  [ "$(convert "$work/question.png" -fill black +opaque '#B91C1C' -fuzz 4% -format '%[fx:mean>0.002]' info:)" = 1 ] &&
    { asked=1; break; }
  sleep 0.1
done
[ "$asked" = 1 ] || fail "the restart did not ask (see $artefacts/restart-run-question.png)"
sleep 0.5
import -window root -crop 1040x720+0+0 "$artefacts/restart-run-question.png"
kill -0 "$pid" 2>/dev/null || fail "the program ended while asking"
kill -0 "$rclone" 2>/dev/null || fail "the copy ended while asking"
# "Interromper e reiniciar": the copy is stopped, then the program restarts.
xdotool mousemove --window "$id" 282 332 click 1
old="$pid"
for _ in $(seq 300); do kill -0 "$old" 2>/dev/null || break; sleep 0.1; done
kill -0 "$old" 2>/dev/null && fail "the old process is still running after Interromper e reiniciar"
wait "$old" || fail "the old process ended with status $?"
pid="$(installed_pid)"
for _ in $(seq 100); do [ -n "$pid" ] && break; sleep 0.1; pid="$(installed_pid)"; done
[ -n "$pid" ] || fail "no process runs the installed file after the restart"
[ "$("$work/install/quelmira-backup" --version)" = "quelmira-backup $new_version" ] ||
  fail "the installed program is not $new_version"
status="$("$work/install/quelmira-backup" status)"
grep -q $'^job-docs\tDocumentos\t.*\tInterrompido: ' <<<"$status" || fail "not recorded as interrupted: $status"
if [ -e "$cut" ]; then cmp -s "$cut" "$HOME/Documentos/relatorio-anual.pdf" || fail "a cut file is left: $cut"; fi
main="$(wait_mapped "Quelmira Backup Utility")"
[ -n "$main" ] || fail "the restarted program shows no main window"
sleep 1
import -window root -crop 1040x720+0+0 "$artefacts/restart-run-restarted.png"
echo "ok"
