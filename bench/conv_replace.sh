#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# peruka-conv replace against sed, as whole processes on 16 MB of dense
# Japanese Shift-JIS text, each writing a new real file:
#
#   replace 、 by 。 (81 41 by 81 42, about 460,000 matches)
#       peruka-conv replace > file      vs  LC_ALL=C sed 's/、/。/g' > file
#       peruka-conv replace -o file     (written atomically: a file beside
#                                        it, fsync, rename) vs the same sed
#   (target: at least 3x sed's speed, on two cores as on all)
#
# and replace > file against `cat` writing the same bytes (its finished
# output) to a new file: the floor of any tool that writes that output.
# Each round runs ours, sed and cat in turn after one warm-up; the figures
# are the medians of the pairwise ratios, so that drifting machine speed
# hits all sides alike.
#
#   bench/conv_replace.sh [BUILD_DIR]   (default: build, as ./test.sh makes it;
#                                        RUNS=11 to change the rounds)
#   taskset -c 0,1 bench/conv_replace.sh [BUILD_DIR]    (on two cores)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
source "$top/bench/support/japanese_text.sh"
build=${1:-$top/build}
runs=${RUNS:-11}
conv="$build/peruka-conv"
[ -x "$conv" ] || { echo "missing $conv: run ./test.sh first" >&2; exit 1; }
for tool in sed perl cmp; do
  command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
size=$((16 * 1024 * 1024))

# Japanese-like Shift-JIS text: kanji and hiragana pairs, ASCII words,
# punctuation, CR LF line ends (the text of bench/conv_ratios.sh).
japanese_text "$size" "$work/japanese.txt"
comma=$(printf '\x81\x41')
period=$(printf '\x81\x42')

# wall_ns OUTPUT COMMAND...: the wall time of COMMAND writing the new file
# OUTPUT (the one of the round before is removed first, untimed).
wall_ns() {
  local out=$1 start end
  shift
  rm -f "$out"
  start=$(date +%s%N)
  "$@" >"$out"
  end=$(date +%s%N)
  echo $((end - start))
}
# The same for a command that names its output file itself.
wall_named_ns() {
  local out=$1 start end
  shift
  rm -f "$out"
  start=$(date +%s%N)
  "$@"
  end=$(date +%s%N)
  echo $((end - start))
}

median() {
  sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}
ms() {
  printf '%s\n' "$@" | median | awk '{ printf "%.1f", $1 / 1e6 }'
}
ratio() {
  awk -v x="$1" -v y="$2" 'BEGIN { printf "%.2f", x / y }'
}

ours=("$conv" replace -x 8141 8142 "$work/japanese.txt")
named=("$conv" replace -x 8141 8142 -o "$work/named" "$work/japanese.txt")
sed=(env LC_ALL=C sed "s/$comma/$period/g" "$work/japanese.txt")

# Warm-up, and the outputs agree.
"${ours[@]}" >"$work/ours"
"${named[@]}" 2>/dev/null
"${sed[@]}" >"$work/sed"
cmp "$work/ours" "$work/sed"
cmp "$work/named" "$work/sed"
cp "$work/ours" "$work/finished"
cat "$work/finished" >"$work/cat"

a=() n=() b=() c=() peer=() namedPeer=() floor=()
for ((i = 0; i < runs; i++)); do
  ta=$(wall_ns "$work/ours" "${ours[@]}")
  tn=$(wall_named_ns "$work/named" "${named[@]}" 2>/dev/null)
  tb=$(wall_ns "$work/sed" "${sed[@]}")
  tc=$(wall_ns "$work/cat" cat "$work/finished")
  a+=("$ta") n+=("$tn") b+=("$tb") c+=("$tc")
  peer+=("$(ratio "$tb" "$ta")")
  namedPeer+=("$(ratio "$tb" "$tn")")
  floor+=("$(ratio "$ta" "$tc")")
done
printf '16 MB of Japanese text, 、 to 。, median of %s rounds on %s processors\n' "$runs" "$(nproc)"
printf '%-34s %8s ms\n' "sed > file" "$(ms "${b[@]}")"
printf '%-34s %8s ms  sed/ours %6sx (>= 3x)\n' "peruka-conv replace > file" "$(ms "${a[@]}")" \
  "$(printf '%s\n' "${peer[@]}" | median)"
printf '%-34s %8s ms  sed/ours %6sx (>= 3x)\n' "peruka-conv replace -o file" "$(ms "${n[@]}")" \
  "$(printf '%s\n' "${namedPeer[@]}" | median)"
printf '%-34s %8s ms  ours/cat %6sx\n' "cat of the output > file" "$(ms "${c[@]}")" \
  "$(printf '%s\n' "${floor[@]}" | median)"
