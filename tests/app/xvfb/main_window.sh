#!/usr/bin/env bash
# The real executable under Xvfb: window identity and sizes, first-start
# files, and a screenshot of the main window (dark theme).
# Usage: main_window.sh <quelmira-backup> <artefact-dir>
set -euo pipefail
exe="$1"; artefacts="$2"
mkdir -p "$artefacts"
source "$(dirname "$0")/common.sh"

"$exe" &
pid=$!
# Each property is waited for: the window is mapped with its first frame,
# its hints and icon are set a moment later.
wid="$(wait_mapped "Quelmira Backup Utility")" && [ -n "$wid" ] || fail "main window not found"
info="$(xwininfo -id "$wid")"
grep -q 'Width: 1040' <<<"$info" || fail "width: $info"
grep -q 'Height: 720' <<<"$info" || fail "height: $info"
props="$(hinted_props -id "$wid")"
grep -q 'WM_CLASS(STRING) = "quelmira-backup", "quelmira-backup"' <<<"$props" || fail "class: $props"
grep -q 'program specified minimum size: 760 by 520' <<<"$props" || fail "minimum size: $props"
grep -q '_NET_WM_ICON' <<<"$props" || fail "no icon"

jobs="$XDG_CONFIG_HOME/quelmira-backup/jobs.json"
for _ in $(seq 300); do [ -s "$jobs" ] && break; sleep 0.1; done
[ "$(grep -c '"id"' "$jobs")" -eq 2 ] || fail "sample jobs not written: $(cat "$jobs")"
entry="$HOME/.local/share/applications/quelmira-backup.desktop"
[ -s "$HOME/.local/share/icons/hicolor/256x256/apps/quelmira-backup.png" ] || fail "icon not installed"
[ -s "$entry" ] || fail "desktop entry not installed"
grep -qx "Exec=\"$(readlink -f "$exe")\"" "$entry" || fail "Exec line: $(cat "$entry")"
desktop-file-validate "$entry" || fail "desktop entry does not validate"

settled_shot "$pid" "$wid" "$artefacts/main-window-dark.png"
kill "$pid"; wait "$pid" 2>/dev/null || true

# Without any display the program says why and exits with status 1.
set +e
err="$(env -u DISPLAY -u WAYLAND_DISPLAY "$exe" 2>&1 >/dev/null)"; status=$?
set -e
[ "$status" -eq 1 ] || fail "exit status without display: $status"
[[ "$err" == Error:\ * ]] || fail "message without display: $err"
# A single-window mode (an empty value selects it too) opens only that
# window and installs nothing.
rm -rf "$HOME" && mkdir -p "$HOME"
QUELMIRA_ONLY_SETTINGS= "$exe" &
pid=$!
title="Configurações - Quelmira Backup Utility"
sid="$(wait_mapped "$title")" && [ -n "$sid" ] || fail "settings-only window not found"
info="$(xwininfo -id "$sid")"
grep -q 'Width: 740' <<<"$info" || fail "settings-only width: $info"
grep -q 'Height: 730' <<<"$info" || fail "settings-only height: $info"
props="$(hinted_props -id "$sid")"
grep -q 'WM_CLASS(STRING) = "quelmira-settings-modal", "quelmira-settings-modal"' <<<"$props" || fail "class: $props"
xwininfo -root -tree | grep -q '"Quelmira Backup Utility"' && fail "main window opened in settings-only mode"
[ ! -e "$HOME/.local" ] || fail "single-window mode installed desktop files"
kill "$pid"; wait "$pid" 2>/dev/null || true
echo "ok"
