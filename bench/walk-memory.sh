#!/usr/bin/env bash
# Peak memory of the viewer while walking a folder of 50 24-megapixel JPEGs forward to the end
# and back, under Xvfb, with XTest key presses.
#   bench/walk-memory.sh [BINARY] [DELAY_MS]   (defaults build/release/tavrel, 150 ms a step)
# Prints the peak RSS (VmHWM of /proc/PID/status) and the largest image cache the log shows.
set -euo pipefail
cd "$(dirname "$0")/.."
binary=$(realpath "${1:-build/release/tavrel}")
delay=${2:-150}
shared=../shared/tools
work=build/bench-e2e
mkdir -p "$work"

need=()
for p in imagemagick xvfb xauth libxtst-dev; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi
[ -x "$work/xkeys" ] || cc -O2 -o "$work/xkeys" bench/xkeys.c -lX11 -lXtst
[ -f "$work/img/photo24/06.jpg" ] || sh "$shared/make-bench-images" "$work/img" >/dev/null

# 50 files: the six tinted bench photos over and over, under names in walking order.
walk=$work/img/walk50
if [ ! -f "$walk/50.jpg" ]; then
  mkdir -p "$walk"
  for i in $(seq 50); do
    cp "$work/img/photo24/0$(((i - 1) % 6 + 1)).jpg" "$walk/$(printf %02d "$i").jpg"
  done
fi

log=$(mktemp "${TMPDIR:-/tmp}/tavrel-walk.XXXXXX")
trap 'rm -f "$log"' EXIT
xvfb-run -a -s "-screen 0 1920x1080x24" bash -c '
  binary=$1 walk=$2 log=$3 xkeys=$4 delay=$5
  TAVREL_TIMING=$log "$binary" "$walk/01.jpg" & pid=$!
  for _ in $(seq 200); do
    grep -qa "first_render_ms" "$log" 2>/dev/null && break
    sleep 0.05
  done
  "$xkeys" Right 49 "$delay"
  "$xkeys" Left 49 "$delay"
  sleep 1
  grep -E "^Vm(HWM|RSS)" /proc/$pid/status
  kill $pid; wait $pid 2>/dev/null || true
' _ "$binary" "$walk" "$log" "$work/xkeys" "$delay"
python3 - "$log" <<'PY'
import re, sys
text = open(sys.argv[1], encoding="utf-8-sig", errors="replace").read()
caches = [int(v) for v in re.findall(r"cache=(\d+)MB", text)]
navs = re.findall(r"nav: (\w+) idx=(\d+) id=\d+ total_ms=([\d.]+)", text)
hits = text.count("cache: hit")
print(f"steps={len(navs)} cache_hits={hits} largest_cache={max(caches, default=0)}MB "
      f"evict_lines={text.count('cache: evict')} budget_skips={text.count('skipped budget')}")
PY
