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
# Qt's offscreen platform on Windows takes its fonts from one folder: the prefix's, which holds
# the IPA fonts and nothing else.
export QT_QPA_FONTDIR='C:\windows\Fonts'
# Wine hands no QT_ variable to a Windows program but takes WINEQT_X for QT_X.
for var in $(compgen -e); do
  case $var in QT_*) export "WINE$var=${!var}" ;; esac
done
# What a Windows program writes goes to files, shown when it ends: Qt Test's report reaches no
# pipe under Wine, and every process Wine starts on the way (its server, its services) would
# keep CTest's pipe open, so a suite that ended was counted as running until they all ended.
# The files carry this script's process number, so one left by a run that CTest killed is
# removed by the next.
for old in "$build_dir"/wine-out.*; do
  [ -e "$old" ] || continue
  owner=${old#"$build_dir"/wine-out.}
  kill -0 "${owner%%.*}" 2> /dev/null || rm -f "$old"
done
out=$build_dir/wine-out.$$
trap 'rm -f "$out" "$out".*' EXIT
show() {
  [ ! -s "$out" ] || cat "$out"
  [ ! -s "$out.err" ] || cat "$out.err" >&2
  if ! $plain; then cat "$out.report" 2> /dev/null || echo "(no report)"; fi
}
if $plain; then
  status=0
  "$wine" "$@" > "$out" 2> "$out.err" < /dev/null || status=$?
  show
  exit "$status"
fi
"$wine" "$@" -o "$(winpath "$out.report"),txt" > "$out" 2> "$out.err" < /dev/null &
pid=$!
# A suite's process that does not end after its last test (its report whole; libstdc++'s
# teardown did that before the suites ended as the programs do, tests/TestMain.h) is given
# 10 s, then ended, and the report's totals tell the outcome. A suite that hangs
# is ended before CTest's timeout would kill this script unheard, so its report so far shows
# where it hung.
limit=$((SECONDS + ${WINE_TEST_SECONDS:-280}))
while kill -0 "$pid" 2> /dev/null; do
  if [ "$SECONDS" -ge "$limit" ]; then
    kill "$pid"
    wait "$pid" || true
    show
    echo "(the suite still ran under Wine after ${WINE_TEST_SECONDS:-280} s: ended)"
    exit 1
  fi
  if grep -q '^\*\*\*\*\*\*\*\*\* Finished testing' "$out.report" 2> /dev/null; then
    for _ in $(seq 100); do
      kill -0 "$pid" 2> /dev/null || break
      sleep 0.1
    done
    if kill -0 "$pid" 2> /dev/null; then
      kill "$pid"
      wait "$pid" || true
      show
      echo "(the suite's process did not end under Wine after its report: ended)"
      grep -q '^Totals: [0-9]* passed, 0 failed' "$out.report"
      exit
    fi
    break
  fi
  sleep 0.2
done
status=0
wait "$pid" || status=$?
show
exit "$status"
