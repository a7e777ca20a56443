#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the editor control benchmark and prints each measured job as a
# ratio to the bare QPlainTextEdit doing the same job in the same run.
# Usage: bench/platform/ratios.sh [BUILD_DIR]   (default: build)
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$top/build}
bin=$build/bench/platform/bench_platform_RichEditBench
[ -x "$bin" ] || { echo "no $bin: build with -DPERUKA_BUILD_BENCHMARKS=ON" >&2; exit 1; }
json=$(mktemp)
trap 'rm -f "$json"' EXIT
QT_QPA_PLATFORM=offscreen "$bin" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    --benchmark_format=json >"$json" 2>/dev/null
python3 - "$json" <<'PY'
import json, sys
runs = {b["run_name"]: b for b in json.load(open(sys.argv[1]))["benchmarks"] if b.get("aggregate_name") == "median"}
def ms(name):
    b = runs[name]
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
    return b["cpu_time"] * scale
rows = [
    ("set a 1.28 M character dump and know its line count", "BM_Control_SetTextAndLineCount_Dump", "BM_Bare_SetPlainText_Dump", 1.5),
    ("count the lines of four dumps, not shown", "BM_Control_CountFourDumps", "BM_Bare_SetPlainText_Dump", 0.5),
    ("count the lines of 256 KB Japanese text, not shown", "BM_Control_CountJapanese/iterations:20", "BM_Bare_FillAndLayOut_Japanese", 1.0),
    ("a typed key with the status queries", "BM_Control_KeyStrokeWithStatus_Dump", "BM_Bare_KeyStroke_Dump", 2.0),
]
for text, mine, bare, limit in rows:
    r = ms(mine) / ms(bare)
    print(f"{text:55s} {ms(mine):9.3f} ms / {ms(bare):9.3f} ms = {r:5.2f} (at most {limit}) {'ok' if r <= limit else 'OVER'}")
t = ms("BM_Control_TextAfterKey_Dump")
print(f"{'the text after one typed key (1.28 M characters)':55s} {t:9.3f} ms (at most 20 ms) {'ok' if t <= 20 else 'OVER'}")
PY
