#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# peruka-conv rendering one long run of a lead byte (0x81 repeated), whose
# parity decides every byte after it, in each mode, at 16, 64 and 128 MB:
# the wall time of each (median of RUNS, default 5, after one warm-up) and
# its growth from 16 to 128 MB, which is 8x for a rendering that takes time
# in proportion to its input (target: at most 10x; a rendering that counts
# the run back from each of its pieces grows by some 50x). Output goes to a
# new file each run, as a user's would.
#
#   bench/conv_lead_runs.sh [BUILD_DIR]    (default: build, as ./test.sh makes it)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
runs=${RUNS:-5}
conv="$build/peruka-conv"
[ -x "$conv" ] || { echo "missing $conv: run ./test.sh first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sizes=(16 64 128)
for mb in "${sizes[@]}"; do
  head -c $((mb * 1024 * 1024)) /dev/zero | tr '\0' '\201' >"$work/leads$mb.bin"
done

# Median wall time in seconds of `runs` runs of: peruka-conv render MODE FILE.
median() {
  local mode=$1 file=$2 times=() i start end
  "$conv" render "$mode" "$file" >"$work/out"
  for ((i = 0; i < runs; i++)); do
    rm -f "$work/out"
    start=$(date +%s.%N)
    "$conv" render "$mode" "$file" >"$work/out"
    end=$(date +%s.%N)
    times+=("$(echo "$end - $start" | bc -l)")
  done
  printf '%s\n' "${times[@]}" | sort -g | sed -n "$(((runs + 1) / 2))p"
}

printf '%-8s %10s %10s %10s %8s\n' mode 16MB 64MB 128MB growth
for mode in text crystal dump binary; do
  t=()
  for mb in "${sizes[@]}"; do
    t+=("$(median "$mode" "$work/leads$mb.bin")")
  done
  growth=$(echo "${t[2]} / ${t[0]}" | bc -l)
  printf '%-8s %9.3fs %9.3fs %9.3fs %7.1fx\n' "$mode" "${t[0]}" "${t[1]}" "${t[2]}" "$growth"
done
