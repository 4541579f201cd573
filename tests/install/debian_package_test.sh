#!/usr/bin/env bash
# Builds the .deb with CPack from a Release build, checks its files, dependencies and maintainer
# scripts, runs lintian and hardening-check on it as a distribution would, unpacks it with dpkg
# into a temporary root, and makes it the default JPEG viewer with xdg-mime in a temporary HOME.
# Usage: debian_package_test.sh RELEASE_BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/tavrel-deb.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack"; }
deb=$(find "$work/out" -maxdepth 1 -name 'tavrel_1.1.0_*.deb')
[ -n "$deb" ] || fail "no tavrel_1.1.0 .deb"

contents=$(dpkg-deb --contents "$deb" | awk '{ print $6 }')
for file in ./usr/bin/tavrel ./usr/share/applications/tavrel.desktop \
            ./usr/share/metainfo/io.github.tavrel.tavrel.metainfo.xml \
            ./usr/share/doc/tavrel/copyright ./usr/share/doc/tavrel/changelog.gz \
            ./usr/share/man/man1/tavrel.1.gz ./usr/share/icons/hicolor/scalable/apps/tavrel.svg \
            ./usr/share/icons/hicolor/48x48/apps/tavrel.png ./usr/lib/tavrel/tavrel-heif.so \
            ./usr/lib/tavrel/tavrel-tiff.so ./usr/lib/tavrel/tavrel-webp.so \
            ./usr/lib/tavrel/tavrel-text.so ./usr/lib/tavrel/tavrel-collation.so; do
  grep -qx "$file" <<<"$contents" || fail "$file not in the package"
done
# dpkg-shlibdeps found the linked libraries, the modules' among them.
depends=$(dpkg-deb --field "$deb" Depends)
for library in libc6 libx11-6 libcairo2 libjpeg62-turbo libheif1 libtiff6 libwebp7 libicu libpango; do
  grep -q "$library" <<<"$depends" || fail "Depends lacks $library: $depends"
done

recommends=$(dpkg-deb --field "$deb" Recommends)
[ "$recommends" = "fonts-noto-cjk, fonts-noto-color-emoji" ] || fail "Recommends: '$recommends'"
[ "$(dpkg-deb --field "$deb" Description | wc -l)" -ge 5 ] || fail "no extended description"
# The modules are private: no maintainer script, so no ldconfig call.
control=$work/control
dpkg-deb --control "$deb" "$control"
for script in preinst postinst prerm postrm triggers; do
  [ ! -e "$control/$script" ] || fail "the package has a $script: $(cat "$control/$script")"
done

# What a distribution asks of a package: no lintian error or warning (the informational and
# pedantic tags are printed for the log), and every ELF file hardened and without .comment.
# Two checks of hardening-check cannot pass on Debian 12 whatever the flags:
# - control-flow protection: its C start files (Scrt1.o, crti.o) carry no IBT/SHSTK marks, so
#   the linker marks no program (coreutils' ls fails too); ours is built with -fcf-protection;
# - fortified functions in a module whose only such calls are memcpy, memmove and memset (and
#   the Wayland module's read and poll) on sizes known at run time: the compiler has no size to
#   check them against, so none becomes a checked call. The viewer itself must have checked calls.
lintian --pedantic --display-info --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 ||
  { cat "$work/lintian.log" >&2; fail "lintian"; }
sed 's/^/lintian: /' "$work/lintian.log"
files=$work/files
dpkg-deb -x "$deb" "$files"
elf_count=0
while IFS= read -r -d '' file; do
  [ "$(head -c 4 "$file" | od -An -tx1 | tr -d ' \n')" = 7f454c46 ] || continue
  elf_count=$((elf_count + 1))
  name=${file#"$files"}
  nofortify=
  [[ $name == /usr/lib/tavrel/* ]] && nofortify=--nofortify
  hardening-check --nocfprotection $nofortify "$file" >"$work/hardening.log" 2>&1 ||
    { cat "$work/hardening.log" >&2; fail "hardening-check $name"; }
  unchecked=$(hardening-check -v --nocfprotection "$file" | sed -n 's/^\tunprotected: //p' |
              grep -vxE 'mem(cpy|move|set)|read|poll' || true)
  [ -n "$nofortify" ] && [ -n "$unchecked" ] && fail "$name calls unchecked $unchecked"
  ! readelf -S "$file" | grep -q '\.comment' || fail "$name has a .comment section"
done < <(find "$files" -type f -print0)
[ "$elf_count" -ge 6 ] || fail "$elf_count ELF files, not the viewer and its modules"

# Unpacked by dpkg itself into a root of its own (dependencies are the real system's).
root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
dpkg --root="$root" --force-not-root --force-depends --force-script-chrootless \
  --log=/dev/null -i "$deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg -i"; }
[ -x "$root/usr/bin/tavrel" ] || fail "dpkg did not install the binary"
dpkg --root="$root" -s tavrel | grep -qx 'Status: install ok installed' || fail "not installed"

# The desktop entry is found through XDG_DATA_DIRS and becomes the default for JPEG; xdg-mime
# answers only with an entry whose program it finds on the PATH.
home=$work/home
mkdir -p "$home"
export PATH=$root/usr/bin:$PATH HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share
export XDG_DATA_DIRS=$root/usr/share:/usr/share XDG_CURRENT_DESKTOP=
xdg-mime default tavrel.desktop image/jpeg
[ "$(xdg-mime query default image/jpeg)" = "tavrel.desktop" ] ||
  fail "xdg-mime answers '$(xdg-mime query default image/jpeg)'"
echo "debian package: 1 passed, 0 failed"
