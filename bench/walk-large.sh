#!/usr/bin/env bash
# Steps through 24-megapixel JPEGs decoded at full size (96 MB each, so only one neighbour fits
# in the image cache beside the picture on screen), under an Xvfb screen larger than the photos.
#   bench/walk-large.sh [BINARY] [DELAY_MS]   (defaults build/release/bin/tavrel, 3000 ms a step)
# Walks right 7 times, then left 4 times, and prints each step: cache hit or miss, total_ms.
set -euo pipefail
cd "$(dirname "$0")/.."
binary=$(realpath "${1:-build/release/bin/tavrel}")
delay=${2:-3000}
. bench/e2e-setup.sh
walk=$(walk_folder 12)

log=$(mktemp "${TMPDIR:-/tmp}/tavrel-walk-large.XXXXXX")
trap 'rm -f "$log"' EXIT
xvfb-run -a -s "-screen 0 6144x4096x24" bash -c '
  binary=$1 walk=$2 log=$3 xkeys=$4 delay=$5
  TAVREL_TIMING=$log "$binary" "$walk/01.jpg" & pid=$!
  for _ in $(seq 400); do
    grep -qa "first_render_ms" "$log" 2>/dev/null && break
    sleep 0.05
  done
  sleep $((delay / 1000 + 1))
  "$xkeys" Right 7 "$delay"
  "$xkeys" Left 4 "$delay"
  kill $pid; wait $pid 2>/dev/null || true
' _ "$binary" "$walk" "$log" "$work/xkeys" "$delay"
python3 - "$log" <<'PY'
import re, sys
text = open(sys.argv[1], encoding="utf-8-sig", errors="replace").read()
steps = []
for line in text.splitlines():
    m = re.search(r"cache: (hit|miss) ", line)
    if m:
        steps.append([m.group(1), None])
    m = re.search(r"nav: (\w+) idx=(\d+) id=\d+ total_ms=([\d.]+)", line)
    if m and steps and steps[-1][1] is None:
        steps[-1][1] = (m.group(1), int(m.group(2)), float(m.group(3)))
for kind, nav in steps:
    if nav:
        print(f"{nav[0]:4} idx={nav[1]:2} {kind:4} total_ms={nav[2]:.1f}")
hits = [n[2] for k, n in steps if n and k == "hit"]
misses = [n[2] for k, n in steps if n and k == "miss"]
def median(v):
    return sorted(v)[len(v) // 2] if v else 0.0
print(f"steps={len(steps)} hits={len(hits)} (median {median(hits):.1f} ms) "
      f"misses={len(misses)} (median {median(misses):.1f} ms) "
      f"evict_lines={text.count('cache: evict')} budget_skips={text.count('skipped budget')} "
      f"preloads_done={text.count('preload: done')}")
PY
