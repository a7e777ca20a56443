#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# peruka-conv against the usual tools, as whole processes on 16 MB inputs:
#
#   render dump            vs  xxd            (target: at least 10x faster)
#   parse dump             vs  xxd -r         (target: at least 10x)
#   render text of binary  vs  xxd -p         (target: at least 5x)
#   render crystal of text vs  strings        (target: at least 2x)
#   find, every offset     vs  grep -a -F -b -o, C locale (target: at least 1x)
#
# and each job against `cat` writing the bytes the job writes (its finished
# output, copied aside after the warm-up) to the same file: the floor of
# any tool that writes that output (target: at most 2x cat's time). find
# writes a fraction of what it reads: its last line puts it against `cat`
# copying its input to a new file instead, the floor of reading the input
# (and writing it, which costs about as much again: an upper bound).
#
# Each round runs ours, the other tool and cat in turn, A B C A B C ...,
# after one warm-up of each; the figures are the medians of the pairwise
# ratios (the other tool's wall time over ours, ours over cat's), so that
# drifting machine speed hits all sides alike. Output goes to a real file,
# as a user's would (a tool may stop early on /dev/null): a new one for
# each run of each tool.
#
#   bench/conv_ratios.sh [BUILD_DIR]    (default: build, as ./test.sh makes it;
#                                        RUNS=11 to change the rounds)
#   taskset -c 0,1 bench/conv_ratios.sh [BUILD_DIR]    (on two cores)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
source "$top/bench/support/japanese_text.sh"
build=${1:-$top/build}
runs=${RUNS:-11}
conv="$build/peruka-conv"
[ -x "$conv" ] || { echo "missing $conv: run ./test.sh first" >&2; exit 1; }
for tool in xxd strings grep perl; do
  command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
size=$((16 * 1024 * 1024))

# Random binary data, and Japanese-like Shift-JIS text: kanji and hiragana
# pairs, ASCII words, punctuation, CR LF line ends.
head -c "$size" /dev/urandom >"$work/random.bin"
japanese_text "$size" "$work/japanese.txt"
"$conv" render dump "$work/random.bin" >"$work/random.dump"
xxd "$work/random.bin" >"$work/random.xxd"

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

median() {
  sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

# compare NAME TARGET -- OURS... -- THEIRS...
compare() {
  local name=$1 target=$2
  shift 3
  local ours=() theirs=()
  while [ "$1" != "--" ]; do ours+=("$1"); shift; done
  shift
  theirs=("$@")
  # Each writes a new file of its own, as a user converting into a new file
  # would: replacing another tool's output would make one pay for
  # truncating more than the other.
  "${ours[@]}" >"$work/ours" || [ $? -eq 1 ]
  cp "${floor_of:-$work/ours}" "$work/finished"
  "${theirs[@]}" >"$work/theirs"
  cat "$work/finished" >"$work/cat"
  local peer=() floor=() a=() b=() c=() i ta tb tc
  for ((i = 0; i < runs; i++)); do
    ta=$(wall_ns "$work/ours" "${ours[@]}")
    tb=$(wall_ns "$work/theirs" "${theirs[@]}")
    tc=$(wall_ns "$work/cat" cat "$work/finished")
    a+=("$ta")
    b+=("$tb")
    c+=("$tc")
    peer+=("$(awk -v x="$tb" -v y="$ta" 'BEGIN { printf "%.2f", x / y }')")
    floor+=("$(awk -v x="$ta" -v y="$tc" 'BEGIN { printf "%.2f", x / y }')")
  done
  local ms=() v
  for v in a b c; do
    local -n times=$v
    ms+=("$(printf '%s\n' "${times[@]}" | median | awk '{ printf "%.1f", $1 / 1e6 }')")
  done
  printf '%-30s %7s ms %7s ms %6sx (>= %2sx) %7s ms %6sx (<= 2x)\n' "$name" "${ms[0]}" "${ms[1]}" \
    "$(printf '%s\n' "${peer[@]}" | median)" "$target" "${ms[2]}" "$(printf '%s\n' "${floor[@]}" | median)"
}

# A pattern of two bytes that is one of the commonest characters of the
# text ("\x81\x41"), so that the offsets printed are many (about 460,000).
comma=$(printf '\x81\x41')

printf '%-30s %10s %10s %14s %10s %15s\n' "16 MB, median of $runs rounds" "peruka-conv" "other" \
  "other/ours" "cat" "ours/cat"
compare "render dump    vs xxd" 10 -- "$conv" render dump "$work/random.bin" -- xxd "$work/random.bin"
compare "parse dump     vs xxd -r" 10 -- "$conv" parse dump "$work/random.dump" -- xxd -r "$work/random.xxd"
compare "render text    vs xxd -p" 5 -- "$conv" render text "$work/random.bin" -- xxd -p "$work/random.bin"
compare "render crystal vs strings" 2 -- "$conv" render crystal "$work/japanese.txt" -- strings "$work/japanese.txt"
compare "find 81 41     vs grep -b -o" 1 -- "$conv" find -x 8141 "$work/japanese.txt" \
  -- env LC_ALL=C grep -a -F -b -o -e "$comma" "$work/japanese.txt"
floor_of="$work/japanese.txt" compare "find, cat of its input instead" 1 -- "$conv" find -x 8141 "$work/japanese.txt" \
  -- env LC_ALL=C grep -a -F -b -o -e "$comma" "$work/japanese.txt"
