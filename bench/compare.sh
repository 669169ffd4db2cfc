#!/usr/bin/env bash
# Times thumbwright-bench side by side with vipsthumbnail doing the same work (thumbnails
# 200 px wide at quality 50, no copies, no page) over the photos of SOURCE_DIR, in one
# hyperfine run (thumbwright with one worker and with one per core), and prints the ratios.
#   bench/compare.sh SOURCE_DIR        (needs: hyperfine, libvips-tools, python3)
set -euo pipefail
src=${1:?usage: bench/compare.sh SOURCE_DIR}
here=$(cd "$(dirname "$0")/.." && pwd)
bench=${THUMBWRIGHT_BENCH:-$here/build/bench/thumbwright-bench}
for t in hyperfine vipsthumbnail python3 "$bench"; do
  command -v "$t" >/dev/null || { echo "compare: missing $t (apt-get install hyperfine libvips-tools; make build)" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/tw-compare.XXXXXX")
trap 'rm -rf "$work"' EXIT
# The same list for both: every accepted name, in byte order.
mapfile -t files < <(cd "$src" && LC_ALL=C ls -1 | grep -i -E '\.(jpe?g|bmp)' || true)
[ ${#files[@]} -gt 0 ] || { echo "compare: no photos in $src" >&2; exit 2; }
printf '%s\n' "${files[@]/#/$src/}" > "$work/list"

hyperfine --warmup 1 --runs "${RUNS:-5}" --export-json "$work/result.json" \
  --prepare "rm -rf '$work/tw' '$work/vips'; mkdir -p '$work/vips'" \
  -n thumbwright-1 "'$bench' --threads 1 --no-copy --no-page '$src' '$work/tw'" \
  -n thumbwright "'$bench' --no-copy --no-page '$src' '$work/tw'" \
  -n vipsthumbnail "xargs -d '\n' -a '$work/list' vipsthumbnail -s 200x -o '$work/vips/s%s.jpeg[Q=50,strip]'"

python3 - "$work/result.json" <<'PY'
import json, sys
r = {x["command"]: x["mean"] for x in json.load(open(sys.argv[1]))["results"]}
v = r["vipsthumbnail"]
for name in ("thumbwright-1", "thumbwright"):
    print(f"{name}: {r[name]:.3f} s = {r[name] / v:.2f} x vipsthumbnail ({v:.3f} s, one process, one file at a time)")
PY
