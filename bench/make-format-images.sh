#!/bin/sh
# make-format-images.sh DIR — the tinted benchmark folders of make-bench-images in every format the
# comparison times, each made from DIR/photo24 (run make-bench-images DIR first):
#   phone12/  4000x3000 JPEG (quality 92)      heic12/  4000x3000 HEIC, one image (x265)
#   png24/    6000x4000 PNG                    tiff24/  6000x4000 TIFF, LZW
#   webp24/   6000x4000 WebP (quality 90)      png05/   866x577 PNG (0.5 MP)
#   camera12/ 4000x3000 JPEG, 4:2:0, quality 92, as cameras and phones write them:
#             camera12r/ with a restart marker every MCU row, camera12/ without
# 01..03 keep the three tints of photo24, 04..06 repeat them. Needs ImageMagick, cjpeg
# (libjpeg-turbo-progs) and heif-enc (libheif-examples).
set -eu
dir=${1:?usage: make-format-images.sh DIR}
IM=/usr/bin/convert
src=$dir/photo24
[ -f "$src/03.jpg" ] || { echo "make-format-images: run make-bench-images $dir first" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for d in phone12 heic12 png24 tiff24 webp24 png05 camera12 camera12r; do mkdir -p "$dir/$d"; done
for n in 01 02 03; do
  $IM "$src/$n.jpg" -resize 4000x3000! -quality 92 "$dir/phone12/$n.jpg"
  heif-enc -q 80 -o "$dir/heic12/$n.heic" "$dir/phone12/$n.jpg" >/dev/null
  $IM "$src/$n.jpg" "$dir/png24/$n.png"
  $IM "$src/$n.jpg" -compress lzw "$dir/tiff24/$n.tif"
  $IM "$src/$n.jpg" -quality 90 "$dir/webp24/$n.webp"
  $IM "$src/$n.jpg" -resize 866x577! "$dir/png05/$n.png"
  $IM "$src/$n.jpg" -resize 4000x3000! "$tmp/camera.ppm"
  cjpeg -quality 92 -sample 2x2 -outfile "$dir/camera12/$n.jpg" "$tmp/camera.ppm"
  cjpeg -quality 92 -sample 2x2 -restart 1 -outfile "$dir/camera12r/$n.jpg" "$tmp/camera.ppm"
done
for d in phone12:jpg heic12:heic png24:png tiff24:tif webp24:webp png05:png camera12:jpg camera12r:jpg; do
  f=${d%%:*} e=${d#*:}
  cp "$dir/$f/01.$e" "$dir/$f/04.$e"; cp "$dir/$f/02.$e" "$dir/$f/05.$e"; cp "$dir/$f/03.$e" "$dir/$f/06.$e"
done
echo "written: $dir/{phone12,heic12,png24,tiff24,webp24,png05,camera12,camera12r}"
