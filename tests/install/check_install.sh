#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# check_install.sh BUILD SOURCE [PREFIX]
# Installs the build tree with `cmake --install` into a fresh DESTDIR (a
# folder with a space in its name) under PREFIX (the build's own prefix when
# absent), then checks the installed tree: every file in its place, the menu
# entry, the AppStream file and the manual pages valid, the programs running
# from there, and a second install putting back files that were changed.
# Writes nothing outside its temporary folder but cmake's install_manifest.txt
# in BUILD.
set -euo pipefail

build=$1
source=$2
prefix=${3:-}

tmp=$(mktemp -d "${TMPDIR:-/tmp}/peruka-install-XXXXXX")
trap 'rm -rf "$tmp"' EXIT
# The programs and validators see a home of their own.
export HOME="$tmp/home"
export XDG_CONFIG_HOME="$tmp/home/config" XDG_CACHE_HOME="$tmp/home/cache" XDG_DATA_HOME="$tmp/home/data"
export TMPDIR="$tmp/tmp"
unset PERUKA_HOME LC_ALL LC_MESSAGES LANG LANGUAGE
mkdir -p "$HOME" "$TMPDIR"

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

install_tree() {
    local log="$tmp/install.log"
    if [ -n "$prefix" ]; then
        DESTDIR="$dest" cmake --install "$build" --prefix "$prefix" >"$log" 2>&1 || { cat "$log" >&2; exit 1; }
    else
        DESTDIR="$dest" cmake --install "$build" >"$log" 2>&1 || { cat "$log" >&2; exit 1; }
    fi
}

if [ -z "$prefix" ]; then
    prefix_used=$(sed -n 's/^CMAKE_INSTALL_PREFIX:[A-Z]*=//p' "$build/CMakeCache.txt")
else
    prefix_used=$prefix
fi
dest="$tmp/dest dir"
root="$dest$prefix_used"
install_tree

# ---- every file in its place -------------------------------------------------
files=(
    bin/peruka
    bin/peruka-conv
    share/peruka/ReadmeP.txt
    share/peruka/ReadmeP.html
    share/icons/hicolor/scalable/apps/peruka.svg
    share/icons/hicolor/16x16/apps/peruka.png
    share/icons/hicolor/22x22/apps/peruka.png
    share/icons/hicolor/24x24/apps/peruka.png
    share/icons/hicolor/32x32/apps/peruka.png
    share/icons/hicolor/48x48/apps/peruka.png
    share/icons/hicolor/64x64/apps/peruka.png
    share/icons/hicolor/128x128/apps/peruka.png
    share/icons/hicolor/256x256/apps/peruka.png
    share/applications/org.peruka.Peruka.desktop
    share/metainfo/org.peruka.Peruka.metainfo.xml
    share/man/man1/peruka.1.gz
    share/man/man1/peruka-conv.1.gz
    share/man/ja/man1/peruka.1.gz
    share/man/ja/man1/peruka-conv.1.gz
    share/bash-completion/completions/peruka-conv
    share/doc/peruka/copyright
    share/doc/peruka/changelog.gz
)
for f in "${files[@]}"; do
    [ -f "$root/$f" ] || fail "missing $f"
done
# Nothing else: no test program, no build tool, no stray file.
expected=$(printf '%s\n' "${files[@]}" | sort)
found=$(cd "$root" && find . -type f | sed 's|^\./||' | sort)
[ "$found" = "$expected" ] || fail "installed files differ from the list:"$'\n'"$(diff <(echo "$expected") <(echo "$found"))"
for f in bin/peruka bin/peruka-conv; do
    [ -x "$root/$f" ] || fail "$f is not executable"
done
cmp -s "$root/share/peruka/ReadmeP.txt" "$source/resources/ReadmeP.txt" || fail "ReadmeP.txt differs from the source"
cmp -s "$root/share/icons/hicolor/scalable/apps/peruka.svg" "$source/resources/peruka.svg" || fail "peruka.svg differs from the source"
# The help page F1 opens: its encoding declared, the help's text in it with
# the characters HTML reserves escaped.
page="$root/share/peruka/ReadmeP.html"
grep -qiF '<meta charset="utf-8">' "$page" || fail "ReadmeP.html does not declare its encoding"
grep -qF "$(head -n 1 "$source/resources/ReadmeP.txt")" "$page" || fail "ReadmeP.html lacks the help's first line"
if sed -n '/<pre>/,/<\/pre>/p' "$page" | sed 's|</\?pre>||g' | grep -q '[<>]'; then fail "ReadmeP.html has an unescaped < or >"; fi

