#!/usr/bin/python3
# Makes COUNT small JPEGs (320 x 240, quality 85, baseline 4:2:0) from the JPEGs of SOURCE_DIR,
# each a different crop, so that every file is its own picture; the same files every time:
#   bench/make-small-jpegs.py SOURCE_DIR OUT_DIR [COUNT]
# Needs python3-pil.
import os
import random
import sys
from multiprocessing import Pool

from PIL import Image

src, out = sys.argv[1], sys.argv[2]
count = int(sys.argv[3]) if len(sys.argv) > 3 else 5000
names = sorted(n for n in os.listdir(src) if n.lower().endswith((".jpg", ".jpeg")))


def make(part):
    photos = []
    for name in names:
        im = Image.open(os.path.join(src, name))
        im.draft("RGB", (640, 640))
        photos.append(im.convert("RGB"))
    for k in range(part, count, PARTS):
        rng = random.Random(k)
        im = photos[k % len(photos)]
        w = rng.randint(min(im.width, 320), im.width)
        h = min(im.height, w * 3 // 4)
        w = h * 4 // 3
        x, y = rng.randint(0, im.width - w), rng.randint(0, im.height - h)
        im.crop((x, y, x + w, y + h)).resize((320, 240), Image.LANCZOS).save(
            os.path.join(out, f"small{k:05d}.jpg"), quality=85)


PARTS = os.cpu_count() or 1
if __name__ == "__main__":
    if not names:
        sys.exit("make-small-jpegs: no JPEGs in " + src)
    os.makedirs(out, exist_ok=True)
    with Pool(PARTS) as pool:
        pool.map(make, range(PARTS))
