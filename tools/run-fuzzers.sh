#!/usr/bin/env bash
# Runs each fuzz target for a bounded time from the seeds the build makes, then prints one
# line per target: executions and findings. Usage: run-fuzzers.sh BUILD_DIR SECONDS TARGET...
# Exits non-zero when any target found something (its inputs are kept under BUILD_DIR/findings).
set -uo pipefail
dir=$1 seconds=$2
shift 2
"$dir/fuzz/fuzz_seeds" "$dir/seeds" || exit 1
failed=0
summary=()
for target in "$@"; do
  name=${target#fuzz_}
  mkdir -p "$dir/corpus/$name" "$dir/findings/$name"
  log="$dir/findings/$name.log"
  "$dir/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$dir/findings/$name/" "$dir/corpus/$name" "$dir/seeds/$name" >"$log" 2>&1
  status=$?
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1)
  found=$(find "$dir/findings/$name" -type f | wc -l)
  summary+=("$target: ${runs:-?} executions, $found findings")
  if [ "$status" -ne 0 ] || [ "$found" -ne 0 ]; then
    failed=1
    tail -40 "$log"
  fi
done
printf '%s\n' "${summary[@]}"
exit $failed
