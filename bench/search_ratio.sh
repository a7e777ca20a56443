#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The search benchmark as whole processes: Peruka's search against
# `grep -c -F` on the same 16 MB of random Japanese Shift-JIS text, for a
# 4-byte and a 16-byte pattern. Prints the median wall time of each and the
# speed ratio (grep's time / ours; 1.0 is as fast as grep, the target is at
# least 0.5).
#
#   bench/search_ratio.sh [BUILD_DIR]    (default: build; RUNS=15 to change the runs)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
runs=${RUNS:-15}
tool="$build/bench/toolbox/bench_toolbox_SearchCount"
[ -x "$tool" ] || { echo "missing $tool: build with -DPERUKA_BUILD_BENCHMARKS=ON" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
data="$work/sjis.txt"
"$tool" --make-data "$data" 16

# Median wall time in microseconds of running "$@" $runs times (one warm-up).
# Output goes to a file, not /dev/null: grep notices /dev/null and stops at
# the first match.
median_us() {
  local times=() i start end
  "$@" >"$work/out"
  for ((i = 0; i < runs; i++)); do
    start=$(date +%s%N)
    "$@" >"$work/out"
    end=$(date +%s%N)
    times+=($(((end - start) / 1000)))
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p"
}

printf '%-8s %10s %10s %8s %8s\n' pattern peruka_us grep_us matches ratio
for len in 4 16; do
  pattern=$(cat "$data.p$len")
  ours=$("$tool" "$pattern" "$data")
  theirs=$(LC_ALL=C grep -c -F -e "$pattern" "$data" || true)
  t_ours=$(median_us "$tool" "$pattern" "$data")
  t_grep=$(LC_ALL=C median_us grep -c -F -e "$pattern" "$data")
  ratio=$(awk -v a="$t_grep" -v b="$t_ours" 'BEGIN { printf "%.2f", a / b }')
  printf '%-8s %10s %10s %8s %8s\n' "${len}-byte" "$t_ours" "$t_grep" "$ours/$theirs" "$ratio"
done
