#!/usr/bin/env bash
# Holds Right over a folder of slow files (6000x4000 PNGs, some hundreds of milliseconds each to
# decode) and reports what the screen did meanwhile.
#   bench/walk-held.sh [BINARY] [FILES] [REPEAT_MS] [RUNS]
#   (defaults build/release/bin/tavrel, 40 files, a press every 40 ms as a held key repeats, 3 runs)
# Per run: steps made, pictures shown while the key was held and how many of them were interim
# ones, the longest time the screen stayed unchanged from the first step to the last, and the
# time from the last step to its picture.
set -euo pipefail
cd "$(dirname "$0")/.."
binary=$(realpath "${1:-build/release/bin/tavrel}")
files=${2:-40}
repeat=${3:-40}
runs=${4:-3}
set --  # the setup takes its arguments as packages to install
. bench/e2e-setup.sh

# The six tinted photos as PNGs; the folder holds links to them in walking order.
png=$work/img/png24held
mkdir -p "$png"
for i in 1 2 3 4 5 6; do
  [ -f "$png/0$i.png" ] || /usr/bin/convert "$work/img/photo24/0$i.jpg" "$png/0$i.png"
done
dir=$work/img/held$files
if [ ! -e "$dir/$(printf %03d "$files").png" ]; then
  mkdir -p "$dir"
  for i in $(seq "$files"); do
    ln -f "$png/0$(((i - 1) % 6 + 1)).png" "$dir/$(printf %03d "$i").png"
  done
fi

for run in $(seq "$runs"); do
  log=$(mktemp "${TMPDIR:-/tmp}/tavrel-walk-held.XXXXXX")
  xvfb-run -a -s "-screen 0 1920x1080x24" bash -c '
    binary=$1 dir=$2 log=$3 xkeys=$4 presses=$5 repeat=$6
    TAVREL_TIMING=$log "$binary" "$dir/001.png" & pid=$!
    for _ in $(seq 400); do
      grep -qa "first_render_ms" "$log" 2>/dev/null && break
      sleep 0.05
    done
    sleep 3  # the neighbours are preloaded, as before a real walk
    "$xkeys" Right "$presses" "$repeat"
    sleep 4
    kill $pid; wait $pid 2>/dev/null || true
  ' _ "$binary" "$dir" "$log" "$work/xkeys" "$((files - 1))" "$repeat"
  python3 - "$log" "$run" <<'PY'
import re, sys
text = open(sys.argv[1], encoding="utf-8-sig", errors="replace").read()
steps, shown, interim = [], [], 0
for line in text.splitlines():
    m = re.match(r"\[\s*([\d.]+)ms\] (.*)", line)
    if not m:
        continue
    t, msg = float(m.group(1)), m.group(2)
    if msg.startswith("cache: hit ") or msg.startswith("cache: miss "):
        steps.append(t)
    elif msg.startswith("nav: ") or re.match(r"decode: interim id=\d+ idx=\d+ shown", msg):
        shown.append(t)
        interim += msg.startswith("decode: interim")
if not steps:
    sys.exit(f"run {sys.argv[2]}: no steps logged")
first, last = steps[0], steps[-1]
during = [t for t in shown if first <= t <= last]
marks = [first] + during + [last]
longest = max(b - a for a, b in zip(marks, marks[1:]))
after = [t for t in shown if t > last]
settle = (after[-1] - last) if after else float("nan")
print(f"run {sys.argv[2]}: steps={len(steps)} held_ms={last - first:.0f} "
      f"shown_while_held={len(during)} interim_total={interim} "
      f"longest_unchanged_ms={longest:.0f} last_step_to_picture_ms={settle:.0f}")
PY
  rm -f "$log"
done
