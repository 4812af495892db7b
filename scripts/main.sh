#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Installs what is missing, builds, and decodes the sample clip through the plug-in.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build -DZORBIT_BUILD_TESTS=OFF
mkdir -p out
build/host/zorbit-decode -y -o out/sample.y4m --sheet out/sample-sheet.png
