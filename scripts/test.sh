#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Installs what is missing, builds and runs the whole test suite.
# Usage: [JOBS=N] scripts/test.sh [--sanitize]   (--sanitize: AddressSanitizer + UBSan, in
# build-sanitize/; JOBS: parallel builds and tests, every core by default)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

dir=build
# Warnings fail the build here, so that CI shows every new one on every release.
args=(-DZORBIT_BUILD_TESTS=ON -DZORBIT_WERROR=ON)
if [ "${1:-}" = "--sanitize" ]; then
  dir=build-sanitize
  flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
  args+=(-DCMAKE_CXX_FLAGS="$flags" -DCMAKE_C_FLAGS="$flags"
        -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined"
        -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined")
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
fi
scripts/build.sh "$dir" "${args[@]}"
ctest --test-dir "$dir" --output-on-failure --parallel "${JOBS:-$(nproc)}"
