#!/usr/bin/env bash
# The Windows batch command under Wine against the Linux one on the same photos (JPEGs of
# several sizes and subsamplings, progressive and baseline, and BMPs made here with
# ImageMagick), in the default, keep-size and progressive modes: every file they write must
# be the same bytes.
#   same-bytes-as-linux.sh LINUX_BATCH WINDOWS_BUILD_DIR QT_PREFIX
set -euo pipefail
linux_batch=$1
build_dir=$2
prefix=$3
here=$(cd "$(dirname "$0")" && pwd)
command -v convert > /dev/null || { echo "skipped: no ImageMagick to make the photos with"; exit 77; }
[ -x "$linux_batch" ] || { echo "skipped: no Linux build at $linux_batch to compare with"; exit 77; }
work=$(mktemp -d "$build_dir/same-bytes.XXXXXX")
trap 'rm -rf "$work"' EXIT
photos=$work/写真
mkdir -p "$photos"
convert -seed 1 -size 1600x1200 plasma:fractal -quality 92 "$photos/a landscape.jpg"
convert -seed 2 -size 900x1400 plasma:fractal -sampling-factor 1x1 -quality 80 "$photos/portrait 444.jpg"
convert -seed 3 -size 2000x1300 plasma:fractal -interlace JPEG -quality 85 "$photos/progressive.JPG"
convert -seed 4 -size 1365x900 plasma:fractal "BMP3:$photos/odd width.bmp"
convert -seed 5 -size 640x480 plasma:fractal -colorspace Gray -type Palette "BMP3:$photos/grey.bmp"
winpath() { echo "Z:${1//\//\\}"; }
status=0
for mode in "" "-k" "-p -w 120 -q 85"; do
  rm -rf "$work/linux" "$work/windows"
  # shellcheck disable=SC2086
  "$linux_batch" $mode "$photos" "$work/linux" > /dev/null
  # shellcheck disable=SC2086
  bash "$here/run-under-wine.sh" "$build_dir" "$prefix" --plain "$build_dir/app/thumbwright-batch.exe" \
    $mode "$(winpath "$photos")" "$(winpath "$work/windows")" > /dev/null
  if diff -r "$work/linux" "$work/windows" > /dev/null; then
    echo "same bytes: mode '${mode:-default}', $(find "$work/windows" -type f | wc -l) files"
  else
    echo "DIFFERENT: mode '${mode:-default}'"
    diff -rq "$work/linux" "$work/windows" || true
    status=1
  fi
done
exit "$status"
