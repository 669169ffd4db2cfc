#!/usr/bin/env bash
# Times thumbwright-bench side by side with the usual thumbnailers doing the same work
# (thumbnails 200 px wide at quality 50, no copies, no page) over the photos of SOURCE_DIR,
# in one hyperfine run whose rounds alternate the commands, single-threaded and on all cores.
# Every figure is printed as a multiple of the floor: `djpeg -scale 1/8` over the JPEGs, the
# cost of entropy-decoding every file. Then peak memory (GNU time), the quality guard (mean
# PSNR of each tool's thumbnails against a full decode resampled by ImageMagick to the same
# size), the size check and the page check.
#   bench/compare.sh SOURCE_DIR
# Also 5,000 small JPEGs (320 x 240, made from the corpus by make-small-jpegs.py, or SMALL_DIR)
# against Pillow's pool and djpeg on all cores, and the syncs of a run with copies and page
# (strace). THUMBWRIGHT_BEFORE names an earlier build's thumbwright-bench to time beside this
# one on the corpus and the small JPEGs.
# Needs: hyperfine, libjpeg-turbo-progs, graphicsmagick, libvips-tools, imagemagick, time,
# strace, python3 and python3-pil. RUNS (default 5) sets the timed rounds; one more round before them is not counted.
set -euo pipefail
src=$(cd "${1:?usage: bench/compare.sh SOURCE_DIR}" && pwd)
here=$(cd "$(dirname "$0")/.." && pwd)
bench=${THUMBWRIGHT_BENCH:-$here/build/bench/thumbwright-bench}
before=${THUMBWRIGHT_BEFORE:-}
for t in hyperfine djpeg gm vipsthumbnail convert compare identify python3 strace /usr/bin/time "$bench" ${before:+"$before"}; do
  command -v "$t" >/dev/null || {
    echo "compare: missing $t (apt-get install hyperfine libjpeg-turbo-progs graphicsmagick libvips-tools imagemagick time strace; make build)" >&2
    exit 2
  }
done
# Pillow's thumbnails for the quality guard: the first python3 that has it.
pil_python=
for p in python3 /usr/bin/python3; do
  if command -v "$p" > /dev/null && "$p" -c 'import PIL' 2> /dev/null; then pil_python=$p; break; fi
done
[ -n "$pil_python" ] || { echo "compare: missing python3-pil (apt-get install python3-pil)" >&2; exit 2; }
cores=$(nproc)
runs=${RUNS:-5}

