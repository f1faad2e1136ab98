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

fail() { echo "FAIL: $*" >&2; exit 1; }
