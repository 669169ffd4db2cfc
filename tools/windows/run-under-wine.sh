#!/usr/bin/env bash
# CTest's emulator for the Windows build: runs a test program under Wine, in a Wine prefix of
# the build's own (made once, with Debian's IPA fonts copied in so the window tests have a
# Japanese face), finding the Qt and MinGW DLLs through WINEPATH.
#   run-under-wine.sh BUILD_DIR QT_PREFIX [--plain] PROGRAM.exe [ARGUMENT]...
# --plain: a program that is no Qt Test suite (its output as it comes).
set -euo pipefail
build_dir=$1
prefix=$2
shift 2
plain=false
if [ "${1:-}" = --plain ]; then
  plain=true
  shift
fi
export WINEPREFIX=$build_dir/wine
export WINEDEBUG=-all
# No prompt to install Wine's Mono or Gecko, which nothing here needs.
export WINEDLLOVERRIDES="mscoree=;mshtml="
wine=$(command -v wine)
if [ ! -f "$WINEPREFIX/.ready" ]; then
  exec 9> "$build_dir/wine.lock"
  flock 9
  if [ ! -f "$WINEPREFIX/.ready" ]; then
    rm -rf "$WINEPREFIX"
    "$wine" wineboot -i > "$build_dir/wine-setup.log" 2>&1
    wineserver -w
    cp /usr/share/fonts/opentype/ipafont-gothic/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/"
    touch "$WINEPREFIX/.ready"
  fi
  exec 9>&-
fi
winpath() { echo "Z:${1//\//\\}"; }
dll_dirs=("$prefix/bin" /usr/lib/gcc/x86_64-w64-mingw32/*-posix /usr/x86_64-w64-mingw32/lib)
path=
for dir in "${dll_dirs[@]}"; do path="$path;$(winpath "$dir")"; done
export WINEPATH="${path#;}"
export QT_PLUGIN_PATH=$(winpath "$prefix/plugins")
# The window suites measure their controls as on Linux's offscreen screen, in Qt's own style.
export QT_STYLE_OVERRIDE=Fusion
$plain && exec "$wine" "$@"
# Qt Test's report under Wine reaches no pipe: it goes to a file, shown when the test ends.
report=$(mktemp "$build_dir/wine-report.XXXXXX")
trap 'rm -f "$report"' EXIT
"$wine" "$@" -o "$(winpath "$report"),txt" &
pid=$!
# Now and then a suite's process does not end under Wine after its last test (its report is
# whole): given 10 s, it is ended, and the report's totals tell the outcome.
while kill -0 "$pid" 2> /dev/null; do
  if grep -q '^\*\*\*\*\*\*\*\*\* Finished testing' "$report" 2> /dev/null; then
    for _ in $(seq 100); do
      kill -0 "$pid" 2> /dev/null || break
      sleep 0.1
    done
    if kill -0 "$pid" 2> /dev/null; then
      kill "$pid"
      wait "$pid" || true
      cat "$report"
      echo "(the suite's process did not end under Wine after its report: ended)"
      grep -q '^Totals: [0-9]* passed, 0 failed' "$report"
      exit
    fi
    break
  fi
  sleep 0.2
done
status=0
wait "$pid" || status=$?
cat "$report"
exit "$status"
