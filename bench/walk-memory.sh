#!/usr/bin/env bash
# Peak memory of the viewer while walking a folder of 50 24-megapixel JPEGs forward to the end
# and back, under Xvfb, with XTest key presses.
#   bench/walk-memory.sh [BINARY] [DELAY_MS]   (defaults build/release/bin/tavrel, 150 ms a step)
# Prints the peak RSS (VmHWM of /proc/PID/status) and the largest image cache the log shows.
set -euo pipefail
cd "$(dirname "$0")/.."
binary=$(realpath "${1:-build/release/bin/tavrel}")
delay=${2:-150}
. bench/e2e-setup.sh
walk=$(walk_folder 50)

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
