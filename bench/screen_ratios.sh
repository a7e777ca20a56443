#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Opening a file until its first screen stays, as whole processes on a real
# X screen, the way a user waits: bench_screen_poller starts the program on
# an Xvfb of this script's own (no window manager) and times it from the
# fork until the screen shows what it keeps showing.
#
#   the window on 1 KB of random binary in dump mode      the baseline
#   1 MB (1,048,576 bytes, one block) of random binary, dump mode
#   1 MB + 1 (four blocks) of random binary, dump mode
#   1 MB and 1 MB + 1 of dense Japanese Shift-JIS text, text mode
#   1 MB and 1 MB + 1 of ASCII text, text mode
#                   each over the baseline              (target: at most 1.5)
#   1 MB of random binary, the window over Okteta       (target: at most 1)
#
# Every run is a fresh process with a fresh HOME (settings, caches and
# recent files never carry over) and the system's fontconfig cache, so every
# run is a cold start as far as glyph caches go. Opening again in the same
# process (warm) is measured in process by bench_editor_FrameBench.
#
# Each job runs A B A B ... against the baseline (or the window against
# Okteta), RUNS pairs; the figures are the medians of the times and of the
# pairwise ratios, so that drifting machine speed hits both sides alike.
# Everything runs once on every core and once with the programs pinned to
# two (taskset -c 0,1); the X server and the poller then keep to the other
# cores, so that grabbing the screen every millisecond takes nothing from
# the two the program has.
#
#   bench/screen_ratios.sh [--with-okteta] [BUILD_DIR]
#       BUILD_DIR    default build, as ./test.sh makes it
#       RUNS=7       pairs per job
#       SETTLE=1500  ms the screen must keep still (a blinking caret allowed)
#       OKTETA=1     the same as --with-okteta: install Okteta with apt-get
#                    when it is missing (an installed Okteta is always run)
#       SHOTS=DIR    keep the screen as the poller saw it at the reported
#                    moment, of the first run of every job, as DIR/*.ppm
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
with_okteta=${OKTETA:-0}
build=
for arg in "$@"; do
  case $arg in
    --with-okteta) with_okteta=1 ;;
    -*) echo "usage: bench/screen_ratios.sh [--with-okteta] [BUILD_DIR]" >&2; exit 2 ;;
    *) build=$arg ;;
  esac
done
build=${build:-$top/build}
build=$(cd "$build" && pwd)
runs=${RUNS:-7}
settle=${SETTLE:-1500}
peruka="$build/peruka"
poller="$build/bench/screen/bench_screen_poller"
[ -x "$peruka" ] || { echo "missing $peruka: run ./test.sh first" >&2; exit 1; }
[ -x "$poller" ] || { echo "missing $poller: build with -DPERUKA_BUILD_BENCHMARKS=ON and libx11-dev" >&2; exit 1; }
for tool in Xvfb perl taskset; do
  command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 1; }
done

if ! command -v okteta >/dev/null && [ "$with_okteta" = 1 ]; then
  echo "installing okteta (apt-get, --no-install-recommends)" >&2
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends okteta >/dev/null \
    || { DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get update -q >/dev/null \
         && DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends okteta >/dev/null; }
fi
okteta=$(command -v okteta || true)

