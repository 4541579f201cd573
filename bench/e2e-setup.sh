# Sourced by the end-to-end bench scripts: installs what they need, builds the X input tools and
# makes the 24-megapixel bench photos under build/bench-e2e (kept between runs).
#   . bench/e2e-setup.sh [EXTRA_PACKAGE...]
work=build/bench-e2e
shared=../shared/tools
mkdir -p "$work"

need=()
for p in imagemagick xvfb xauth libxtst-dev "$@"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    -o DPkg::Lock::Timeout=900 "${need[@]}" >/dev/null
fi
[ -x "$work/xkeys" ] || cc -O2 -o "$work/xkeys" bench/xkeys.c -lX11 -lXtst
[ -f "$work/img/photo24/06.jpg" ] || sh "$shared/make-bench-images" "$work/img" >/dev/null

# walk_folder N: a folder of N copies of the six tinted photos, named in walking order.
walk_folder() {
  local count=$1 dir=$work/img/walk$1 i
  if [ ! -f "$dir/$count.jpg" ]; then
    mkdir -p "$dir"
    for i in $(seq "$count"); do
      cp "$work/img/photo24/0$(((i - 1) % 6 + 1)).jpg" "$dir/$(printf %02d "$i").jpg"
    done
  fi
  echo "$dir"
}
