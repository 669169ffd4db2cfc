#!/usr/bin/env bash
# Runs the fuzz targets side by side for a bounded time, each on its share of the cores (libFuzzer's
# fork mode), from the seeds the build makes and the corpus earlier runs kept, then prints one
# line per target: executions and findings. Usage: run-fuzzers.sh BUILD_DIR SECONDS TARGET...
# FUZZ_WORKERS sets the cores in all (default: every core). The corpus grows in
# BUILD_DIR/corpus/; what a target finds is kept under BUILD_DIR/findings/ and fails the run.
set -uo pipefail
dir=$(cd "$1" && pwd) seconds=$2
shift 2
src=$(cd "$(dirname "$0")/.." && pwd)
"$dir/fuzz/fuzz_seeds" "$dir/seeds" || exit 1
# Inputs the targets once crashed on stay among their seeds.
for name in jpeg dc_scans location; do
  cp "$src"/tests/data/*.jpg "$dir/seeds/$name/"
done
cp "$src"/tests/data/*.html "$dir/seeds/page/"
workers=${FUZZ_WORKERS:-$(nproc 2>/dev/null || echo 4)}
share=$(( workers / $# ))
[ "$share" -ge 1 ] || share=1
pids=()
for target in "$@"; do
  name=${target#fuzz_}
  mkdir -p "$dir/corpus/$name" "$dir/findings/$name"
  log="$dir/findings/$name.log"
  # New inputs are merged into the first folder, which outlives the run.
  "$dir/fuzz/$target" -fork="$share" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$dir/findings/$name/" "$dir/corpus/$name" "$dir/seeds/$name" >"$log" 2>&1 &
  pids+=($!)
done
failed=0
summary=()
i=0
for target in "$@"; do
  name=${target#fuzz_}
  log="$dir/findings/$name.log"
  wait "${pids[$i]}"
  status=$?
  i=$((i + 1))
  # Fork mode reports "#<executions>: cov: ..." as it goes; the last line is the total.
  runs=$(grep -oE '^#[0-9]+:' "$log" | tail -1 | tr -d '#:')
  found=$(find "$dir/findings/$name" -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)
  summary+=("$target: ${runs:-?} executions on $share cores, $found findings")
  if [ "$status" -ne 0 ] || [ "$found" -ne 0 ]; then
    failed=1
    tail -40 "$log"
  fi
done
printf '%s\n' "${summary[@]}"
exit $failed
