#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds, and starts Ablagor on PROJECT_FOLDER.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/scripts/common.sh"

ablagor_install "${ABLAGOR_BUILD_PACKAGES[@]}"
ablagor_build --target ablagor
exec "$ABLAGOR_TOP/build/ablagor" "$@"
