#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds everything and runs every test: ./test.sh (and the model's tests
# once more without vector instructions).
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
source "$top/scripts/setup.sh"
peruka_install_packages
peruka_configure_and_build -DPERUKA_BUILD_TESTS=ON -DPERUKA_BUILD_BENCHMARKS=ON
export QT_QPA_PLATFORM=offscreen
cd "$top/build"
status=0
ctest --output-on-failure --parallel "$(nproc 2>/dev/null || echo 2)" --timeout 600 || status=$?
# The model's tests again without the vector code, whatever the first run
# found: a fault in one path says little about the other.
echo "peruka: the model's tests without vector instructions (build-nosimd)" >&2
peruka_test_model_without_vectors || status=$?
exit "$status"
