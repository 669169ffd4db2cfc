#!/usr/bin/python3
# Pillow's way to the same thumbnails on a pool of processes, as the quality guard makes them:
# the EXIF orientation applied, its thumbnail step (a reduced draft, then its filter) to WIDTH
# wide, saved at quality 50 as OUT_DIR/s<base>.jpeg:
#   bench/pillow-thumbs.py PROCESSES WIDTH LIST_FILE OUT_DIR
# Needs python3-pil.
import os
import sys
from multiprocessing import Pool

from PIL import Image, ImageOps

WIDTH = int(sys.argv[2])
OUT = sys.argv[4]


def thumb(path):
    im = ImageOps.exif_transpose(Image.open(path))
    im.thumbnail((WIDTH, 1 << 20))
    base = os.path.splitext(os.path.basename(path))[0]
    im.convert("RGB").save(os.path.join(OUT, "s" + base + ".jpeg"), quality=50)


if __name__ == "__main__":
    files = [f for f in open(sys.argv[3]).read().split("\n") if f]
    with Pool(int(sys.argv[1])) as pool:
        pool.map(thumb, files, chunksize=16)
