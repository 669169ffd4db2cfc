#!/usr/bin/env bash
# Runs a set of hostile sources through thumbwright-bench, one by one and all together, on all
# cores and on one worker, and checks what a user must be able to rely on:
#   - the process ends by itself (no crash, no hang: each run has a time limit);
#   - peak memory stays under the budget plus 100 MiB;
#   - a refusal names the file it refuses;
#   - no empty file and no staging file is left in the destination;
#   - a picture that converts gives the same bytes twice (no pixel from elsewhere).
#
#   bench/hostile.sh [BENCH_BINARY]      (default build/bench/thumbwright-bench)
#
# Needs python3, ImageMagick (convert) and GNU time. Writes only below a temporary folder.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bench=${1:-$here/../build/bench/thumbwright-bench}
[ -x "$bench" ] || { echo "hostile: no $bench (build first)" >&2; exit 2; }
for t in python3 convert /usr/bin/time timeout; do
  command -v "$t" >/dev/null || { echo "hostile: missing $t" >&2; exit 2; }
done
budget_mib=768
limit_kib=$(( (budget_mib + 100) * 1024 ))
work=$(mktemp -d "${TMPDIR:-/tmp}/tw-hostile.XXXXXX")
trap 'rm -rf "$work"' EXIT
src=$work/all
mkdir -p "$src"

bash "$here/make-bombs.sh" "$src" >/dev/null
convert -size 640x480 -seed 3 plasma:fractal -quality 90 "$work/photo.jpg"
convert -size 640x480 -seed 3 plasma:fractal -interlace JPEG -quality 90 "$work/photo-p.jpg"
python3 - "$work" "$src" <<'PY'
import os, struct, sys
work, out = sys.argv[1], sys.argv[2]
photo = open(f"{work}/photo.jpg", "rb").read()
prog = open(f"{work}/photo-p.jpg", "rb").read()
def put(name, data):
    open(os.path.join(out, name), "wb").write(data)