work=$(mktemp -d)
xvfb_pid=
bus_pid=
cleanup() {
  [ -n "$bus_pid" ] && kill "$bus_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The inputs, the same bytes from run to run.
mb=1048576
perl -e '
  srand(7);
  my ($out, $size) = @ARGV;
  open(my $fh, ">:raw", $out) or die "$out: $!";
  print $fh pack("C*", map { int(rand(256)) } 1 .. $size);
' "$work/random-1k.bin" 1024
random_file() {
  perl -e '
    srand(11);
    my ($out, $size) = @ARGV;
    open(my $fh, ">:raw", $out) or die "$out: $!";
    print $fh pack("C*", map { int(rand(256)) } 1 .. $size);
  ' "$1" "$2"
}
# Dense Japanese: kanji (from the rows that are fully assigned) and hiragana
# with some ASCII letters, punctuation and CR LF line breaks; padded to the size with letters so that
# no character is cut in two.
japanese_file() {
  perl -e '
    srand(7);
    my ($out, $size) = @ARGV;
    open(my $fh, ">:raw", $out) or die "$out: $!";
    my $text = "";
    while (length($text) < $size - 1) {
      my $r = int(rand(100));
      if ($r < 55)    { my $lead = 0x89 + int(rand(0x16)); $lead++ if $lead >= 0x98;
                        $text .= chr($lead) . chr(0x40 + int(rand(0x3F))); }
      elsif ($r < 75) { $text .= "\x82" . chr(0x9F + int(rand(0x53))); }
      elsif ($r < 92) { $text .= chr(0x61 + int(rand(26))); }
      elsif ($r < 97) { $text .= "\x81\x41"; }
      else            { $text .= "\r\n"; }
    }
    $text .= "a" while length($text) < $size;
    print $fh $text;
  ' "$1" "$2"
}
# ASCII prose: words of 1 to 10 letters, lines of 40 to 100 characters,
# CR LF line breaks; the last line padded to the size.
ascii_file() {
  perl -e '
    srand(7);
    my ($out, $size) = @ARGV;
    open(my $fh, ">:raw", $out) or die "$out: $!";
    my $text = "";
    while (length($text) < $size) {
      my $line = "";
      my $width = 40 + int(rand(61));
      while (length($line) < $width) {
        $line .= " " if length($line);
        $line .= join("", map { chr(0x61 + int(rand(26))) } 1 .. 1 + int(rand(10)));
      }
      $text .= ucfirst($line) . ".\r\n";
    }
    print $fh substr($text, 0, $size);
  ' "$1" "$2"
}
random_file "$work/random-1m.bin" "$mb"
random_file "$work/random-1m1.bin" $((mb + 1))
japanese_file "$work/japanese-1m.txt" "$mb"
japanese_file "$work/japanese-1m1.txt" $((mb + 1))
ascii_file "$work/ascii-1m.txt" "$mb"
ascii_file "$work/ascii-1m1.txt" $((mb + 1))

# An X server of our own, on whatever display is free, and a session bus
# for it, as a desktop has (the user's own bus is never touched).
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || { cat "$work/xvfb.log" >&2; exit 1; }
  sleep 0.1
done
[ -s "$work/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n 1 "$work/display")"
unset DBUS_SESSION_BUS_ADDRESS QT_QPA_PLATFORM WAYLAND_DISPLAY XAUTHORITY
export QT_QPA_PLATFORM=xcb
if command -v dbus-daemon >/dev/null; then
  dbus-daemon --session --fork --print-address=4 --print-pid=5 4>"$work/bus" 5>"$work/bus.pid"
  bus_pid=$(cat "$work/bus.pid")
  export DBUS_SESSION_BUS_ADDRESS=$(cat "$work/bus")
fi
export PERUKA_SHARED_FIND="screen_bench_$$"

# The cores besides 0 and 1, for the X server and the poller in the
# two-core pass (empty on a machine of two).
other_cores=$(perl -e '
  my @cpus;
  for (split /,/, $ARGV[0]) { my ($a, $b) = split /-/; push @cpus, $a .. ($b // $a); }
  print join(",", grep { $_ > 1 } @cpus);
' "$(awk '/^Cpus_allowed_list/ { print $2 }' /proc/self/status)")

pin=() # the program's cores
observer=() # the poller's cores
pass=all
shots=${SHOTS:-}
[ -z "$shots" ] || mkdir -p "$shots"

# One run of the poller; prints the time in ms, or the error to stderr and
# returns 1. A fresh HOME with its own XDG folders each time. With SHOT set
# (a file name), the screen at the reported moment is saved there.
screen_ms() {
  local shot=()
  [ -z "${SHOT:-}" ] || shot=(--shot "$SHOT")
  local home
  home=$(mktemp -d "$work/home.XXXXXX")
  mkdir -p "$home/.config" "$home/.cache" "$home/.local/share" "$home/runtime"
  chmod 700 "$home/runtime"
  local line
  line=$(HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache" \
    XDG_DATA_HOME="$home/.local/share" XDG_RUNTIME_DIR="$home/runtime" \
    "${observer[@]}" "$poller" --settle "$settle" "${shot[@]}" -- "${pin[@]}" "$@" 2>>"$work/stderr" || true)
  rm -rf "$home"
  case $line in
    "screen ms="*) line=${line#screen ms=}; echo "${line%% *}" ;;
    *) echo "  ${line:-no answer from the poller} ($*)" >&2; return 1 ;;
  esac
}

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)] }'; }

# pair NAME GOAL -- A... -- B...: RUNS pairs of A then B; prints B's median,
# A's median and the median of B / A.
pair() {
  local name=$1 goal=$2
  shift 3
  local a=() b=()
  while [ "$1" != "--" ]; do a+=("$1"); shift; done
  shift
  b=("$@")
  local ta=() tb=() ratios=() i x y shot=
  for ((i = 0; i < runs; i++)); do
    [ -z "$shots" ] || [ "$i" -ne 0 ] || shot="$shots/$pass-$(echo "$name" | tr -c 'A-Za-z0-9\n' '-')"
    x=$(SHOT=${shot:+$shot-a.ppm} screen_ms "${a[@]}") || { printf '%-40s %s\n' "$name" "error"; return 0; }
    y=$(SHOT=${shot:+$shot-b.ppm} screen_ms "${b[@]}") || { printf '%-40s %s\n' "$name" "error"; return 0; }
    shot=
    ta+=("$x")
    tb+=("$y")
    ratios+=("$(awk -v x="$x" -v y="$y" 'BEGIN { printf "%.3f", y / x }')")
  done
  local ma mb mr verdict
  ma=$(printf '%s\n' "${ta[@]}" | median)
  mb=$(printf '%s\n' "${tb[@]}" | median)
  mr=$(printf '%s\n' "${ratios[@]}" | median)
  verdict=$(awk -v r="$mr" -v g="$goal" 'BEGIN { print (r <= g) ? "ok" : "OVER" }')
  printf '%-40s %9.1f %9.1f %7.2f  at most %-4s %s\n' "$name" "$mb" "$ma" "$mr" "$goal" "$verdict"
}

run_all() {
  local base=("$peruka" -D "$work/random-1k.bin")
  # Untimed first runs: the programs and their libraries in the page cache,
  # as for a user who has started them before.
  screen_ms "${base[@]}" >/dev/null || true
  [ -z "$okteta" ] || screen_ms "$okteta" "$work/random-1k.bin" >/dev/null || true
  printf '%-40s %9s %9s %7s  %s\n' "job (median of $runs pairs)" "ms" "base ms" "ratio" "goal"
  pair "1 MB random, dump (one block)" 1.5 -- "${base[@]}" -- "$peruka" -D "$work/random-1m.bin"
  pair "1 MB + 1 random, dump (four blocks)" 1.5 -- "${base[@]}" -- "$peruka" -D "$work/random-1m1.bin"
  pair "1 MB Japanese, text (one block)" 1.5 -- "${base[@]}" -- "$peruka" -T "$work/japanese-1m.txt"
  pair "1 MB + 1 Japanese, text (four blocks)" 1.5 -- "${base[@]}" -- "$peruka" -T "$work/japanese-1m1.txt"
  pair "1 MB ASCII, text (one block)" 1.5 -- "${base[@]}" -- "$peruka" -T "$work/ascii-1m.txt"
  pair "1 MB + 1 ASCII, text (four blocks)" 1.5 -- "${base[@]}" -- "$peruka" -T "$work/ascii-1m1.txt"
  if [ -n "$okteta" ]; then
    printf '%-40s %9s %9s %7s  %s\n' "peer (median of $runs pairs)" "peruka ms" "Okteta ms" "ratio" "goal"
    pair "1 MB random: dump vs Okteta" 1 -- "$okteta" "$work/random-1m.bin" -- "$peruka" -D "$work/random-1m.bin"
  else
    echo "Okteta is not installed: the peer is skipped (--with-okteta or OKTETA=1 installs it)"
  fi
}

echo "screen poller on $DISPLAY (1280x1024, no window manager), settle $settle ms; ms: fork to the first screen"
echo "== all cores ($(nproc))"
run_all
echo "== two cores (taskset -c 0,1${other_cores:+; X server and poller on $other_cores})"
pin=(taskset -c 0,1)
pass=two
if [ -n "$other_cores" ]; then
  observer=(taskset -c "$other_cores")
  taskset -p -c "$other_cores" "$xvfb_pid" >/dev/null
fi
run_all
