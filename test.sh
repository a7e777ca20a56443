#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds everything and runs every test: ./test.sh
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
source "$top/scripts/setup.sh"
peruka_install_packages
peruka_configure_and_build -DPERUKA_BUILD_TESTS=ON -DPERUKA_BUILD_BENCHMARKS=ON
export QT_QPA_PLATFORM=offscreen
cd "$top/build"
ctest --output-on-failure --parallel "$(nproc 2>/dev/null || echo 2)" --timeout 600
