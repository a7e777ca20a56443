#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what Peruka needs to build, test and run on Debian 12, then
# configures the build tree. Sourced by run.sh and test.sh.
set -euo pipefail

PERUKA_PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins qt6-translations-l10n
  qt6-svg-dev libqt6svg6 libgl-dev libxkbcommon-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-ipafont-gothic fonts-ipafont-mincho fonts-noto-core
  poppler-utils xvfb xauth xxd binutils xdg-utils libx11-dev libxext-dev
  desktop-file-utils appstream man-db groff-base
)

peruka_missing_packages() {
  local missing=()
  local p
  for p in "${PERUKA_PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
    fi
  done
  printf '%s\n' "${missing[@]}"
}

peruka_install_packages() {
  local missing
  mapfile -t missing < <(peruka_missing_packages)
  [ "${#missing[@]}" -eq 0 ] && return 0
  [ -z "${missing[0]}" ] && return 0
  echo "peruka: installing ${missing[*]}" >&2
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "peruka: need root or sudo to install: ${missing[*]}" >&2; exit 1; }
    sudo=(sudo)
  fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -q >/dev/null
  "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
}

peruka_configure_and_build() {
  local top build
  top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  build="$top/build"
  local jobs
  jobs=$(nproc 2>/dev/null || echo 2)
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$build" --parallel "$jobs"
}

# The model's tests once more, in a small build of their own (build-nosimd:
# the model and its tests, no Qt) with the vector code turned off
# (PERUKA_NO_SIMD), so that the plain loops, which the vector kernels leave
# only the ends of blocks to on a machine that has them, are tested on
# every machine.
peruka_test_model_without_vectors() {
  local top build jobs file
  top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  build="$top/build-nosimd"
  jobs=$(nproc 2>/dev/null || echo 2)
  local targets=()
  for file in "$top"/tests/model/*.cpp; do
    targets+=("test_model_$(basename "$file" .cpp)")
  done
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPERUKA_BUILD_GUI=OFF \
    -DPERUKA_BUILD_TESTS=ON -DPERUKA_NO_SIMD=ON >/dev/null || return
  cmake --build "$build" --parallel "$jobs" --target "${targets[@]}" || return
  (cd "$build/tests/model" && ctest --output-on-failure --parallel "$jobs" --timeout 600)
}