# ---- the licence -----------------------------------------------------------------
copyright="$root/share/doc/peruka/copyright"
grep -qxF 'License: GPL-3+' "$copyright" || fail "the copyright file does not give GPL-3+"
grep -qF '/usr/share/common-licenses/GPL-3' "$copyright" || fail "the copyright file does not point to the licence text"
grep -qi 'all rights reserved\|proprietary' "$copyright" && fail "the copyright file still reserves all rights"
cmp -s "$source/COPYING" /usr/share/common-licenses/GPL-3 || fail "COPYING is not the GPL-3 text"

# A PNG's width and height are the big-endian words at bytes 16 and 20.
png_size() {
    od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%dx%d", $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8 }'
}
for size in 16 22 24 32 48 64 128 256; do
    png="$root/share/icons/hicolor/${size}x${size}/apps/peruka.png"
    [ "$(head -c 8 "$png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "$size px icon is not a PNG"
    [ "$(png_size "$png")" = "${size}x${size}" ] || fail "$size px icon is $(png_size "$png")"
done

# ---- the menu entry ------------------------------------------------------------
desktop="$root/share/applications/org.peruka.Peruka.desktop"
if command -v desktop-file-validate >/dev/null; then
    # Hints are advice (two main categories are meant); errors and warnings fail.
    out=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $out"
    if grep -E ': (error|warning):' <<<"$out" >/dev/null; then fail "desktop-file-validate: $out"; fi
else
    fail "desktop-file-validate is not installed (desktop-file-utils)"
fi
# "--" before the files: a file directly under / (/Data.txt) is no switch.
# Plain text only: the handler of every unknown type (octet-stream) would
# be this editor for mail attachments and file managers alike.
for line in 'Type=Application' 'Name=Peruka' 'Name[ja]=ペルカ' 'Exec=peruka -- %F' 'Icon=peruka' \
            'Categories=Utility;TextEditor;Development;' 'MimeType=text/plain;' 'StartupNotify=true'; do
    grep -qxF "$line" "$desktop" || fail "peruka.desktop lacks '$line'"
done
for key in GenericName Comment 'Comment\[ja\]'; do
    grep -qE "^$key=." "$desktop" || fail "peruka.desktop lacks $key"
done

# ---- the AppStream file --------------------------------------------------------
metainfo="$root/share/metainfo/org.peruka.Peruka.metainfo.xml"
if command -v appstreamcli >/dev/null; then
    out=$(appstreamcli validate --no-net "$metainfo" 2>&1) || fail "appstreamcli validate: $out"
else
    echo "note: appstreamcli is not installed; the AppStream file is not validated" >&2
fi
grep -qF '<launchable type="desktop-id">org.peruka.Peruka.desktop</launchable>' "$metainfo" || fail "the AppStream file does not launch org.peruka.Peruka.desktop"
grep -qF '<project_license>GPL-3.0-or-later</project_license>' "$metainfo" || fail "the AppStream file does not give GPL-3.0-or-later"
grep -qF 'application/octet-stream' "$metainfo" && fail "the AppStream file claims application/octet-stream"
grep -q '@[A-Z_]*@' "$metainfo" && fail "the AppStream file has an unset @VARIABLE@"

# ---- the manual pages ----------------------------------------------------------
if command -v man >/dev/null; then
    for page in man1/peruka.1.gz man1/peruka-conv.1.gz ja/man1/peruka.1.gz ja/man1/peruka-conv.1.gz; do
        file="$root/share/man/$page"
        # Japanese pages need a UTF-8 terminal; C.UTF-8 is on every Debian.
        warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$file" 2>&1 >/dev/null) || fail "man -l $page failed"
        [ -z "$warnings" ] || fail "man $page warns:"$'\n'"$warnings"
        text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$file" 2>/dev/null)
        name=$(basename "$page" .1.gz)
        grep -qE "^ +$name +- " <<<"$text" || fail "man $page has no NAME line for $name"
        zcat "$file" | grep -q '@[A-Z_]*@' && fail "man $page has an unset @VARIABLE@"
    done
else
    fail "man is not installed (man-db)"
fi

# ---- the programs, run from the installed tree -----------------------------------
conv="$root/bin/peruka-conv"
peruka="$root/bin/peruka"
printf 'ab\001\r\ncd' >"$tmp/sample.bin"
printf 'ab~01~\r\ncd' >"$tmp/sample.txt"
"$conv" render text "$tmp/sample.bin" | cmp -s - "$tmp/sample.txt" || fail "installed peruka-conv render text gives the wrong bytes"
"$conv" parse text "$tmp/sample.txt" | cmp -s - "$tmp/sample.bin" || fail "installed peruka-conv parse text gives the wrong bytes"
[ "$("$conv" divide "$tmp/sample.bin")" = "0 0 7" ] || fail "installed peruka-conv divide"

# One version text everywhere: the AppStream release, both programs, the
# manual pages; the project's version, or it followed by +git for a build
# between releases.
version=$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "$metainfo")
project=$(sed -n 's/^project(Peruka VERSION \([0-9.]*\).*/\1/p' "$source/CMakeLists.txt")
case $version in
    "$project" | "$project+git"[0-9]*.[0-9]*.[0-9a-f]*) ;;
    *) fail "the version '$version' is neither $project nor $project+git<date>.<time>.<hash>" ;;