work=$(mktemp -d "${TMPDIR:-/tmp}/tw-compare.XXXXXX")
trap 'rm -rf "$work"' EXIT
# The same list for every tool: every accepted name, in byte order.
mapfile -t files < <(cd "$src" && LC_ALL=C ls -1 | grep -i -E '\.(jpe?g|bmp)' || true)
[ ${#files[@]} -gt 0 ] || { echo "compare: no photos in $src" >&2; exit 2; }
printf '%s\n' "${files[@]/#/$src/}" > "$work/list"
printf '%s\n' "${files[@]}" > "$work/names" # gm mogrify wants names relative to the folder
grep -i -v -E '\.bmp' "$work/list" > "$work/jpegs" || true
# Baseline JPEGs alone (first frame marker SOF0 or SOF1), as their own folder.
python3 - "$work/jpegs" "$work/baseline.list" <<'PY'
import sys
out = []
for path in open(sys.argv[1]).read().split('\n'):
    if not path:
        continue
    b = open(path, 'rb').read()
    i = 2
    while i + 4 <= len(b) and b[i] == 0xFF:
        m = b[i + 1]
        if m == 0xFF:
            i += 1
            continue
        if m in (0xC0, 0xC1):
            out.append(path)
        if 0xC0 <= m <= 0xCF and m not in (0xC4, 0xC8, 0xCC):
            break
        i += 2 + (b[i + 2] << 8 | b[i + 3])
open(sys.argv[2], 'w').write(''.join(p + '\n' for p in out))
PY
mkdir -p "$work/baseline"
while read -r f; do ln -s "$f" "$work/baseline/"; done < "$work/baseline.list"

# The JPEGs alone as their own folder, for keep-size; the corpus ten times under other names,
# for the long list.
mkdir -p "$work/jpegdir" "$work/long"
while read -r f; do ln -s "$f" "$work/jpegdir/"; done < "$work/jpegs"
for c in 0 1 2 3 4 5 6 7 8 9; do
  while read -r f; do ln -s "$f" "$work/long/c$c-$(basename "$f")"; done < "$work/list"
done
# Small JPEGs, each its own picture.
small=${SMALL_DIR:-}
if [ -z "$small" ]; then
  small="$work/small"
  "$pil_python" "$here/bench/make-small-jpegs.py" "$src" "$small" 5000
fi
small=$(cd "$small" && pwd)
(cd "$small" && LC_ALL=C ls -1 | grep -i -E '\.jpe?g$' | sed "s|^|$small/|") > "$work/small.list"
# The standard pipeline for keep-size: decode, then encode at quality Q with optimised tables.
cat > "$work/pipe.sh" <<'SH'
djpeg "$1" | cjpeg -quality "${Q:-50}" -optimize > "$OUT/$(basename "$1")"
SH

# One command per tool and mode; peers on all cores run one single-threaded process per file.
gm_cmd="gm mogrify -output-directory '$work/gm' -size 400x400 -thumbnail 200x -quality 50 -format jpeg"
vips_cmd="vipsthumbnail -s 200x -o '$work/vips/s%s.jpeg[Q=50,strip]'"
djpeg_cmd="djpeg -scale 1/8 -outfile /dev/null"
names=(floor-1 thumbwright-1 gm-1 vips-1 tw-baseline-1 floor-baseline-1
       floor-all thumbwright-all gm-all vips-all
       pipe-1 keep-1 pipe-all keep-all long-1 long-all
       small-tw-1 small-tw-all small-pil-all small-djpeg-all
       copy-1 copy-all cp cp-sync)
cmds=(
  "xargs -d '\n' -n1 -a '$work/jpegs' $djpeg_cmd"
  "'$bench' --threads 1 --no-copy --no-page '$src' '$work/tw'"
  "cd '$src' && env OMP_NUM_THREADS=1 xargs -d '\n' -a '$work/names' $gm_cmd"
  "env VIPS_CONCURRENCY=1 xargs -d '\n' -a '$work/list' $vips_cmd"
  "'$bench' --threads 1 --no-copy --no-page '$work/baseline' '$work/twb'"
  "xargs -d '\n' -n1 -a '$work/baseline.list' $djpeg_cmd"
  "xargs -d '\n' -n1 -P $cores -a '$work/jpegs' $djpeg_cmd"
  "'$bench' --no-copy --no-page '$src' '$work/tw'"
  "cd '$src' && env OMP_NUM_THREADS=1 xargs -d '\n' -n1 -P $cores -a '$work/names' $gm_cmd"
  "env VIPS_CONCURRENCY=1 xargs -d '\n' -n1 -P $cores -a '$work/list' $vips_cmd"
  "env OUT='$work/pipe' xargs -d '\n' -n1 -a '$work/jpegs' sh '$work/pipe.sh'"
  "'$bench' --keep-size --threads 1 --no-copy --no-page '$work/jpegdir' '$work/twk'"
  "env OUT='$work/pipe' xargs -d '\n' -n1 -P $cores -a '$work/jpegs' sh '$work/pipe.sh'"
  "'$bench' --keep-size --no-copy --no-page '$work/jpegdir' '$work/twk'"
  "'$bench' --threads 1 --no-copy --no-page '$work/long' '$work/twl'"
  "'$bench' --no-copy --no-page '$work/long' '$work/twl'"
  "'$bench' --threads 1 --no-copy --no-page '$small' '$work/tws'"
  "'$bench' --no-copy --no-page '$small' '$work/tws'"
  "'$pil_python' '$here/bench/pillow-thumbs.py' $cores 200 '$work/small.list' '$work/pils'"
  "xargs -d '\n' -n1 -P $cores -a '$work/small.list' $djpeg_cmd"
  "'$bench' --threads 1 --no-page '$src' '$work/twc'"
  "'$bench' --no-page '$src' '$work/twc'"
  "mkdir -p '$work/cp' && xargs -d '\n' -a '$work/list' cp -t '$work/cp'"
  "mkdir -p '$work/cp' && xargs -d '\n' -a '$work/list' cp -t '$work/cp' && sync -f '$work/cp'"
)
if [ -n "$before" ]; then
  names+=(before-1 before-all small-before-1 small-before-all)
  cmds+=("'$before' --threads 1 --no-copy --no-page '$src' '$work/tw'"
         "'$before' --no-copy --no-page '$src' '$work/tw'"
         "'$before' --threads 1 --no-copy --no-page '$small' '$work/tws'"
         "'$before' --no-copy --no-page '$small' '$work/tws'")
fi
# Between rounds the outputs are moved aside, not removed: on a file system without a journal,
# ext4 skips inodes freed in the last seconds when it makes new ones, and thousands removed
# just before a run would be counted against whatever runs next.
outputs="'$work/tw' '$work/twb' '$work/gm' '$work/vips' '$work/twk' '$work/twl' '$work/pipe' '$work/tws' '$work/pils' '$work/twc' '$work/cp'"
aside="mkdir -p '$work/aside' && t=\$(mktemp -d '$work/aside/r.XXXXXX') && for o in $outputs; do [ ! -e \"\$o\" ] || mv \"\$o\" \"\$t/\"; done"
fresh="$aside; mkdir -p '$work/gm' '$work/vips' '$work/pipe' '$work/pils'"
# Each command carries its name and round in its environment, so that the rounds alternate
# the commands and the results can still be told apart.
args=()
for i in "${!names[@]}"; do args+=("TW_ROUND={round} TW_NAME=${names[$i]} ${cmds[$i]}"); done
rounds=$(seq -s, 0 "$runs")
hyperfine --runs 1 -L round "$rounds" --style basic --export-json "$work/result.json" \
  --prepare "$fresh" \
  "${args[@]}" > "$work/hyperfine.log"

# Peak memory (for the peers on all cores: the largest single process) and page faults of one
# run of each.
for i in "${!names[@]}"; do
  bash -c "$fresh"
  /usr/bin/time -f '%R %M' -o "$work/rss.${names[$i]}" bash -c "${cmds[$i]}" > /dev/null 2>&1
done
rm -rf "$work/aside"

# What the process holds once a run on all cores has ended (the bench's own figure), and how
# long its end takes from its line of figures; the window's resident memory as the completion
# box opens, two seconds later and after it closed.
: > "$work/after"
for what in "corpus $src" "long-list $work/long" "keep-size --keep-size $work/jpegdir"; do
  read -r label args <<< "$what"
  # shellcheck disable=SC2086
  python3 - "$label" "$bench" --no-copy --no-page $args "$work/tafter" >> "$work/after" <<'PY'
import subprocess, sys, time
label, cmd = sys.argv[1], sys.argv[2:]
ends, resident = [], []
for _ in range(5):
    p = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    shown = None
    for line in p.stdout:
        if line.startswith("images ") and "resident MiB" in line:
            shown = time.perf_counter()
            resident.append(float(line.split("resident MiB")[1]))
    p.wait()
    if shown is not None:
        ends.append((time.perf_counter() - shown) * 1000)
ends.sort()
resident.sort()
if ends:
    print(f"{label} {resident[len(resident) // 2]:.1f} {ends[len(ends) // 2]:.1f} {ends[0]:.1f} {ends[-1]:.1f}")
PY
done
window_memory=$(dirname "$bench")/thumbwright-window-memory
: > "$work/window"
if [ -x "$window_memory" ]; then
  for what in "corpus $src" "long-list $work/long"; do
    read -r label dir <<< "$what"
    rm -rf "$work/twin"
    echo "$label $("$window_memory" "$dir" "$work/twin" 2> /dev/null | sed 's/.*resident MiB //' | tr '\n' ' ')" >> "$work/window"
  done
fi
rm -rf "$work/tafter" "$work/twin"
# Click to preview over the eight largest JPEGs in name order, a click 300 ms after the last
# preview was shown: with the next file drawn ahead meanwhile (as the window does) and without.
latency=$(dirname "$bench")/thumbwright-preview-latency
: > "$work/clicks"
if [ -x "$latency" ]; then
  mapfile -t largest < <(xargs -d '\n' -a "$work/jpegs" ls -S | head -8 | LC_ALL=C sort)
  "$latency" --click 300 "${largest[@]}" > "$work/clicks" 2> /dev/null || true
fi

# The syncs of a run over the corpus with copies and page: the page's own and one flush of the
# destination at the end.
strace -f -c -o "$work/syncs" -e trace=fsync,fdatasync,syncfs,sync,sync_file_range "$bench" "$src" "$work/tsync" \
  > /dev/null 2>&1 || true

# Keep-size quality guard: every output at the source's size, and its mean PSNR against the
# source's own decode, requantised and through pixels, at quality 50 and 85.
: > "$work/keep-quality"
for q in 50 85; do
  rm -rf "$work/kq" "$work/kp"
  "$bench" --keep-size --quality $q --no-copy --no-page "$work/jpegdir" "$work/kq" > /dev/null 2>&1
  "$bench" --keep-size --quality $q --pixel-path --no-copy --no-page "$work/jpegdir" "$work/kp" > /dev/null 2>&1
  while read -r f; do
    base=$(basename "${f%.*}")
    echo "$q $f $work/kq/image/Thumbnail/s$base.jpeg $work/kp/image/Thumbnail/s$base.jpeg"
  done < "$work/jpegs" > "$work/keep-pairs.$q"
  # shellcheck disable=SC2016
  xargs -d '\n' -P "$cores" -a "$work/keep-pairs.$q" -I{} sh -c 'set -- $1
    same=$([ "$(identify -quiet -format "%w %h" "$2[0]")" = "$(identify -quiet -format "%w %h" "$3")" ] && echo yes || echo no)
    a=$(compare -quiet -metric PSNR "$2[0]" "$3" null: 2>&1 || true)
    b=$(compare -quiet -metric PSNR "$2[0]" "$4" null: 2>&1 || true)
    echo "$1 $same ${a%% *} ${b%% *}"' _ {} >> "$work/keep-quality"
done

# Leave every tool's thumbnails in place for the checks below.
rm -rf "$work/tw" "$work/gm" "$work/vips"; mkdir -p "$work/gm" "$work/vips"
"$bench" --threads 1 --no-copy "$src" "$work/tw" > /dev/null 2>&1
"$bench" --no-copy "$src" "$work/twn" > /dev/null 2>&1
(cd "$src" && OMP_NUM_THREADS=1 xargs -d '\n' -a "$work/names" gm mogrify -output-directory "$work/gm" -size 400x400 \
  -thumbnail 200x -quality 50 -format jpeg)
VIPS_CONCURRENCY=1 xargs -d '\n' -a "$work/list" vipsthumbnail -s 200x -o "$work/vips/s%s.jpeg[Q=50,strip]" 2> /dev/null
# Pillow at quality 50: its own thumbnail step (a reduced draft, then its filter), saved as it
# saves by default and with optimised Huffman tables.
mkdir -p "$work/pil" "$work/pilopt"
"$pil_python" - "$work/list" "$work" <<'PY'
import os, sys
from PIL import Image, ImageOps
work = sys.argv[2]
for path in open(sys.argv[1]).read().split('\n'):
    if not path:
        continue
    im = ImageOps.exif_transpose(Image.open(path))
    im.thumbnail((200, 1 << 20))
    im = im.convert('RGB')
    base = os.path.splitext(os.path.basename(path))[0]
    im.save(os.path.join(work, 'pil', base + '.jpeg'), quality=50)
    im.save(os.path.join(work, 'pilopt', base + '.jpeg'), quality=50, optimize=True)
PY

# References: a full decode, resampled (ImageMagick's Lanczos filter) to each thumbnail's size
# in the file's own sRGB values, as the thumbnailers themselves resample. REFERENCE=linear resamples in linear
# light instead, which scores every tool about 1 dB lower.
mkdir -p "$work/ref"
: > "$work/quality"
twthumbs="$work/tw/image/Thumbnail"
for name in "${files[@]}"; do
  base=${name%.*}
  wh=$(identify -quiet -format '%w %h' "$twthumbs/s$base.jpeg")
  read -r w h <<< "$wh"
  sw=$(identify -quiet -format '%w' "$src/$name[0]")
  shh=$(identify -quiet -format '%h' "$src/$name[0]")
  if [ "${REFERENCE:-srgb}" = linear ]; then
    convert -quiet "$src/$name[0]" -auto-orient -colorspace RGB -filter Lanczos -resize "${w}x${h}!" -colorspace sRGB \
      "PNG24:$work/ref/$base.png"
  else
    convert -quiet "$src/$name[0]" -auto-orient -filter Lanczos -resize "${w}x${h}!" "PNG24:$work/ref/$base.png"
  fi
  # The PSNR of a thumbnail and its bytes.
  psnr() {
    [ -f "$1" ] || { echo nan 0; return; }
    local d
    d=$(identify -quiet -format '%w %h' "$1")
    if [ "$d" != "$w $h" ]; then
      convert -quiet "$1" -resize "${w}x${h}!" "PNG24:$work/resized.png"
      p=$(compare -quiet -metric PSNR "$work/resized.png" "$work/ref/$base.png" null: 2>&1 || true)
    else
      p=$(compare -quiet -metric PSNR "$1" "$work/ref/$base.png" null: 2>&1 || true)
    fi
    echo "${p%% *} $(stat -c %s "$1")"
  }
  echo "$name $sw $shh $w $h $(psnr "$twthumbs/s$base.jpeg") $(psnr "$work/gm/$base.jpeg") $(psnr "$work/vips/s$base.jpeg")" \
    "$(psnr "$work/pil/$base.jpeg") $(psnr "$work/pilopt/$base.jpeg")" >> "$work/quality"
done

same_thumbs=yes
diff -r "$work/tw/image/Thumbnail" "$work/twn/image/Thumbnail" > /dev/null || same_thumbs=no
same_page=yes
cmp -s "$work/tw/sample.html" "$work/twn/sample.html" || same_page=no

python3 - "$work" "$cores" "$same_thumbs" "$same_page" <<'PY'
import json, math, os, re, sys
work, cores, same_thumbs, same_page = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
times = {}
for x in json.load(open(os.path.join(work, "result.json")))["results"]:
    if x["parameters"]["round"] == "0":
        continue  # warm-up round
    name = x["command"].split()[1].split("=", 1)[1]
    times.setdefault(name, []).append(x["mean"])
mean = {k: sum(v) / len(v) for k, v in times.items()}
rss = {k: int(open(os.path.join(work, "rss." + k)).read().split()[-1]) / 1024 for k in mean}
faults = {k: int(open(os.path.join(work, "rss." + k)).read().split()[-2]) for k in mean}
floor, floor_all, floor_base = mean["floor-1"], mean["floor-all"], mean["floor-baseline-1"]

def row(name, label, ref):
    print(f"  {label:<44} {mean[name]:7.3f} s  {mean[name] / ref:5.2f} x floor  {rss[name]:7.1f} MiB")

print(f"{cores} cores, {len(times['floor-1'])} rounds; floor (djpeg -scale 1/8 over the JPEGs) = {floor:.3f} s")
print("one thread:")
row("floor-1", "djpeg -scale 1/8, one process per file", floor)
row("thumbwright-1", "thumbwright-bench --threads 1", floor)
row("gm-1", "gm mogrify -size 400x400 -thumbnail 200x", floor)
row("vips-1", "vipsthumbnail", floor)
print(f"baseline JPEGs only (floor {floor_base:.3f} s):")
row("floor-baseline-1", "djpeg -scale 1/8, one process per file", floor_base)
row("tw-baseline-1", "thumbwright-bench --threads 1", floor_base)
print(f"all {cores} cores (peers: one process per file, xargs -P {cores}; memory: largest process):")
row("floor-all", "djpeg -scale 1/8", floor)
row("thumbwright-all", "thumbwright-bench", floor)
row("gm-all", "gm mogrify", floor)
row("vips-all", "vipsthumbnail", floor)
speedup = mean["thumbwright-1"] / mean["thumbwright-all"]
print(f"thumbwright speed-up on all cores: {speedup:.2f} x (target {0.75 * min(cores, 8):.2f} x)")

pipe = mean["pipe-1"]
print(f"keep-size, the JPEGs at quality 50 (pipeline djpeg | cjpeg -optimize one file after another = {pipe:.3f} s):")
for name, label in (("pipe-1", "djpeg | cjpeg, one file after another"), ("keep-1", "thumbwright-bench --keep-size --threads 1"),
                    ("pipe-all", f"djpeg | cjpeg, xargs -P {cores}"), ("keep-all", "thumbwright-bench --keep-size")):
    print(f"  {label:<44} {mean[name]:7.3f} s  {mean[name] / pipe:5.2f} x pipeline  {rss[name]:7.1f} MiB")
print(f"  all cores against the pipeline on all cores: {mean['keep-all'] / mean['pipe-all']:.2f} x (target 1.0)")
long1, longall = mean["long-1"], mean["long-all"]
print(f"long list ({10 * len(open(os.path.join(work, 'list')).read().split()) } photos), width 200: one worker {long1:.3f} s "
      f"({faults['long-1']} page faults), all cores {longall:.3f} s ({faults['long-all']} page faults), "
      f"{rss['long-all']:.1f} MiB; speed-up {long1 / longall:.2f} x (target {0.8 * cores:.2f} x)")
keep = {}
for line in open(os.path.join(work, "keep-quality")):
    q, same, a, b = line.split()
    k = keep.setdefault(q, {"same": 0, "n": 0, "dct": [], "pix": []})
    k["n"] += 1
    k["same"] += same == "yes"
    for key, value in (("dct", a), ("pix", b)):
        m = re.match(r"[0-9.]+|inf", value)
        if m:
            k[key].append(99.0 if m.group() == "inf" else float(m.group()))
for q, k in sorted(keep.items()):
    print(f"keep-size PSNR at Q{q} against the source: requantised {sum(k['dct']) / len(k['dct']):.2f} dB, "
          f"pixel path {sum(k['pix']) / len(k['pix']):.2f} dB; source's size {k['same']} of {k['n']}")

cols = {"thumbwright": [], "gm": [], "vips": [], "pillow": [], "pillow -O": []}
sizes = {k: 0 for k in cols}
wrong_size = []
for line in open(os.path.join(work, "quality")):
    name, sw, sh, w, h, *p = line.split()
    sw, sh, w, h = int(sw), int(sh), int(w), int(h)
    if w != 200 or abs(h - 200 * sh / sw) > 0.5 + 1e-9:
        wrong_size.append(f"{name} {w}x{h}")
    for key, value, size in zip(cols, p[0::2], p[1::2]):
        m = re.match(r"[0-9.]+|inf|nan", value)
        v = math.nan if not m or m.group() == "nan" else 99.0 if m.group() == "inf" else float(m.group())
        cols[key].append(v)
        sizes[key] += int(size)
for key, vals in cols.items():
    good = [v for v in vals if not math.isnan(v)]
    print(f"mean PSNR {key:<12} {sum(good) / len(good):6.2f} dB over {len(good)} thumbnails, {sizes[key]} bytes")
print("every thumbnail the asked size:", "yes" if not wrong_size else "no: " + ", ".join(wrong_size))
print("one thread and all cores: same thumbnails", same_thumbs + ", same page", same_page)

pil = mean["small-pil-all"]
print(f"{len(open(os.path.join(work, 'small.list')).read().split())} small JPEGs (320 x 240), width 200 "
      f"(Pillow's pool of {cores} processes = {pil:.3f} s):")
for name, label in (("small-pil-all", f"Pillow, a pool of {cores} processes"),
                    ("small-djpeg-all", f"djpeg -scale 1/8, xargs -P {cores}"),
                    ("small-tw-all", "thumbwright-bench"), ("small-tw-1", "thumbwright-bench --threads 1"),
                    ("small-before-all", "earlier thumbwright-bench"),
                    ("small-before-1", "earlier thumbwright-bench --threads 1")):
    if name in mean:
        print(f"  {label:<44} {mean[name]:7.3f} s  {mean[name] / pil:5.2f} x Pillow  {rss[name]:7.1f} MiB")
print(f"  all cores against Pillow's pool: {mean['small-tw-all'] / pil:.2f} x (target 0.7)")
if "before-1" in mean:
    for now, was, label in (("thumbwright-1", "before-1", "corpus, one thread"), ("thumbwright-all", "before-all", "corpus, all cores"),
                            ("small-tw-1", "small-before-1", "small JPEGs, one thread"),
                            ("small-tw-all", "small-before-all", "small JPEGs, all cores")):
        print(f"  {label:<28} this build {mean[now]:7.3f} s, earlier {mean[was]:7.3f} s: {mean[now] / mean[was]:.2f} x")
cp = mean["cp"]
print(f"copies of the {len(open(os.path.join(work, 'list')).read().split())} photos (cp of the same files into one folder = {cp:.3f} s, "
      f"then on the device as a run's end puts them, sync -f: {mean['cp-sync']:.3f} s):")
for now, without, label in (("copy-1", "thumbwright-1", "one thread"), ("copy-all", "thumbwright-all", "all cores")):
    cost = mean[now] - mean[without]
    print(f"  {label:<28} with copies {mean[now]:7.3f} s, without {mean[without]:7.3f} s: copies cost {cost:7.3f} s = "
          f"{cost / cp:5.2f} x cp (target at most 1.5)")
print(f"after a run on all cores, no copies, no page (median of 5):")
for line in open(os.path.join(work, "after")):
    label, resident, end, fastest, slowest = line.split()
    print(f"  {label:<28} resident {float(resident):7.1f} MiB; the process's end {float(end):5.1f} ms "
          f"({fastest}-{slowest}) after its line (targets 100 MiB, 10 ms)")
for line in open(os.path.join(work, "window")):
    f = line.split()
    if len(f) == 5:
        print(f"  the window, {f[0]:<17} resident before the run {f[1]} MiB, as the completion box opens {f[2]} MiB, "
              f"2 s later {f[3]} MiB, 2 s after it closed {f[4]} MiB (target 100 MiB)")
clicks = open(os.path.join(work, "clicks")).read().strip()
if clicks:
    print("click to preview, the eight largest JPEGs, a click 300 ms after the last preview (3 alternating rounds):")
    for line in clicks.split("\n"):
        print("  " + line)
syncs = {}
for line in open(os.path.join(work, "syncs")):
    f = line.split()
    if len(f) >= 5 and f[-1] in ("fsync", "fdatasync", "syncfs", "sync", "sync_file_range"):
        syncs[f[-1]] = int(f[3])
flushes = sum(syncs.get(k, 0) for k in ("fsync", "fdatasync", "syncfs", "sync"))
print(f"syncs of a corpus run with copies and page: {flushes} ({', '.join(f'{k} {v}' for k, v in sorted(syncs.items())) or 'none'}; target at most 3)")
PY
