#!/usr/bin/env bash
# Installs the build into a temporary DESTDIR and checks what a desktop sees: the validators'
# verdicts, a menu entry that starts the binary from any prefix, every icon at the size its
# folder names, the manual page, the licence files, and the binary's options.
# Usage: desktop_install_test.sh BUILD_DIR
set -euo pipefail
build=$1
root=$(mktemp -d "${TMPDIR:-/tmp}/tavrel-install.XXXXXX")
trap 'rm -rf "$root"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

DESTDIR=$root cmake --install "$build" --prefix /usr >/dev/null
share=$root/usr/share

desktop=$share/applications/tavrel.desktop
[ -f "$desktop" ] || fail "no desktop entry"
desktop-file-validate "$desktop" || fail "desktop-file-validate"
grep -qx 'Exec=tavrel %f' "$desktop" || fail "Exec line"
grep -qx 'TryExec=tavrel' "$desktop" || fail "TryExec line"
grep -qx 'Categories=Graphics;Viewer;' "$desktop" || fail "Categories line"
grep -qx 'MimeType=.*image/jpeg;.*' "$desktop" || fail "no image/jpeg in MimeType"
# Without a picture the viewer has nothing to show: "Open with" lists it, menus do not.
grep -qx 'NoDisplay=true' "$desktop" || fail "shown in menus"

# Installed elsewhere, the entry names the binary by its full path (quoted where Exec needs it),
# as a menu does not search the user's PATH.
while IFS='|' read -r prefix exec try_exec; do
  DESTDIR=$root/elsewhere cmake --install "$build" --prefix "$prefix" >/dev/null
  entry=$root/elsewhere$prefix/share/applications/tavrel.desktop
  desktop-file-validate "$entry" || fail "desktop-file-validate with prefix $prefix"
  grep -qxF "Exec=$exec %f" "$entry" || fail "prefix $prefix: $(grep '^Exec=' "$entry")"
  grep -qxF "TryExec=$try_exec" "$entry" || fail "prefix $prefix: $(grep '^TryExec=' "$entry")"
  rm -rf "$root/elsewhere"
done <<'CASES'
/usr/local|tavrel|tavrel
/opt/tavrel|/opt/tavrel/bin/tavrel|/opt/tavrel/bin/tavrel
/opt/My Apps|"/opt/My Apps/bin/tavrel"|/opt/My Apps/bin/tavrel
/opt/$HOME|"/opt/\\$HOME/bin/tavrel"|/opt/$HOME/bin/tavrel
CASES

metainfo=$share/metainfo/io.github.tavrel.tavrel.metainfo.xml
appstreamcli validate --pedantic --no-net "$metainfo" || fail "appstreamcli validate"
grep -q '<project_license>MIT</project_license>' "$metainfo" || fail "no project licence"
grep -q '<mediatype>image/jpeg</mediatype>' "$metainfo" || fail "image/jpeg not provided"

doc=$share/doc/tavrel
grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$doc/copyright" &&
  grep -qx 'License: Expat' "$doc/copyright" || fail "no machine-readable copyright"
zcat "$doc/changelog.gz" >"$root/changelog"
[ "$(dpkg-parsechangelog -l "$root/changelog" -S Version)" = 1.1.0 ] || fail "changelog.gz: no 1.1.0 entry"

# A PNG's width and height are the big-endian words at bytes 16 and 20.
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{ print $1*16777216+$2*65536+$3*256+$4 "x" $5*16777216+$6*65536+$7*256+$8 }'; }
for size in 16 24 32 48 64 128 256; do
  icon=$share/icons/hicolor/${size}x${size}/apps/tavrel.png
  [ -f "$icon" ] || fail "no $size px icon"
  [ "$(head -c 8 "$icon" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "$icon is not a PNG"
  [ "$(png_size "$icon")" = "${size}x${size}" ] || fail "$icon is $(png_size "$icon")"
done
svg=$share/icons/hicolor/scalable/apps/tavrel.svg
grep -q '<svg xmlns="http://www.w3.org/2000/svg"' "$svg" || fail "no scalable icon"
[ "$(find "$share/icons" -type f | wc -l)" -eq 8 ] || fail "unexpected icon files"

man=$share/man/man1/tavrel.1.gz
[ -f "$man" ] || fail "no manual page"
zcat "$man" | grep -q '^\.B TAVREL_TIMING' || fail "manual page lacks TAVREL_TIMING"
zcat "$man" | grep -q 'MIT License' || fail "manual page does not name the licence"
if command -v groff >/dev/null; then
  warnings=$(zcat "$man" | groff -man -Tutf8 -ww -z 2>&1) || fail "groff: $warnings"
  [ -z "$warnings" ] || fail "groff: $warnings"
fi

viewer=$root/usr/bin/tavrel
version=$("$viewer" --version)
[ "$(head -n1 <<<"$version")" = "tavrel 1.1.0" ] && grep -qx 'MIT License' <<<"$version" ||
  fail "--version prints '$version'"
"$viewer" --help | grep -q '^Usage: tavrel IMAGE' || fail "--help"
status=0
"$viewer" --frobnicate 2>"$root/err" >/dev/null || status=$?
[ "$status" -eq 2 ] && grep -q 'unknown option --frobnicate' "$root/err" || fail "unknown option gave $status"
# A mistyped name: still no window and status 0, but one line saying which file is missing.
status=0
"$viewer" "$root/no such picture.jpg" 2>"$root/err" >/dev/null || status=$?
[ "$status" -eq 0 ] && [ "$(wc -l <"$root/err")" -eq 1 ] && grep -qF "$root/no such picture.jpg" "$root/err" ||
  fail "a missing file gave status $status and '$(cat "$root/err")'"

# The codecs, text and collation kept in modules are installed where the installed binary looks
# for them, and it loads one: a 1 x 1 grey TIFF (little-endian, one uncompressed strip) is
# decoded, not refused.
for module in heif tiff webp text collation; do
  [ -f "$root/usr/lib/tavrel/tavrel-$module.so" ] || fail "no $module module"
done
bytes() { for value in "$@"; do printf "\\$(printf %03o "$value")"; done; }
short() { bytes $(($1 & 255)) $(($1 >> 8)); }
long() { short $(($1 & 65535)); short $(($1 >> 16)); }
entry() { short "$1"; short "$2"; long 1; if [ "$2" -eq 3 ]; then short "$3"; short 0; else long "$3"; fi; }
{
  bytes 0x49 0x49 42 0; long 8; short 9
  entry 256 3 1; entry 257 3 1; entry 258 3 8; entry 259 3 1; entry 262 3 1
  entry 273 4 122; entry 277 3 1; entry 278 3 1; entry 279 4 1; long 0; bytes 128
} >"$root/grey.tif"
log=$root/timing.log
TAVREL_TIMING=$log xvfb-run -a -s "-screen 0 640x480x24" bash -c '
  "$1" "$2" & pid=$!
  for _ in $(seq 100); do grep -qa "decode_ms=\|error: " "$3" 2>/dev/null && break; sleep 0.1; done
  kill $pid; wait $pid 2>/dev/null || true' _ "$viewer" "$root/grey.tif" "$log"
grep -qa "decode_ms=.* 1x1 " "$log" || fail "the installed viewer did not decode a TIFF: $(cat "$log" 2>/dev/null)"
echo "desktop install: 1 passed, 0 failed"
