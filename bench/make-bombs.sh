#!/usr/bin/env bash
# Makes a folder of hostile pictures for the memory budget: small files whose headers declare
# huge frames, so a reader that trusts them takes gigabytes.
#   bench/make-bombs.sh OUT_DIR
# What it makes:
#   72 progressive JPEGs of about 1.4 KB declaring 64250 x 64250 (prog-64250-NN.jpg)
#    8 progressive JPEGs declaring 30000 x 30000, whose DC scans alone would fit (prog-30000-NN.jpg)
#    8 baseline JPEGs declaring 65500 x 65500 (base-65500-NN.jpg)
#    4 24-bit BMPs of 54 bytes of header and a few pixels declaring 30000 x 30000 (bmp-30000-NN.bmp)
# Needs ImageMagick (convert) and python3.
set -euo pipefail
out=${1:?usage: bench/make-bombs.sh OUT_DIR}
mkdir -p "$out"
work=$(mktemp -d "${TMPDIR:-/tmp}/tw-bombs.XXXXXX")
trap 'rm -rf "$work"' EXIT
# Seeded noise, so the files are the same every time and a little over a kilobyte.
convert -size 40x40 -seed 7 plasma:fractal -interlace JPEG -quality 80 "$work/progressive.jpg"
convert -size 40x40 -seed 7 plasma:fractal -interlace none -quality 80 "$work/baseline.jpg"
python3 - "$work" "$out" <<'PY'
import struct, sys
work, out = sys.argv[1], sys.argv[2]

def with_frame(jpeg, width, height):
    b = bytearray(jpeg)
    i = 2
    while i + 9 < len(b) and b[i] == 0xFF:
        m = b[i + 1]
        if m in (0xC0, 0xC1, 0xC2):
            b[i + 5:i + 9] = struct.pack(">HH", height, width)
            return bytes(b)
        i += 2 + (b[i + 2] << 8 | b[i + 3])
    raise SystemExit("no frame header")

progressive = open(f"{work}/progressive.jpg", "rb").read()
baseline = open(f"{work}/baseline.jpg", "rb").read()
made = []
for n in range(72):
    made.append((f"prog-64250-{n:02d}.jpg", with_frame(progressive, 64250, 64250)))
for n in range(8):
    made.append((f"prog-30000-{n:02d}.jpg", with_frame(progressive, 30000, 30000)))
    made.append((f"base-65500-{n:02d}.jpg", with_frame(baseline, 65500, 65500)))
for n in range(4):
    pixels = bytes(3 * 64)
    header = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, 30000, 30000, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    made.append((f"bmp-30000-{n:02d}.bmp", header + info + pixels))
for name, data in made:
    open(f"{out}/{name}", "wb").write(data)
print(f"{len(made)} files in {out}; progressive bomb {len(progressive)} bytes")
PY
