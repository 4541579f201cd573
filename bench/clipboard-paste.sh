#!/usr/bin/env bash
# How long Ctrl+C and a paste of a 6000x4000 copy keep the viewer from answering, under Xvfb.
#   bench/clipboard-paste.sh [BINARY] [IMAGE] [WAIT_MS]
#   (defaults build/release/bin/tavrel, a 24 MP bench photo, 5000 ms between the steps)
# Prints clippaste's figures: copy time and stall, paste time and stall at once and later.
set -euo pipefail
cd "$(dirname "$0")/.."
binary=$(realpath "${1:-build/release/bin/tavrel}")
. bench/e2e-setup.sh
[ -x "$work/clippaste" ] || cc -O2 -o "$work/clippaste" bench/clippaste.c -lX11 -lXtst
image=$(realpath "${2:-$work/img/photo24/01.jpg}")
wait_ms=${3:-5000}

log=$(mktemp "${TMPDIR:-/tmp}/tavrel-clip.XXXXXX")
trap 'rm -f "$log"' EXIT
xvfb-run -a -s "-screen 0 1920x1080x24" bash -c '
  binary=$1 image=$2 log=$3 clippaste=$4 wait_ms=$5
  TAVREL_TIMING=$log "$binary" "$image" & pid=$!
  for _ in $(seq 400); do
    grep -qa "first_render_ms" "$log" 2>/dev/null && break
    sleep 0.05
  done
  "$clippaste" "$log" "$wait_ms"
  kill $pid; wait $pid 2>/dev/null || true
' _ "$binary" "$image" "$log" "$work/clippaste" "$wait_ms"
