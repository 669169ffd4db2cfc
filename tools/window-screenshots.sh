#!/usr/bin/env bash
# The window's screenshots in docs/, as the program's users see it: a real X server (Xvfb),
# the Japanese locale, the installed font; the main window at scale 1 and 2 with five photos
# from the command line, the destination dialog and the about box.
#   window-screenshots.sh BUILD_DIR OUT_DIR
# Needs the packages of debian-packages-screenshots.txt (make screenshots installs them).
set -euo pipefail
build=$(cd "$1" && pwd) out=$(mkdir -p "$2" && cd "$2" && pwd)
source_dir=$(cd "$(dirname "$0")/.." && pwd)

# The demo's folder shows in the pictures: a fixed name, made here and removed afterwards.
work=${DEMO:-/tmp/demo}
if ! mkdir "$work" 2> /dev/null; then
  echo "$work is there already: remove it, or name another folder in DEMO" >&2
  exit 1
fi
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# A folder of photos from a trip, a note beside them, a destination; the program in a folder
# of its own, so its app.ini there is this script's.
photos=$work/写真/旅行
mkdir -p "$photos" "$work/web" "$work/bin" "$work/home" "$work/runtime"
chmod 700 "$work/runtime"
seed=0
for name in 城下町.jpg 夕焼け.jpg 山頂.jpg 海岸.jpg 滝.JPG; do
  seed=$((seed + 1))
  convert -size 480x640 -seed "$seed" plasma:fractal -blur 0x1 "$photos/$name"
done
echo メモ > "$photos/メモ.txt"
cp "$build/app/thumbwright" "$source_dir/resources/sample.css" "$work/bin/"

# The first free display number from 90 on.
display=90
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1600x1200x24 -nolisten tcp > /dev/null 2>&1 &
pids+=($!)
export DISPLAY=:$display
for _ in $(seq 50); do xdpyinfo > /dev/null 2>&1 && break; sleep 0.1; done

# One start of the program at the given scale: the window found, the file list's photos
# selected and the third photo of the list clicked for its preview (coordinates in the
# window's own pixels at scale 1). Leaves the window's id in $window.
start() {
  local scale=$1
  rm -rf "$work/home/.config" "$work/runtime"/*
  printf '[Drv]/\r\n[Fld]%s\r\n[Scp]200\r\n[Qlt]80\r\n[Sav]%s\r\n' "$photos" "$work/web" > "$work/bin/app.ini"
  (cd "$photos" && LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8 QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=$scale \
    HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_RUNTIME_DIR=$work/runtime \
    exec "$work/bin/thumbwright" 城下町.jpg 夕焼け.jpg 山頂.jpg 海岸.jpg 滝.JPG) &
  program=$!
  pids+=("$program")
  window=$(xdotool search --sync --onlyvisible --name '^Thumbwright$' | head -1)
  sleep 1
  click "$scale" 40 218
  click "$scale" 40 270 shift
  click "$scale" 240 231
  sleep 1
}
click() {
  local scale=$1 x=$2 y=$3 modifier=${4:-}
  xdotool mousemove --window "$window" $((x * scale)) $((y * scale))
  if [ -n "$modifier" ]; then xdotool keydown "$modifier" click 1 keyup "$modifier"; else xdotool click 1; fi
  sleep 0.3
}
# Keys go where the focus is; there is no window manager to give it.
press() {
  xdotool windowfocus --sync "$1" 2> /dev/null || true
  xdotool key "$2"
  sleep 0.3
}
shoot() { import -window "$1" "$2"; }
stop() { kill "$program"; wait "$program" 2>/dev/null || true; }

start 1
shoot "$window" "$out/main-window.png"
# 変更: the destination dialog.
click 1 499 296
dialog=$(xdotool search --sync --onlyvisible --name '^保存先指定$' | head -1)
sleep 0.5
shoot "$dialog" "$out/destination-dialog.png"
press "$dialog" Escape
sleep 0.5
# ヘルプ → バージョン情報: the about box.
press "$window" alt+h
press "$window" a
about=$(xdotool search --sync --onlyvisible --name '^バージョン情報$' | head -1)
sleep 0.5
shoot "$about" "$out/about-box.png"
press "$about" Return
stop

start 2
shoot "$window" "$out/main-window-scale2.png"
stop
