#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package from scratch and checks it with lintian:
#   scripts/package.sh [CMAKE-OPTION...]     e.g. -DPERUKA_MAINTAINER="Name <address>"
# The package is build-deb/peruka_<version>_<arch>.deb. The build uses
# Debian's compiler and linker flags (dpkg-buildflags, with all hardening),
# and the time of the last commit for every date in the package.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$top/scripts/setup.sh"
# Beyond the build: dpkg-shlibdeps (dpkg-dev) for the library dependencies,
# file for CPack, lintian for the check.
PERUKA_PACKAGES+=(dpkg-dev file lintian)
peruka_install_packages

build="$top/build-deb"
if [ -z "${SOURCE_DATE_EPOCH:-}" ] && git -C "$top" rev-parse --git-dir >/dev/null 2>&1; then
    SOURCE_DATE_EPOCH=$(git -C "$top" log -1 --format=%ct)
    export SOURCE_DATE_EPOCH
fi
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CPPFLAGS=$(dpkg-buildflags --get CPPFLAGS)
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $CPPFLAGS"
LDFLAGS=$(dpkg-buildflags --get LDFLAGS)
export CXXFLAGS LDFLAGS

rm -rf "$build"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
    -DPERUKA_BUILD_TESTS=OFF "$@" >/dev/null
cmake --build "$build" --parallel "$(nproc 2>/dev/null || echo 2)"
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/peruka_*.deb)
echo "peruka: built $deb" >&2

# Any tag fails the build (overrides, each with its reason, are in the
# package: packaging/debian/lintian-overrides).
lintian -I --pedantic --fail-on error,warning,info,pedantic "$deb"
echo "$deb"