# Cut JPEGs, with and without an end marker put back.
put("cut-half.jpg", photo[: len(photo) // 2])
put("cut-half-eoi.jpg", photo[: len(photo) // 2] + b"\xff\xd9")
put("cut-prog-eoi.jpg", prog[: len(prog) // 3] + b"\xff\xd9")
put("header-only.jpg", photo[:600])
put("empty.jpg", b"")
put("garbage.jpg", bytes(range(256)) * 8)
# BMPs: a 54-byte header and its rows, built here so every case is exact.
def bmp(width, height, bpp, rows, compression=0, palette=b"", header_size=40, masks=b"", colors=0):
    info = struct.pack("<IiiHHIIiiII", header_size, width, height, 1, bpp, compression, len(rows), 2835, 2835, colors, 0)
    info += masks
    info += bytes(max(0, header_size - len(info)))
    offset = 14 + len(info) + len(palette)
    return struct.pack("<2sIHHI", b"BM", offset + len(rows), 0, 0, offset) + info + palette + rows
def stride(width, bpp):
    return (width * bpp + 31) // 32 * 4
full24 = bytes((x * 7 + y) & 255 for y in range(32) for x in range(stride(32, 24)))
put("bmp-cut-rows.bmp", bmp(32, 32, 24, full24)[: 54 + len(full24) // 2])
put("bmp-top-down.bmp", bmp(32, -32, 24, full24))
bf = struct.pack("<III", 0xF800, 0x07E0, 0x001F)
put("bmp-565-v5.bmp", bmp(16, 16, 16, bytes(stride(16, 16) * 16), compression=3, header_size=124, masks=bf))
put("bmp-32-bitfields.bmp", bmp(16, 16, 32, bytes(range(256)) * 4, compression=3, header_size=108,
                                 masks=struct.pack("<IIII", 0xFF0000, 0xFF00, 0xFF, 0xFF000000)))
pal = bytes(4 * 256)
put("bmp-rle8-overrun.bmp", bmp(8, 8, 8, bytes([200, 1]) + bytes([0, 1]), compression=1, palette=pal, colors=256))
put("bmp-rle8-delta-out.bmp", bmp(8, 8, 8, bytes([0, 2, 100, 100, 0, 1]), compression=1, palette=pal, colors=256))
put("bmp-rle8-ends-early.bmp", bmp(8, 8, 8, bytes([4, 1]), compression=1, palette=pal, colors=256))
put("bmp-palette-1000.bmp", bmp(8, 8, 8, bytes(64), palette=bytes(4 * 1000), colors=1000))
os2 = struct.pack("<IHHHH", 12, 8, 8, 1, 24)
put("bmp-os2.bmp", struct.pack("<2sIHHI", b"BM", 26 + 8 * stride(8, 24), 0, 0, 26) + os2 + bytes(8 * stride(8, 24)))
# Odd names: the longest a name may be, blanks and shell characters, a backslash.
put("n" * 246 + ".jpg", photo)
put("a b;$(touch x)`id`'\".jpg", photo)
put("back\\slash.jpg", photo)
put("写真 ①.JPG", photo)
PY
# Not regular files under a picture's name.
mkfifo "$src/fifo.jpg"
mkdir "$src/folder.jpg"
ln -s /dev/zero "$src/zero.jpg"

fails=0
note() { printf '%s\n' "$*"; }
check_dest() { # DEST: no empty file, no staging file
  local bad
  bad=$(find "$1" -type f \( -empty -o -name '.tw*' \) 2>/dev/null | head -n 3)
  [ -z "$bad" ] || { note "  LEFT BEHIND: $bad"; fails=$((fails + 1)); }
}
run() { # NAME THREADS SOURCE_DIR -> prints one line
  local name=$1 threads=$2 dir=$3 dest=$work/out-$RANDOM$RANDOM rc kib msg
  /usr/bin/time -f '%M' -o "$work/rss" timeout 120 "$bench" --threads "$threads" "$dir" "$dest" \
    >"$work/stdout" 2>"$work/stderr"
  rc=$?
  kib=$(tail -n 1 "$work/rss" 2>/dev/null | tr -dc 0-9)
  # The first error with the lines that follow it (a refused name stands on a line of its own).
  msg=$(sed -n '/^\[エラー\]/,$p' "$work/stderr" | tr '\n' ' ')
  if [ "$rc" -ge 124 ]; then note "  CRASH OR HANG ($rc): $name"; fails=$((fails + 1)); fi
  if [ "${kib:-0}" -gt "$limit_kib" ]; then note "  OVER BUDGET (${kib} KiB): $name"; fails=$((fails + 1)); fi
  check_dest "$dest"
  printf '%-34.34s %2s workers  rc %-3s %7s KiB  %s\n' "$name" "$threads" "$rc" "${kib:-?}" "${msg:0:110}"
  last_dest=$dest
  last_msg=$msg
}

cores=$(nproc)
note "One by one, on all $cores cores (each source alone in a folder):"
for f in "$src"/*; do
  base=$(basename -- "$f")
  one=$work/one/$RANDOM$RANDOM
  mkdir -p "$one"
  if [ -p "$f" ]; then mkfifo "$one/$base"; elif [ -L "$f" ]; then ln -s "$(readlink "$f")" "$one/$base";
  elif [ -d "$f" ]; then mkdir "$one/$base"; else cp -- "$f" "$one/"; fi
  run "$base" "$cores" "$one"
  if [ -n "$last_msg" ]; then
    # A refusal names the file (the tail of a long name is enough). What is not a regular file
    # is refused as it is added, or never gets into the list, so there the run finds no pictures.
    tail=${base:$(( ${#base} > 40 ? ${#base} - 40 : 0 ))}
    case "$last_msg" in
      *"$tail"*) ;;
      *画像が追加されていません*) [ -f "$f" ] && [ ! -L "$f" ] && { note "  REGULAR FILE NOT LISTED: $base"; fails=$((fails + 1)); } ;;
      *) note "  REFUSAL DOES NOT NAME $base"; fails=$((fails + 1)) ;;
    esac
  else
    # A converted picture: the same bytes a second time.
    first=$(find "$last_dest/image/Thumbnail" -type f -exec sha256sum {} + | awk '{print $1}' | sort)
    run "$base (again)" "$cores" "$one"
    again=$(find "$last_dest/image/Thumbnail" -type f -exec sha256sum {} + | awk '{print $1}' | sort)
    [ "$first" = "$again" ] || { note "  DIFFERENT BYTES: $base"; fails=$((fails + 1)); }
  fi
done
note ""
note "All together (a run ends at its first refusal, so the bombs are also run without the rest):"
run "all sources" "$cores" "$src"
run "all sources" 1 "$src"
for kind in prog-64250 prog-30000 base-65500 bmp-30000; do
  mkdir -p "$work/$kind" && cp "$src/$kind"-* "$work/$kind"/
  run "$kind bombs only" "$cores" "$work/$kind"
  run "$kind bombs only" 1 "$work/$kind"
done
note ""
if [ "$fails" -eq 0 ]; then note "hostile: all checks held"; else note "hostile: $fails checks failed"; exit 1; fi
