#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Configures and builds one build directory. Usage: [JOBS=N] scripts/build.sh DIR [cmake-args ...]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$1
shift
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$dir" --parallel "${JOBS:-$(nproc)}"
