#!/usr/bin/env bash
# Time until the WHOLE first picture is on screen (the window's centre row and column equal the
# settled picture) for Tavrel and the viewers people pick, on real photographs: Debian's
# plasma-workspace-wallpapers, camera- and phone-style JPEGs made from them (with and without
# restart markers) and grid HEICs, in one interleaved run on one warmed Xvfb 1920x1080.
#   bench/real-first-picture.sh [RUNS]   (default 5; needs a Release build in build/release)
# Each file sits in a folder with two copies of itself, so neighbours are preloaded as usual.
# Prints one table of medians (ms) with the ratio to the best peer, and the load average.
# imv is left out: its X11 build shows nothing but white, then black, under Xvfb (it draws with OpenGL).
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
. bench/e2e-setup.sh plasma-workspace-wallpapers libjpeg-turbo-progs libheif-examples \
  feh nsxiv gpicview qimgv eog
real=$work/real
walls=/usr/share/wallpapers
[ -x "$work/rtfp" ] || cc -O2 -o "$work/rtfp" "$shared/rtfp.c" -lX11 -lXtst

# folder name | how the first file is made (a shell command writing $out)
images=(
  "jpeg03|convert $walls/SafeLanding/contents/images/5120x2880.jpg -resize 640x360 -quality 90 \$out"
  "tiff02|convert $walls/Path/contents/images/2560x1600.jpg -resize 560x350 -compress lzw \$out"
  "png2|cp $walls/Altai/contents/images/1080x1920.png \$out"
  "jpeg4|cp $walls/Path/contents/images/2560x1600.jpg \$out"
  "phone8rst|convert $walls/Shell/contents/images/5120x2880.jpg -resize 3264x2448! ppm:- | cjpeg -quality 92 -sample 2x2 -restart 1 >\$out"
  "phone12|convert $walls/SafeLanding/contents/images/5120x2880.jpg -resize 4032x3024! ppm:- | cjpeg -quality 92 -sample 2x2 >\$out"
  "phone12rst|convert $walls/SafeLanding/contents/images/5120x2880.jpg -resize 4032x3024! ppm:- | cjpeg -quality 92 -sample 2x2 -restart 1 >\$out"
  "jpeg15|cp $walls/SafeLanding/contents/images/5120x2880.jpg \$out"
  "jpeg15prog|cp $walls/Volna/contents/images/5120x2880.jpg \$out"
  "png15|cp $walls/Patak/contents/images/5120x2880.png \$out"
)
declare -A label=(
  [jpeg03]="0.2 MP camera JPEG" [tiff02]="0.2 MP TIFF (LZW)" [png2]="2 MP PNG"
  [jpeg4]="4 MP JPEG" [phone8rst]="8 MP phone JPEG, restart every MCU row"
  [phone12]="12 MP phone JPEG, no restarts" [phone12rst]="12 MP phone JPEG, restart every MCU row"
  [jpeg15]="14.7 MP JPEG" [jpeg15prog]="14.7 MP progressive JPEG" [png15]="14.7 MP PNG"
  [heic12grid]="12 MP HEIC grid" [heic16grid]="16 MP HEIC grid"
)
order=()
for entry in "${images[@]}"; do
  name=${entry%%|*}
  make=${entry#*|}
  ext=${name//[0-9]/}; ext=${ext%rst}; ext=${ext%prog}
  out=$real/$name/01.$ext
  if [ ! -f "$real/$name/03.$ext" ]; then
    mkdir -p "$real/$name"
    eval "$make"
    cp "$out" "$real/$name/02.$ext"; cp "$out" "$real/$name/03.$ext"
  fi
  order+=("$name|01.$ext")
done
# Grid HEICs come from the fixture tool that `make bench` builds, when it is there.
grid_tool=build/bench/bin/make-grid-heic
if [ -x "$grid_tool" ]; then
  for grid in "heic12grid|SafeLanding/contents/images/5120x2880.jpg|4032x3024" \
              "heic16grid|Shell/contents/images/5120x2880.jpg|4608x3456"; do
    IFS='|' read -r name source size <<<"$grid"
    if [ ! -f "$real/$name/03.heic" ]; then
      mkdir -p "$real/$name"
      convert "$walls/$source" -resize "$size!" "$real/$name/source.ppm"
      "$grid_tool" "$real/$name/source.ppm" "$real/$name/01.heic"
      rm "$real/$name/source.ppm"
      cp "$real/$name/01.heic" "$real/$name/02.heic"; cp "$real/$name/01.heic" "$real/$name/03.heic"
    fi
    order+=("$name|01.heic")
  done
fi

viewers=(tavrel feh nsxiv gpicview qimgv eog)
declare -A backgrounds=(
  [tavrel]=121214 [feh]=000000 [nsxiv]=000000 [qimgv]=1a1a1a
  [gpicview]=dcdad5,f6f5f4,e9e8e7 [eog]=353535,dcdad5,f6f5f4,e9e8e7,ffffff
)
command_of() {  # viewer file
  case $1 in
    tavrel) echo "build/release/bin/tavrel $2" ;;
    feh) echo "feh -Z --scale-down $2" ;;
    *) echo "$1 $2" ;;
  esac
}

