#!/usr/bin/env bash
# The page's screenshots in docs/ (page-short.png, page-long.png): a page of one photo and one
# of 500, written by the batch command and shown by headless Chromium 1000 pixels wide, in the
# locale this script runs under.
#   page-screenshots.sh BUILD_DIR OUT_DIR
set -euo pipefail
build=$(cd "$1" && pwd) out=$(mkdir -p "$2" && cd "$2" && pwd)
chromium=${CHROMIUM:-$(command -v chromium)}
work=$(mktemp -d "${TMPDIR:-/tmp}/page-shots.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Five landscape photos and a portrait one, over and over.
mkdir -p "$work/long" "$work/short"
for seed in 1 2 3 4 5; do
  convert -size 640x480 -seed "$seed" plasma:fractal -blur 0x1 "$work/$seed.jpg"
done
convert -size 480x640 gradient:green-yellow "$work/6.jpg"
cp "$work/1.jpg" "$work/short/photo.jpg"
for i in $(seq 0 499); do
  cp "$work/$((i % 6 + 1)).jpg" "$work/long/$(printf 'photo%03d.jpg' "$i")"
done
for page in short long; do
  "$build/app/thumbwright-batch" --no-copy "$work/$page" "$work/site-$page" > /dev/null
  # Chromium refuses to start as root without its sandbox turned off; users are not root.
  sandbox=()
  [ "$(id -u)" -ne 0 ] || sandbox=(--no-sandbox)
  "$chromium" --headless --disable-gpu --no-first-run --disable-background-networking \
    --disable-component-update --disable-sync --hide-scrollbars "${sandbox[@]}" \
    --user-data-dir="$work/profile" --window-size=1000,800 --screenshot="$out/page-$page.png" \
    "file://$work/site-$page/sample.html" > /dev/null 2>&1
done