esac
[ "$("$conv" --version | head -n 1)" = "peruka-conv (Peruka) $version" ] || fail "peruka-conv --version is not $version"
[ "$(LANG=C "$peruka" --version | head -n 1)" = "Peruka version $version" ] || fail "peruka --version is not $version"
zcat "$root/share/man/man1/peruka.1.gz" | grep -qF "\"Peruka $version\"" || fail "man peruka does not give $version"
# The C++ runtime is the system's shared one (its security fixes reach both).
if command -v readelf >/dev/null; then
    for program in "$conv" "$peruka"; do
        readelf -d "$program" | grep -q 'NEEDED.*libstdc++' || fail "$(basename "$program") links libstdc++ statically"
    done
fi
# --help and --version: English unless the messages locale starts with "ja";
# LC_ALL, then LC_MESSAGES, then LANG decide.
check_language() { # program, expected first word of --help, env...
    local program=$1 word=$2
    shift 2
    local first
    first=$(env "$@" "$program" --help | head -n 1)
    case $first in
        "$word"*) ;;
        *) fail "$(basename "$program") --help with $* starts '$first', not '$word'" ;;
    esac
}
for program in "$conv" "$peruka"; do
    check_language "$program" usage:
    check_language "$program" usage: LANG=C.UTF-8
    check_language "$program" 使い方: LANG=ja_JP.UTF-8
    check_language "$program" 使い方: LC_MESSAGES=ja_JP.UTF-8 LANG=C
    check_language "$program" usage: LC_ALL=C LANG=ja_JP.UTF-8
    check_language "$program" 使い方: LC_ALL=ja_JP.eucJP LANG=C
    check_language "$program" usage: LC_ALL= LC_MESSAGES= LANG=jv_ID.UTF-8
    for env in LANG=C LANG=ja_JP.UTF-8; do
        out=$(env "$env" "$program" --version)
        grep -qF "$version" <<<"$out" || fail "$(basename "$program") --version with $env gives '$out'"
    done
done

# ---- bash completion -------------------------------------------------------------
completion="$root/share/bash-completion/completions/peruka-conv"
complete_words() { # the words typed so far; prints the offers, one a line
    bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _peruka_conv; printf "%s\n" "${COMPREPLY[@]}"' \
        complete "$completion" peruka-conv "$@"
}
check_completion() { # expected offers (space-separated), then the words
    local expected=$1
    shift
    local got
    got=$(cd "$tmp/names" && complete_words "$@" | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//')
    [ "$got" = "$expected" ] || fail "completing '$*' offers '$got', not '$expected'"
}
mkdir -p "$tmp/names" && : >"$tmp/names/a file.bin" && : >"$tmp/names/-n"
check_completion "--help --version divide find help parse render replace" ""
check_completion "parse" "pa"
check_completion "binary crystal dump text" render ""
check_completion "dump text" parse ""
check_completion "--help -b -c -n -s" render dump -
check_completion "--help --literal" parse text -
check_completion "--help --lenient" parse dump -
check_completion "--help -n -s" divide -
check_completion "--help -i -x" find -
check_completion "--count --help -c -i -o -x" replace -
check_completion "" render dump -n ""
check_completion "a file.bin" divide "a"
check_completion "-n" divide -- -

if [ "$failures" -ne 0 ]; then
    echo "$failures failures in the tree installed under $prefix_used" >&2
    exit 1
fi

# ---- a second install puts back what was changed ---------------------------------
printf 'changed\n' >"$root/share/peruka/ReadmeP.txt"
printf 'changed\n' >"$root/bin/peruka-conv"
rm "$root/share/man/man1/peruka.1.gz"
install_tree
cmp -s "$root/share/peruka/ReadmeP.txt" "$source/resources/ReadmeP.txt" || fail "a second install keeps a changed ReadmeP.txt"
"$conv" --version >/dev/null 2>&1 || fail "a second install keeps a changed peruka-conv"
[ -f "$root/share/man/man1/peruka.1.gz" ] || fail "a second install does not put back a removed manual page"

[ "$failures" -eq 0 ] || exit 1
echo "installed tree under $prefix_used checked"
