#!/usr/bin/env bash
# Runs the Windows installer silently under Wine and checks what a user gets: the viewer in their
# local programs folder with a Start-menu entry, the "Open with" and Default Apps registration of
# every listed extension under HKEY_CURRENT_USER only, a viewer that opens a picture through its
# registered command, and a silent uninstall that leaves the user's registry as it was before.
# A default program the user chose for .jpg, and another program's "Open with" entry, stay.
# Runs inside scripts/wine-session (prefix, display, running server).
# Usage: windows_installer_test.sh SETUP.exe BUILT_TAVREL.exe EXTENSIONS.nsh VERSION
set -euo pipefail
setup=$1 built_exe=$2 extensions_file=$3 version=$4
fail() { echo "FAIL: $*" >&2; exit 1; }
now_ms() { date +%s%3N; }

classes='HKEY_CURRENT_USER\Software\Classes'
capabilities='HKEY_CURRENT_USER\Software\Tavrel\Capabilities'
uninstall_key='HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tavrel'
other='Other.Viewer.jpg'

# Every key under HKCU\Software as a line of its own, and every value as KEY|NAME|DATA. Wine's
# own keys are left out: they change as programs run.
registry() {
  wine reg query 'HKEY_CURRENT_USER\Software' /s 2>/dev/null | tr -d '\r' | awk '
    /^HKEY_/ {
      key = $0; wine = "HKEY_CURRENT_USER\\Software\\Wine"
      skip = key == wine || index(key, wine "\\") == 1
      if (!skip) print key
      next
    }
    /^    / && !skip {
      line = substr($0, 5); i = index(line, "    REG_"); if (!i) next
      rest = substr(line, i + 4); j = index(rest, "    ")
      print key "|" substr(line, 1, i - 1) "|" (j ? substr(rest, j + 4) : "")
    }'
}
has() { grep -qFx -- "$2" <<<"$1"; }
value_of() {  # DUMP KEY NAME
  prefix="$2|$3|" awk 'index($0, ENVIRON["prefix"]) == 1 {
    print substr($0, length(ENVIRON["prefix"]) + 1); exit }' <<<"$1"
}
win_path() { wine cmd /c echo "%$1%" 2>/dev/null | tr -d '\r'; }
install_dir="$(win_path LOCALAPPDATA)\\Programs\\Tavrel"
install_folder=$(winepath -u "$install_dir")

