#!/usr/bin/env bash
# clang-tidy over the program's own sources (not the tests, not generated files) with the
# checks of .clang-tidy, from the compile commands of a configured build (default: build);
# JOBS clang-tidy processes at once (6).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
jobs=${JOBS:-6}
[ -f "$build/compile_commands.json" ] || { echo "run-clang-tidy: no $build/compile_commands.json" >&2; exit 2; }
root=$(pwd)
run-clang-tidy -p "$build" -j "$jobs" -quiet "^$root/(core|ui|platform|app|cli|bench)/"
