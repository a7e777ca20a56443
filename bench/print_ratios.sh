#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Printing and previewing 1 MB of Japanese text from the main window against
# our own pagination and Qt's PDF writer, on every core and on two.
# Usage: bench/print_ratios.sh [BUILD_DIR]
set -e
build=${1:-build}
bench="$build/bench/editor/bench_editor_FramePrintBench"
[ -x "$bench" ] || { echo "no $bench: build with -DPERUKA_BUILD_BENCHMARKS=ON" >&2; exit 1; }
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
run() {
    label=$1
    shift
    echo "== $label"
    "$@" "$bench" --benchmark_format=json 2>/dev/null | python3 -c '
import json, sys
runs = {b["name"].split("/")[0]: b for b in json.load(sys.stdin)["benchmarks"]}
t = runs["Paginate1MB"]["real_time"]
window, peer = runs["PrintPdf_Window"]["real_time"], runs["PrintPdf_QtPeer"]["real_time"]
print("pagination of 1 MB (T):   %7.1f ms  (on every core: %.1f ms)" % (t, runs["Paginate1MB_Shared"]["real_time"]))
for suffix, label in (("", ""), ("_AfterEdit", ", after an edit")):
    first, caption = runs["CtrlPFirstSheet" + suffix], runs["CtrlPCaption" + suffix]
    print("Ctrl+P to first sheet%s:%s %7.1f ms  (%.1f ms after the idle start, paint begun at %.1f ms)  / T = %.2f, %.2f  (target 0.25)"
          % (label, " " * (4 - len(label)) if not label else "", first["real_time"], first["fromIdle_ms"], first["paintBegun_ms"],
             first["real_time"] / t, first["fromIdle_ms"] / t))
    print("Ctrl+P to final caption%s:%s %7.1f ms  (%.1f ms after the idle start)  / T = %.2f, %.2f  (target 1.5)"
          % (label, " " if not label else "", caption["real_time"], caption["fromIdle_ms"], caption["real_time"] / t, caption["fromIdle_ms"] / t))
print("print 1 MB to PDF:        %7.1f ms;  Qt PDF writer, same glyphs: %.1f ms" % (window, peer))
print("window / (T + Qt):        %7.2f  (target 1.5)" % (window / (t + peer)))
'
}
run "all cores ($(nproc))"
if command -v taskset >/dev/null; then
    run "two cores (taskset -c 0,1)" taskset -c 0,1
fi
