#!/usr/bin/env bash
# Time to first picture of Tavrel against feh and qimgv for every benchmark format, and the first
# "next image" step right after the first picture, in one interleaved run under Xvfb 1920x1080.
#   bench/ttfp-compare.sh [RUNS]      (default 5; needs a Release build in build/release)
#   FRESH_SERVER=1 bench/ttfp-compare.sh   (a new Xvfb for every measurement instead)
# Prints one table of medians. By default every measurement shares one Xvfb, warmed once: a
# desktop's framebuffer has long been touched, while a fresh Xvfb charges its first touch of
# the screen (50-90 ms of page faults for 1920x1080 here) to whichever window covers most of it. Installs the comparison viewers, ImageMagick and heif-enc (for the
# test images) when missing.
#   WAYLAND=1 bench/ttfp-compare.sh [RUNS]   (the same on a headless sway 1920x1080 against imv
#   and swayimg, Wayland builds: the centre pixel is polled through grim, keys go through wtype)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
if [ -n "${WAYLAND:-}" ]; then
  . bench/e2e-setup.sh sway grim wtype imv swayimg libheif-examples
else
  . bench/e2e-setup.sh feh qimgv libheif-examples
fi
img=$work/img
[ -x "$work/ttfp" ] || cc -O2 -o "$work/ttfp" "$shared/ttfp.c" -lX11 -lXtst
[ -f "$img/png05/06.png" ] || sh bench/make-format-images.sh "$img" >/dev/null

# row label | folder | first file | steps timed (the first one follows the first picture by ~20 ms)
rows=(
  "24 MP photo JPEG|photo24|01.jpg|3"
  "24 MP noisy JPEG|noise24|01.jpg|0"
  "12 MP phone JPEG|phone12|01.jpg|0"
  "12 MP HEIC|heic12|01.heic|0"
  "24 MP PNG|png24|01.png|0"
  "24 MP TIFF (LZW)|tiff24|01.tif|0"
  "24 MP WebP|webp24|01.webp|0"
  "0.5 MP PNG|png05|01.png|0"
)
viewers=(tavrel feh qimgv)
raw=$work/ttfp-compare.txt
: >"$raw"
declare -A gave_up=()

server() {  # runs a command on the shared display, or on a fresh one
  if [ -n "${FRESH_SERVER:-}" ]; then xvfb-run -a -s "-screen 0 1920x1080x24" "$@"; else "$@"; fi
}
timer=("$work/ttfp")
if [ -n "${WAYLAND:-}" ]; then
  # sway refuses root: it runs as nobody, and root's clients reach its socket all the same.
  rows=("${rows[0]}" "${rows[-1]}")
  viewers=(tavrel imv swayimg)
  timer=(python3 bench/wl-ttfp.py)
  runtime=$(mktemp -d /tmp/tavrel-bench-sway-XXXXXX)
  printf 'output HEADLESS-1 resolution 1920x1080\ndefault_border none\n' >"$runtime/config"
  as_user=()
  if [ "$(id -u)" -eq 0 ]; then
    chown -R 65534:65534 "$runtime"
    as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  fi
  env -i PATH=/usr/bin:/bin HOME="$runtime" XDG_RUNTIME_DIR="$runtime" WLR_BACKENDS=headless \
    WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 "${as_user[@]}" sway -c "$runtime/config" \
    >/dev/null 2>&1 &
  sway_pid=$!
  while ! ls "$runtime"/sway-ipc.*.sock >/dev/null 2>&1; do sleep 0.05; done
  unset DISPLAY
  export XDG_RUNTIME_DIR=$runtime WAYLAND_DISPLAY=wayland-1
  SWAYSOCK=$(ls "$runtime"/sway-ipc.*.sock)
  export SWAYSOCK
  # A keyboard present throughout, as on a desktop: each wtype's own comes and goes.
  wtype -s 36000000 &
  keyboard_pid=$!
  trap 'kill $keyboard_pid $sway_pid 2>/dev/null; rm -rf "$runtime"' EXIT
  "${timer[@]}" -t 15000 -- build/release/bin/tavrel "$img/png05/01.png" >/dev/null || true
elif [ -z "${FRESH_SERVER:-}" ]; then
  rm -f "$work/display"
  Xvfb -displayfd 5 -screen 0 1920x1080x24 -nolisten tcp 5>"$work/display" 2>/dev/null &
  xvfb_pid=$!
  trap 'kill $xvfb_pid 2>/dev/null' EXIT
  while [ ! -s "$work/display" ]; do sleep 0.05; done
  export DISPLAY=:$(cat "$work/display")
  # One full-screen picture touches the whole framebuffer.
  "$work/ttfp" -t 15000 -- build/release/bin/tavrel "$img/png05/01.png" >/dev/null || true
fi

command_of() {  # viewer folder first-file
  case $1 in
    tavrel) echo "build/release/bin/tavrel $img/$2/$3" ;;
    feh) echo "feh -Z --scale-down $(ls "$img/$2"/* | sort | tr '\n' ' ')" ;;
    qimgv) echo "qimgv $img/$2/$3" ;;
    imv) echo "imv-wayland $(ls "$img/$2"/* | sort | tr '\n' ' ')" ;;
    swayimg) echo "swayimg $(ls "$img/$2"/* | sort | tr '\n' ' ')" ;;
  esac
}

for run in $(seq "$runs"); do
  for row in "${rows[@]}"; do
    IFS='|' read -r label dir first steps <<<"$row"
    for viewer in "${viewers[@]}"; do
      # A viewer that cannot show a format is asked once, not every run.
      [ -n "${gave_up[$viewer/$dir]:-}" ] && continue
      # shellcheck disable=SC2046
      out=$(server "${timer[@]}" -t 15000 -n "$steps" -- \
              $(command_of "$viewer" "$dir" "$first") 2>/dev/null | tr '\n' ' ' || true)
      case $out in *first_ms=-1*|"") gave_up[$viewer/$dir]=1 ;; esac
      echo "$run|$label|$viewer|$out" >>"$raw"
    done
  done
done

python3 - "$raw" "${viewers[@]}" <<'PY'
import re, statistics, sys
raw, viewers = sys.argv[1], sys.argv[2:]
figures, order = {}, []
for line in open(raw):
    _, label, viewer, out = line.rstrip("\n").split("|", 3)
    values = dict(re.findall(r"(\w+)=(-?[\d.]+)", out))
    for key, value in values.items():
        name = {"first_ms": label, "step1_ms": "first step after the first picture"}.get(
            key, "later steps")
        if name not in order: order.append(name)
        figures.setdefault((name, viewer), []).append(float(value))
def median(name, viewer):
    got = [v for v in figures.get((name, viewer), []) if v >= 0]
    return statistics.median(got) if got else None
print("| file | " + " | ".join(viewers) + " | Tavrel / best peer |")
print("|---" * (len(viewers) + 2) + "|")
for name in order:
    cells = [median(name, v) for v in viewers]
    peers = [c for c in cells[1:] if c is not None]
    ratio = f"{cells[0] / min(peers):.2f}" if cells[0] is not None and peers else "—"
    print(f"| {name} | " + " | ".join("—" if c is None else f"{c:.0f}" for c in cells) + f" | {ratio} |")
PY
