#!/usr/bin/env bash
# Runs every fuzz target of a build for a set time, several at once.
# Usage: tests/fuzz/run.sh <build dir> [seconds per target]
# FUZZ_JOBS caps how many run at the same time (default: all). Findings are kept in
# <build dir>/fuzz-findings; the committed seeds are read, never written.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:?build folder}
seconds=${2:-60}
jobs=${FUZZ_JOBS:-0}
out="$build/fuzz-findings"
mkdir -p "$out"

targets=()
for target in "$build"/tests/fuzz/fuzz_*; do
  [ -f "$target" ] && [ -x "$target" ] && targets+=("$target")
done
[ ${#targets[@]} -gt 0 ] || { echo "no fuzz targets in $build" >&2; exit 1; }

run_one() {
  local target=$1 seconds=$2 out=$3
  local name=${target##*/fuzz_}
  local work="$out/$name"
  mkdir -p "$work/corpus"
  # New inputs go to the first folder; the seeds are only read.
  if "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$work/" "$work/corpus" "tests/fuzz/corpus/$name" >"$work/log" 2>&1; then
    echo "fuzz_$name: passed ($(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$work/log" | grep -o '[0-9]*$') runs)"
  else
    echo "fuzz_$name: FAILED, see $work/log"
    tail -n 40 "$work/log"
    return 1
  fi
}
export -f run_one

parallel=$jobs
[ "$parallel" -gt 0 ] || parallel=${#targets[@]}
printf '%s\n' "${targets[@]}" | xargs -P "$parallel" -I{} bash -c 'run_one "$@"' _ {} "$seconds" "$out"
