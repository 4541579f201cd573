#!/usr/bin/env bash
# Time to first picture and step times of Tavrel against other viewers, in one run, under Xvfb.
#   bench/ttfp-compare.sh [RUNS]      (default 5; needs a Release build in build/release)
# Installs the comparison viewers and ImageMagick (for the test images) when missing.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
shared=../shared/tools
work=build/bench-e2e
mkdir -p "$work"

need=()
for p in feh qimgv imagemagick xvfb xauth libxtst-dev; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi
[ -x "$work/ttfp" ] || cc -O2 -o "$work/ttfp" "$shared/ttfp.c" -lX11 -lXtst
[ -f "$work/img/photo24/06.jpg" ] || sh "$shared/make-bench-images" "$work/img" >/dev/null

# One viewer, RUNS times, each in a fresh 1920x1080 Xvfb; prints the median of every figure.
measure() {
  local name=$1 steps=$2; shift 2
  local out=$work/$name.txt
  : >"$out"
  for _ in $(seq "$runs"); do
    xvfb-run -a -s "-screen 0 1920x1080x24" "$work/ttfp" -t 20000 -n "$steps" -- "$@" 2>/dev/null \
      | tr '\n' ' ' >>"$out"
    echo >>"$out"
  done
  python3 - "$name" "$out" <<'PY'
import re, statistics, sys
name, path = sys.argv[1], sys.argv[2]
figures = {}
for line in open(path):
    for key, value in re.findall(r'(\w+)=(-?[\d.]+)', line):
        figures.setdefault(key, []).append(float(value))
cells = [f"{k}={statistics.median(v):.1f}" for k, v in figures.items()]
print(f"{name:10s} median of {max(map(len, figures.values()), default=0)}: " + " ".join(cells))
PY
}

photo=$work/img/photo24
measure tavrel 5 build/release/tavrel "$photo/01.jpg"
measure feh 5 feh -Z --scale-down "$photo"/0{1,2,3,4,5,6}.jpg
measure qimgv 5 qimgv "$photo/01.jpg"
