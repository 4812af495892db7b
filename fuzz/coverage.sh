#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Prints the plug-in's line coverage reached by one fuzz target's corpus in the tree (clang
# source-based coverage, no sanitizers), built in build-fuzz-coverage/.
# Usage: fuzz/coverage.sh [TARGET [CORPUS_DIR ...]]   (default: plugin, fuzz/corpus/TARGET)
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:-plugin}
shift || true
corpora=("${@:-fuzz/corpus/$target}")
dir=${ZORBIT_FUZZ_COVERAGE_DIR:-build-fuzz-coverage}

flags="-fsanitize=fuzzer-no-link -fprofile-instr-generate -fcoverage-mapping -g"
cmake -S fuzz -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fprofile-instr-generate" >/dev/null
cmake --build "$dir" --parallel "${JOBS:-$(nproc)}" --target "fuzz_$target" >/dev/null

rm -f "$dir"/*.profraw
# One profile per process; -runs=0 runs each input once and exits.
LLVM_PROFILE_FILE="$dir/$target-%p.profraw" "$dir/fuzz_$target" -runs=0 -max_len=1048576 \
  "${corpora[@]}" >"$dir/$target-coverage.log" 2>&1
llvm-profdata merge -sparse "$dir"/*.profraw -o "$dir/$target.profdata"
# The plug-in's own sources only: not the fuzz target, the host library or system headers.
llvm-cov report "$dir/fuzz_$target" -instr-profile="$dir/$target.profdata" \
  -ignore-filename-regex='(^/usr/|/fuzz/|/host/|/tests/)'
