#!/usr/bin/python3
# Pillow's way to the same thumbnails, on a pool of processes: each file opened with a reduced
# decode (draft), scaled to WIDTH wide and saved at quality 50 as OUT_DIR/s<base>.jpeg:
#   bench/pillow-thumbs.py PROCESSES WIDTH LIST_FILE OUT_DIR
# Needs python3-pil.
import os
import sys
from multiprocessing import Pool

from PIL import Image

WIDTH = int(sys.argv[2])
OUT = sys.argv[4]


def thumb(path):
    with Image.open(path) as im:
        h = max(1, round(WIDTH * im.height / im.width))
        im.draft("RGB", (WIDTH, h))
        im = im.convert("RGB").resize((WIDTH, h), Image.LANCZOS, reducing_gap=3.0)
        im.save(os.path.join(OUT, "s" + os.path.splitext(os.path.basename(path))[0] + ".jpeg"), quality=50)


if __name__ == "__main__":
    files = open(sys.argv[3]).read().split("\n")
    files = [f for f in files if f]
    processes = int(sys.argv[1])
    if processes == 1:
        for f in files:
            thumb(f)
    else:
        with Pool(processes) as pool:
            pool.map(thumb, files, chunksize=16)
