#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Starts the editor: ./run.sh [FILE...]
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
source "$top/scripts/setup.sh"
peruka_install_packages
peruka_configure_and_build
exec "$top/build/peruka" "$@"
