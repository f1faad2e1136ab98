#!/usr/bin/env bash
# Builds the fuzz targets of tests/fuzz with clang, libFuzzer and the address
# and undefined-behaviour sanitizers in a build folder of their own, then runs
# each target for FUZZ_SECONDS (default 60), one after the other, and prints
# what each reached. The seeds in tests/fuzz/corpus/<target> are only read;
# inputs a run finds go to <build>/corpus/<target>, and an input that breaks
# something to <build>/artifacts/<target>/ (add it to the seeds once fixed).
#   FUZZ_TARGETS   the targets to run (default: every corpus folder)
#   FUZZ_BUILD_DIR the build folder (default: build-fuzz)
#   FUZZ_JOBS      parallel compile jobs (default: all cores)
#   FUZZ_TIMEOUT   seconds one input may take before it counts as a hang
#                  (default 10; raise it on a machine busy with other work)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${FUZZ_BUILD_DIR:-build-fuzz}
seconds=${FUZZ_SECONDS:-60}
targets=${FUZZ_TARGETS:-$(ls tests/fuzz/corpus)}

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUELMIRA_FUZZ=ON -DQUELMIRA_SUBSYSTEMS="rclone;updater" > /dev/null
cmake --build "$build" -j "${FUZZ_JOBS:-$(nproc)}"

export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
failed=()
for target in $targets; do
  program="$build/tests/fuzz/fuzz_$target"
  seeds="tests/fuzz/corpus/$target"
  [ -x "$program" ] && [ -d "$seeds" ] || { echo "no fuzz target named $target"; exit 2; }
  mkdir -p "$build/corpus/$target" "$build/artifacts/$target"
  options=(-max_total_time="$seconds" -timeout="${FUZZ_TIMEOUT:-10}" -print_final_stats=1
           -artifact_prefix="$build/artifacts/$target/")
  [ -f "tests/fuzz/$target.dict" ] && options+=(-dict="tests/fuzz/$target.dict")
  log="$build/fuzz-$target.log"
  status=0
  "$program" "${options[@]}" "$build/corpus/$target" "$seeds" > "$log" 2>&1 || status=$?
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  cov=$(grep -o 'cov: [0-9]* ft: [0-9]* corp: [0-9]*' "$log" | tail -1)
  if [ "$status" -ne 0 ]; then
    failed+=("$target")
    echo "$target: FAILED after ${execs:-?} executions ($cov); log: $log"
    grep -m1 -E 'ERROR|property broken|runtime error' "$log" || true
  else
    echo "$target: clean, ${execs:-?} executions in ${seconds}s, $cov"
  fi
done

if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzz: ${failed[*]} failed"
  exit 1
fi
