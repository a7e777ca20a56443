#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the long-line benchmark and prints, for each operation, shape and
# wrap setting, the time on one line of 1 MB over the time on the same
# bytes broken every 80 characters; then the same pinned to two cores.
# Usage: bench/platform/long-ratios.sh [BUILD_DIR]   (default: build)
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$top/build}
bin=$build/bench/platform/bench_platform_LongLineBench
[ -x "$bin" ] || { echo "no $bin: build with -DPERUKA_BUILD_BENCHMARKS=ON" >&2; exit 1; }
json=$(mktemp)
trap 'rm -f "$json"' EXIT
run() {
    QT_QPA_PLATFORM=offscreen "$@" "$bin" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
        --benchmark_format=json >"$json" 2>/dev/null
    python3 - "$json" <<'PY'
import json, sys
runs = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("aggregate_name") != "median":
        continue
    op, shape, one, wrap = b["run_name"].split("/")[:4]
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
    runs[(op, shape, one, wrap)] = b["real_time"] * scale
names = {"0": "letters", "1": "NUL as text", "2": "NUL as binary"}
worst = 0
for (op, shape, one, wrap), t in sorted(runs.items()):
    if one != "1":
        continue
    base = runs[(op, shape, "0", wrap)]
    r = t / base
    worst = max(worst, r)
    label = f"{op[3:]:14s} {names[shape]:14s} {'wrap' if wrap == '1' else 'no wrap':8s}"
    print(f"{label} {t:9.3f} ms / {base:9.3f} ms = {r:5.2f} (at most 1.5) {'ok' if r <= 1.5 else 'OVER'}")
print(f"worst ratio {worst:.2f}")
PY
}
echo "== all cores"
run
if command -v taskset >/dev/null; then
    echo "== two cores (taskset -c 0,1)"
    run taskset -c 0,1
fi
