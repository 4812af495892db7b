#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Builds the fuzz targets (clang, libFuzzer, ASan, UBSan) in build-fuzz/ and runs each for
# SECONDS from its corpus in fuzz/corpus/TARGET/, after its regression inputs; exits non-zero
# on any finding.
# Usage: fuzz/run.sh [SECONDS] [TARGET ...]   (default 30 seconds, every target)
# Targets run side by side, as many at once as there are cores (or JOBS). With
# ZORBIT_FUZZ_MERGE=1, the inputs of the run that raise coverage join fuzz/corpus/TARGET/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
shift || true
dir=${ZORBIT_FUZZ_BUILD_DIR:-build-fuzz}

# Every fuzz/NAME_fuzzer.cpp, as the fuzz build makes them.
all_targets=()
for source in fuzz/*_fuzzer.cpp; do all_targets+=("$(basename "$source" _fuzzer.cpp)"); done
targets=("${@:-${all_targets[@]}}")

# The SPS window is 2048 bytes, so its inputs must be able to run past it.
declare -A max_len=([parse_sps]=4096 [find_sps_picture_size]=8192 [plugin]=32768)

command -v clang++ >/dev/null || { echo "fuzz/run.sh: clang++ is missing (apt-get install clang libclang-rt-dev)" >&2; exit 2; }
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -g"
cmake -S fuzz -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build "$dir" --parallel "${JOBS:-$(nproc)}" --target "${targets[@]/#/fuzz_}"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

run_one() {
  local target=$1 binary="$dir/fuzz_$1" work="$dir/corpus/$1" findings="$dir/findings/$1"
  local log="$dir/logs/$1.log"
  mkdir -p "$work" "$findings"
  # Each earlier finding, kept in fuzz/regressions/, must pass before fuzzing starts.
  if compgen -G "fuzz/regressions/$target/*" >/dev/null; then
    "$binary" fuzz/regressions/"$target"/* >"$log" 2>&1 || { echo "$target: a regression input fails (see $log)"; return 1; }
  fi
  "$binary" "$work" "fuzz/corpus/$target" -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=2048 -max_len="${max_len[$target]:-4096}" -print_final_stats=1 \
    -artifact_prefix="$findings/" >>"$log" 2>&1 || { echo "$target: FINDING (see $log and $findings/)"; return 1; }
  if [ "${ZORBIT_FUZZ_MERGE:-0}" = 1 ]; then
    # By edges alone, not hit counts, and a small set covering them: the corpus stays small.
    "$binary" -set_cover_merge=1 -use_counters=0 -max_len="${max_len[$target]:-4096}" \
      "fuzz/corpus/$target" "$work" >>"$log" 2>&1 || { echo "$target: the merge failed (see $log)"; return 1; }
  fi
  local runs
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  echo "$target: ${seconds}s, ${runs:-?} executions, no finding"
}

mkdir -p "$dir/logs"
rm -f "$dir"/logs/*.failed
for target in "${targets[@]}"; do
  # Throttle to one target per core; each records its own failure.
  while [ "$(jobs -rp | wc -l)" -ge "${JOBS:-$(nproc)}" ]; do wait -n || true; done
  { run_one "$target" || touch "$dir/logs/$target.failed"; } &
done
wait
! compgen -G "$dir/logs/*.failed" >/dev/null
