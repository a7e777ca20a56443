#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes packaging/screenshots/peruka.png, the AppStream screenshot, from a
# real window: the built editor (BUILD/peruka, build/ by default) on a small
# file with text and binary bytes, under an X server of its own (Xvfb) with
# a window manager (openbox) for the frame, taken with ImageMagick's import.
#   scripts/screenshot.sh [BUILD]
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$top/build}
out="$top/packaging/screenshots/peruka.png"
for tool in Xvfb import xdotool; do
    command -v "$tool" >/dev/null || { echo "screenshot: $tool is needed" >&2; exit 1; }
done
tmp=$(mktemp -d "${TMPDIR:-/tmp}/peruka-shot-XXXXXX")
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$tmp"
}
trap cleanup EXIT
# A display number no other server holds.
display=70
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 900x600x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=":$display"
for _ in $(seq 50); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done
if command -v openbox >/dev/null; then openbox >/dev/null 2>&1 & pids+=($!); sleep 0.5; fi
# The editor's home of its own, and a sample in Shift-JIS with a few binary
# bytes.
export HOME="$tmp/home" PERUKA_HOME="$tmp/home/peruka" LANG=ja_JP.UTF-8
mkdir -p "$PERUKA_HOME"
printf '\x83\x79\x83\x8b\x83\x4a\x82\xcc\x83\x54\x83\x93\x83\x76\x83\x8b\r\nText and binary: \x01\x02\xff\r\n\x82\xa0\x82\xa2\x82\xa4\x82\xa6\x82\xa8\r\n' >"$tmp/sample.txt"
"$build/peruka" -- "$tmp/sample.txt" >/dev/null 2>&1 &
pids+=($!)
window=""
for _ in $(seq 100); do
    window=$(xdotool search --onlyvisible --class peruka 2>/dev/null | head -n 1) && [ -n "$window" ] && break
    sleep 0.1
done
[ -n "$window" ] || { echo "screenshot: the editor's window did not show" >&2; exit 1; }
sleep 1
mkdir -p "$(dirname "$out")"
# -frame: the window manager's frame with the title in it too.
import -frame -window "$window" -strip "$tmp/shot.png"
mv "$tmp/shot.png" "$out"
echo "$out"
