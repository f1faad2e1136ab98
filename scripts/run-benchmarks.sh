#!/usr/bin/env bash
# Runs every benchmark executable the build produced (bench_* under bench/).
set -euo pipefail
build_dir=${1:-build}
found=0
while IFS= read -r exe; do
  found=1
  echo "== $(basename "$exe")"
  "$exe"
done < <(find "$build_dir/bench" -type f -name 'bench_*' -perm -u+x 2>/dev/null | sort)
if [ "$found" -eq 0 ]; then
  echo "no benchmarks built"
fi