# Apps & Features' uninstall: the uninstaller hands over to a copy of itself and returns at once;
# the copy removes the install folder last.
uninstall() {  # DUMP
  local command
  command=$(value_of "$1" "$uninstall_key" UninstallString)
  command=${command#\"}
  wine "$(winepath -u "${command%\"}")" /S || fail "uninstall exited with $?"
  for _ in $(seq 600); do
    [ -e "$install_folder" ] || return 0
    sleep 0.2
  done
  fail "$install_dir is still there"
}

# A run stopped half-way leaves an installation behind: take it away first.
leftover=$(registry)
if has "$leftover" "$uninstall_key"; then uninstall "$leftover"; fi

mapfile -t extensions < <(sed -n 's/^ *!insertmacro ${action} "\(.*\)"$/\1/p' "$extensions_file")
for required in .jpg .jpeg .png .bmp .tif .tiff .webp .gif; do
  [[ " ${extensions[*]} " == *" $required "* ]] || fail "the installer does not register $required"
done

# The user's own choices, made before Tavrel comes.
work=$(mktemp -d "${TMPDIR:-/tmp}/tavrel-installer.XXXXXX")
viewer_pid=""
jpg_existed=0
wine reg query "$classes\\.jpg" >/dev/null 2>&1 && jpg_existed=1
cleanup() {
  [ -n "$viewer_pid" ] && kill "$viewer_pid" 2>/dev/null
  [ "$jpg_existed" = 1 ] || wine reg delete "$classes\\.jpg" /f >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT
wine reg add "$classes\\.jpg" /ve /d "$other" /f >/dev/null 2>&1
wine reg add "$classes\\.jpg\\OpenWithProgids" /v "$other" /d "" /f >/dev/null 2>&1
before=$(registry)

start=$(now_ms)
wine "$setup" /S || fail "setup exited with $?"
install_ms=$(( $(now_ms) - start ))
installed=$(registry)

exe="$install_dir\\tavrel.exe"
start_menu_link=$(winepath -u "$(win_path APPDATA)\\Microsoft\\Windows\\Start Menu\\Programs\\Tavrel.lnk")
cmp -s "$(winepath -u "$exe")" "$built_exe" || fail "$exe is not the built tavrel.exe"
[ -f "$install_folder/uninstall.exe" ] || fail "no uninstaller in $install_dir"
[ -f "$start_menu_link" ] || fail "no Start-menu entry"

command="\"$exe\" \"%1\""
expect() {  # KEY NAME DATA
  has "$installed" "$1|$2|$3" || fail "$1 '$2' is '$(value_of "$installed" "$1" "$2")', not '$3'"
}
expect "$classes\\Tavrel.Image\\shell\\open\\command" "(Default)" "$command"
expect "$classes\\Applications\\tavrel.exe\\shell\\open\\command" "(Default)" "$command"
expect 'HKEY_CURRENT_USER\Software\RegisteredApplications' Tavrel 'Software\Tavrel\Capabilities'
expect "$capabilities" ApplicationName Tavrel
expect "$uninstall_key" DisplayName Tavrel
expect "$uninstall_key" DisplayVersion "$version"
expect "$uninstall_key" InstallLocation "$install_dir"
expect "$uninstall_key" UninstallString "\"$install_dir\\uninstall.exe\""
expect "$uninstall_key" QuietUninstallString "\"$install_dir\\uninstall.exe\" /S"
for extension in "${extensions[@]}"; do
  expect "$classes\\$extension\\OpenWithProgids" Tavrel.Image ""
  expect "$classes\\Applications\\tavrel.exe\\SupportedTypes" "$extension" ""
  expect "$capabilities\\FileAssociations" "$extension" Tavrel.Image
done
expect "$classes\\.jpg" "(Default)" "$other"
expect "$classes\\.jpg\\OpenWithProgids" "$other" ""
for key in 'Software\Classes\Tavrel.Image' 'Software\Classes\Applications\tavrel.exe' \
           'Software\Microsoft\Windows\CurrentVersion\Uninstall\Tavrel'; do
  ! wine reg query "HKEY_LOCAL_MACHINE\\$key" >/dev/null 2>&1 || fail "HKEY_LOCAL_MACHINE\\$key written"
done
! wine reg query 'HKEY_LOCAL_MACHINE\Software\RegisteredApplications' /v Tavrel >/dev/null 2>&1 ||
  fail "registered in HKEY_LOCAL_MACHINE"

# The installed viewer, run as the registered command runs it, opens a picture: the timing log
# records its first frame. A 2 x 2 BMP:
# file header, 40-byte info header, two rows of 24-bit pixels padded to 8 bytes.
{ printf 'BM\x46\0\0\0\0\0\0\0\x36\0\0\0'
  printf '\x28\0\0\0\x02\0\0\0\x02\0\0\0\x01\0\x18\0\0\0\0\0\x10\0\0\0'
  head -c 16 /dev/zero
  printf '\0\0\xff\0\xff\0\0\0\xff\0\0\xff\xff\xff\0\0'; } >"$work/picture.bmp"
TAVREL_TIMING=$(winepath -w "$work/timing.log") \
  wine "$(winepath -u "$exe")" "$(winepath -w "$work/picture.bmp")" &
viewer_pid=$!
for _ in $(seq 600); do
  grep -q first_render_ms "$work/timing.log" 2>/dev/null && break
  kill -0 "$viewer_pid" 2>/dev/null || break
  sleep 0.2
done
first_render=$(grep -ao 'first_render_ms=[0-9.]*' "$work/timing.log" 2>/dev/null | head -n1) ||
  fail "the installed viewer showed no picture"
kill "$viewer_pid" 2>/dev/null || true
wait "$viewer_pid" 2>/dev/null || true
viewer_pid=""

start=$(now_ms)
uninstall "$installed"
uninstall_ms=$(( $(now_ms) - start ))
[ ! -e "$start_menu_link" ] || fail "the Start-menu entry is still there"
diff <(echo "$before") <(registry) >&2 || fail "the registry is not as it was before the install"

echo "windows installer: $(stat -c %s "$setup") bytes, install ${install_ms} ms," \
     "uninstall ${uninstall_ms} ms, installed viewer ${first_render}"
