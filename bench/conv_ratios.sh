#!/usr/bin/env bash
# peruka-conv against the usual tools, as whole processes on 16 MB inputs:
#
#   render dump            vs  xxd            (target: at least 10x faster)
#   parse dump             vs  xxd -r         (target: at least 10x)
#   render text of binary  vs  xxd -p         (target: at least 5x)
#   render crystal of text vs  strings        (target: at least 2x)
#
# Each pair runs in turn, A B A B ..., after one warm-up of each; the figure
# is the median of the pairwise ratios (the other tool's wall time over
# ours), so that drifting machine speed hits both sides alike. Output goes to
# a real file, as a user's would (a tool may stop early on /dev/null).
#
#   bench/conv_ratios.sh [BUILD_DIR]    (default: build, as ./test.sh makes it;
#                                        RUNS=11 to change the pairs)
#   taskset -c 0,1 bench/conv_ratios.sh [BUILD_DIR]    (on two cores)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
runs=${RUNS:-11}
conv="$build/peruka-conv"
[ -x "$conv" ] || { echo "missing $conv: run ./test.sh first" >&2; exit 1; }
for tool in xxd strings perl; do
  command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
size=$((16 * 1024 * 1024))

# Random binary data, and Japanese-like Shift-JIS text: kanji and hiragana
# pairs, ASCII words, punctuation, CR LF line ends.
head -c "$size" /dev/urandom >"$work/random.bin"
perl -e '
  srand(7);
  my ($size, $out) = @ARGV;
  open(my $fh, ">:raw", $out) or die "$out: $!";
  my $text = "";
  while (length($text) < $size) {
    my $r = int(rand(100));
    if ($r < 55)    { $text .= chr(0x88 + int(rand(0x18))) . chr(0x40 + int(rand(0x3F))); }
    elsif ($r < 75) { $text .= "\x82" . chr(0x9F + int(rand(0x53))); }
    elsif ($r < 92) { $text .= chr(0x61 + int(rand(26))); }
    elsif ($r < 97) { $text .= "\x81\x41"; }
    else            { $text .= "\r\n"; }
  }
  print $fh substr($text, 0, $size);
' "$size" "$work/japanese.txt"
"$conv" render dump "$work/random.bin" >"$work/random.dump"
xxd "$work/random.bin" >"$work/random.xxd"

wall_ns() {
  local start end
  start=$(date +%s%N)
  "$@" >"$work/out"
  end=$(date +%s%N)
  echo $((end - start))
}

# compare NAME TARGET -- OURS... -- THEIRS...
compare() {
  local name=$1 target=$2
  shift 3
  local ours=() theirs=()
  while [ "$1" != "--" ]; do ours+=("$1"); shift; done
  shift
  theirs=("$@")
  "${ours[@]}" >"$work/out"
  "${theirs[@]}" >"$work/out"
  local ratios=() a=() b=() i ta tb
  for ((i = 0; i < runs; i++)); do
    ta=$(wall_ns "${ours[@]}")
    tb=$(wall_ns "${theirs[@]}")
    a+=("$ta")
    b+=("$tb")
    ratios+=("$(awk -v x="$tb" -v y="$ta" 'BEGIN { printf "%.2f", x / y }')")
  done
  local median_ratio median_a median_b
  median_ratio=$(printf '%s\n' "${ratios[@]}" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
  median_a=$(printf '%s\n' "${a[@]}" | sort -n | awk '{ v[NR] = $1 } END { printf "%.1f", v[int((NR + 1) / 2)] / 1e6 }')
  median_b=$(printf '%s\n' "${b[@]}" | sort -n | awk '{ v[NR] = $1 } END { printf "%.1f", v[int((NR + 1) / 2)] / 1e6 }')
  printf '%-42s %8s ms %8s ms %7sx  (target %sx)\n' "$name" "$median_a" "$median_b" "$median_ratio" "$target"
}

printf '%-42s %11s %11s %8s\n' "16 MB, median of $runs pairs" "peruka-conv" "other" "ratio"
compare "render dump             vs xxd" 10 -- "$conv" render dump "$work/random.bin" -- xxd "$work/random.bin"
compare "parse dump              vs xxd -r" 10 -- "$conv" parse dump "$work/random.dump" -- xxd -r "$work/random.xxd"
compare "render text (binary)    vs xxd -p" 5 -- "$conv" render text "$work/random.bin" -- xxd -p "$work/random.bin"
compare "render crystal (text)   vs strings" 2 -- "$conv" render crystal "$work/japanese.txt" -- strings "$work/japanese.txt"
