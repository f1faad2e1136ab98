#!/usr/bin/env bash
# A secondary native window of the same process: its identity and size, a
# screenshot, and the main window still drawing its text after the
# secondary one has closed (the windows share one font texture), and the
# window manager's close button closing it with no further input.
# Usage: secondary_window.sh <app_with_run> <wm_close> <artefact-dir>
set -euo pipefail
tool="$1"; wm_close="$2"; artefacts="$3"
mkdir -p "$artefacts"
source "$(dirname "$0")/common.sh"


# Share of bright (text) pixels in the main window's area.
bright() { convert "$1" -crop 1040x720+0+0 -colorspace Gray -threshold 60% -format '%[fx:mean]' info:; }

start_steered "$tool" settings-open
title="Configurações - Quelmira Backup Utility"
info="$(xwininfo -name "$title")" || fail "settings window not found"
grep -q 'Width: 740' <<<"$info" || fail "width: $info"
grep -q 'Height: 730' <<<"$info" || fail "height: $info"
id="$(awk '/Window id/{print $4}' <<<"$info")"
props="$(xprop -id "$id")"
grep -q 'WM_CLASS(STRING) = "quelmira-settings", "quelmira-settings"' <<<"$props" || fail "class: $props"
grep -q '_NET_WM_ICON' <<<"$props" || fail "no icon"
grep -q 'program specified minimum size: 620 by 520' <<<"$props" || fail "minimum size"
import -window "$id" "$artefacts/settings-window-in-main.png"
# The close button alone: no pointer or key event follows it.
"$wm_close" "$id"
wait_unmapped "$title"
stop_program

start_steered "$tool" settings-closed
xwininfo -name "$title" >/dev/null 2>&1 && fail "settings window still open"
import -window root "$work/after.png"
cp "$work/after.png" "$artefacts/main-window-after-secondary-closed.png"
share="$(bright "$work/after.png")"
awk -v s="$share" 'BEGIN { exit !(s > 0.005) }' || fail "main window lost its text after the secondary window closed ($share)"
stop_program
echo "ok"
