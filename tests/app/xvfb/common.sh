# Shared start of the window tests: a temporary home, configuration folder
# and rclone configuration, all removed at exit together with the program
# under test (whose pid the test stores in $pid).
work="$(mktemp -d)"
pid=""
trap 'if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; fi; rm -rf "$work"' EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" RCLONE_CONFIG="$work/rclone.conf" GSETTINGS_BACKEND=memory
# Release checks go to a closed local port, never to the real server.
export QUELMIRA_RELEASE_SERVER=https://127.0.0.1:9
mkdir -p "$HOME" "$XDG_CONFIG_HOME"
: > "$RCLONE_CONFIG"

fail() { echo "FAIL: $*" >&2; [ -n "${on_fail:-}" ] && eval "$on_fail"; exit 1; }

# Starts a steering test tool in the given mode and waits until it marks
# itself ready (its last argument is the ready file); its pid goes to $pid.
start_steered() {
  local tool="$1" mode="$2"
  rm -f "$work/ready"
  "$tool" "$mode" "$work/ready" &
  pid=$!
  for _ in $(seq 200); do [ -f "$work/ready" ] && break; sleep 0.1; done
  [ -f "$work/ready" ] || fail "$mode: not ready"
  sleep 0.3
}
stop_program() { kill "$pid"; wait "$pid" 2>/dev/null || true; pid=""; }
# Waits until the window titled $1 is mapped (windows are mapped with their
# first frame drawn) and prints its id; gives up at once when the program
# under test ($pid, when set) has ended.
wait_mapped() {
  for _ in $(seq 300); do
    xwininfo -name "$1" 2>/dev/null | grep -q 'IsViewable' && break
    if [ -n "${pid:-}" ] && ! kill -0 "$pid" 2>/dev/null; then break; fi
    sleep 0.1
  done
  xwininfo -name "$1" | awk '/Window id/{print $4}'
}
# The window's properties (xprop arguments: -id <id> or -name <title>) once
# the window manager hints and the icon, set a moment after the window
# exists, are there; as long as a window may take to be mapped.
hinted_props() {
  local props=""
  for _ in $(seq 300); do
    props="$(xprop "$@" 2>/dev/null || true)"
    grep -q 'program specified minimum size' <<<"$props" && grep -q '_NET_WM_ICON' <<<"$props" && break
    sleep 0.1
  done
  printf '%s\n' "$props"
}
# The window on screen shows the program's whole picture: a capture now
# equals a capture after the window is unmapped and mapped again (which
# makes the program send its whole picture anew). Frames send only the
# regions that changed; a region left out would show here.
# Usage: screen_is_whole_picture <window id> <artefact path prefix>
screen_is_whole_picture() {
  import -window "$1" "$2-before.png"
  xdotool windowunmap --sync "$1"
  xdotool windowmap --sync "$1"
  sleep 1
  import -window "$1" "$2-after.png"
  local differ
  differ="$(compare -metric AE "$2-before.png" "$2-after.png" null: 2>&1 || true)"
  [ "$differ" = "0" ] || fail "the screen showed $differ pixels other than the program's picture ($2-*.png)"
}
# A local remote and a document of $1 bytes in ~/Documentos that rclone,
# slowed down, copies for a while.
slow_local_source() {
  export RCLONE_BWLIMIT=64k
  mkdir -p "$HOME/Documentos" "$XDG_CONFIG_HOME/quelmira-backup" "$work/remote"
  printf '[local]\ntype = local\n' > "$RCLONE_CONFIG"
  head -c "$1" /dev/zero > "$HOME/Documentos/relatorio-anual.pdf"
}
# Waits until program $1 sleeps: its main thread waiting for window events
# (poll or select) at three looks 100 ms apart, with no child process
# running (the remotes listing runs rclone from the main thread, which then
# also waits in poll).
wait_sleeping() {
  local p="$1" s w idle
  for _ in $(seq 300); do
    idle=0
    for _ in 1 2 3; do
      s="$(awk '{print $3}' "/proc/$p/stat" 2>/dev/null)"
      w="$(cat "/proc/$p/task/$p/wchan" 2>/dev/null || true)"
      if [ "$s" = "S" ] && grep -Eq 'poll|select' <<<"$w" && ! pgrep -P "$p" >/dev/null; then
        idle=$((idle + 1))
      fi
      sleep 0.1
    done
    [ "$idle" -eq 3 ] && return 0
  done
  fail "program $p never went to sleep"
}
# A screenshot of window $2 of program $1 once the program sleeps and two
# shots in a row are alike.
settled_shot() {
  local p="$1" id="$2" out="$3"
  for _ in $(seq 50); do
    wait_sleeping "$p"
    import -window "$id" "$work/settle.png"
    import -window "$id" "$out"
    cmp -s <(convert "$work/settle.png" rgb:-) <(convert "$out" rgb:-) && return 0
  done
  fail "window $id never settled"
}
# Waits until no window titled $1 exists.
wait_unmapped() {
  for _ in $(seq 300); do
    xwininfo -name "$1" >/dev/null 2>&1 || return 0
    sleep 0.1
  done
  fail "window '$1' still open"
}

# Two never-run jobs of the local remote, "Rotina 1" (copy) and "Rotina 2"
# (sync), written as jobs file $1.
write_two_jobs() {
  mkdir -p "$(dirname "$1")"
  cat > "$1" <<JSON
[
  {"id": "job-1", "name": "Rotina 1", "source_path": "/tmp/origem-1", "remote_name": "local",
   "remote_path": "destino/1", "mode": "Copy", "schedule": "Manual", "last_run": null,
   "last_status": "NeverRun", "last_transferred": null},
  {"id": "job-2", "name": "Rotina 2", "source_path": "/tmp/origem-2", "remote_name": "local",
   "remote_path": "destino/2", "mode": "Sync", "schedule": "Manual", "last_run": null,
   "last_status": "NeverRun", "last_transferred": null}
]
JSON
}
