#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds, and runs every test headless.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/scripts/common.sh"

ablagor_install "${ABLAGOR_BUILD_PACKAGES[@]}" "${ABLAGOR_TEST_PACKAGES[@]}"
ablagor_build
cd "$ABLAGOR_TOP/build"
# Unit and window tests use Qt's offscreen platform; the end-to-end tests
# drive the real program in the X server that xvfb-run provides.
exec xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j "$(nproc 2>/dev/null || echo 2)" "$@"