rm -f "$work/display"
# -noreset: a desktop's server is never reset between two programs. Xvfb resets whenever its last
# client leaves, and the next window then pays for faulting its framebuffer in again (~30 ms for a
# full-screen window, a third of that for one the size of a small picture).
Xvfb -displayfd 5 -noreset -screen 0 1920x1080x24 -nolisten tcp 5>"$work/display" 2>/dev/null &
xvfb_pid=$!
trap 'kill $xvfb_pid 2>/dev/null' EXIT
while [ ! -s "$work/display" ]; do sleep 0.05; done
export DISPLAY=:$(cat "$work/display")
# One full-screen picture touches the whole framebuffer.
"$work/rtfp" -t 15000 -q 300 -b 121214 -- build/release/bin/tavrel "$real/jpeg4/01.jpg" >/dev/null || true

raw=$work/real-first-picture.txt
: >"$raw"
declare -A gave_up=()
load_before=$(cut -d' ' -f1 /proc/loadavg)
for run in $(seq "$runs"); do
  for row in "${order[@]}"; do
    IFS='|' read -r name first <<<"$row"
    for viewer in "${viewers[@]}"; do
      # A viewer that cannot show a format is asked once, not every run.
      [ -n "${gave_up[$viewer/$name]:-}" ] && continue
      # shellcheck disable=SC2046
      out=$("$work/rtfp" -t 15000 -q 500 -b "${backgrounds[$viewer]}" -- \
              $(command_of "$viewer" "$real/$name/$first") 2>/dev/null | tr '\n' ' ' || true)
      case $out in *first_ms=-1*|"") gave_up[$viewer/$name]=1 ;; esac
      echo "$run|${label[$name]}|$viewer|$out" >>"$raw"
    done
  done
done
echo "load average: $load_before at the start, $(cut -d' ' -f1 /proc/loadavg) at the end"

python3 - "$raw" "${viewers[@]}" <<'PY'
import re, statistics, sys
raw, viewers = sys.argv[1], sys.argv[2:]
figures, order = {}, []
for line in open(raw):
    _, label, viewer, out = line.rstrip("\n").split("|", 3)
    values = dict(re.findall(r"(\w+)=(-?[\d.]+)", out))
    if label not in order: order.append(label)
    if float(values.get("first_ms", -1)) >= 0 and float(values.get("full_ms", -1)) >= 0:
        figures.setdefault((label, viewer), []).append(float(values["full_ms"]))
def median(label, viewer):
    got = figures.get((label, viewer))
    return statistics.median(got) if got else None
print("| real file | " + " | ".join(viewers) + " | Tavrel / best peer |")
print("|---" * (len(viewers) + 2) + "|")
for label in order:
    cells = [median(label, v) for v in viewers]
    peers = [(c, v) for c, v in zip(cells[1:], viewers[1:]) if c is not None]
    best = min(peers) if peers else None
    ratio = f"{cells[0] / best[0]:.2f} ({best[1]})" if cells[0] is not None and best else "-"
    print(f"| {label} | " + " | ".join("-" if c is None else f"{c:.0f}" for c in cells) + f" | {ratio} |")
PY
