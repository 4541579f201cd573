#!/usr/bin/env bash
# Checks the built tavrel.exe as Windows sees it (ASLR and DEP flags, version resource), then runs
# the Windows installer silently under Wine and checks what a user gets: the viewer in their
# local programs folder and no Start-menu entry, the "Open with" and Default Apps registration of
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

# The keys where programs register themselves, each as a line of its own, and every value below
# them as KEY|NAME|DATA. The rest of the registry changes as other programs run.
registry() {
  wine reg query 'HKEY_CURRENT_USER\Software' /s 2>/dev/null | tr -d '\r' | awk '
    function below(key, root) { root = "HKEY_CURRENT_USER\\Software\\" root
                                return key == root || index(key, root "\\") == 1 }
    /^HKEY_/ {
      key = $0
      keep = below(key, "Classes") || below(key, "Tavrel") || below(key, "RegisteredApplications") ||
             below(key, "Microsoft\\Windows\\CurrentVersion\\Uninstall")
      if (keep) print key
      next
    }
    /^    / && keep {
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
# Paths of the prefix's C: drive and of the Unix side (Z:) in the other form, as winepath gives
# them, without starting a Wine program each time.
unix_path() {
  local drive=${1:0:1} rest=${1:2}
  printf '%s/dosdevices/%s:%s' "$WINEPREFIX" "${drive,,}" "${rest//\\//}"
}
windows_path() { printf 'Z:%s' "${1//\//\\}"; }
folders=$(wine cmd /c 'echo %LOCALAPPDATA%;%APPDATA%' 2>/dev/null | tr -d '\r')
install_dir="${folders%%;*}\\Programs\\Tavrel"
start_menu=$(unix_path "${folders#*;}\\Microsoft\\Windows\\Start Menu\\Programs")

# Apps & Features' uninstall: the uninstaller hands over to a copy of itself and returns at once;
# the copy removes the install folder last.
uninstall() {  # DUMP
  local command
  command=$(value_of "$1" "$uninstall_key" UninstallString)
  command=${command#\"}
  wine "$(unix_path "${command%\"}")" /S || fail "uninstall exited with $?"
  for _ in $(seq 600); do
    [ -e "$(unix_path "$install_dir")" ] || return 0
    sleep 0.2
  done
  fail "$install_dir is still there"
}

# ASLR with 64-bit entropy and DEP: the PE header's DllCharacteristics.
flags=$(x86_64-w64-mingw32-objdump -p "$built_exe" | sed -n '/^DllCharacteristics/,/^[A-Z]/p')
for flag in HIGH_ENTROPY_VA DYNAMIC_BASE NX_COMPAT; do
  grep -qw "$flag" <<<"$flags" || fail "tavrel.exe lacks $flag: $flags"
done
# The version resource, as windres reads it back from the executable.
resources=$(x86_64-w64-mingw32-windres -i "$built_exe" -O rc)
for value in "FILEVERSION ${version//./, }, 0" "PRODUCTVERSION ${version//./, }, 0" \
             "VALUE \"FileVersion\", \"$version\"" "VALUE \"ProductVersion\", \"$version\"" \
             'VALUE "ProductName", "Tavrel"' 'VALUE "FileDescription", "Tavrel image viewer"'; do
  grep -qF "$value" <<<"$resources" || fail "the version resource lacks $value"
done

mapfile -t extensions < <(sed -n 's/^ *!insertmacro ${action} "\(.*\)"$/\1/p' "$extensions_file")
for required in .jpg .jpeg .png .bmp .tif .tiff .webp .gif; do
  [[ " ${extensions[*]} " == *" $required "* ]] || fail "the installer does not register $required"
done

# A run stopped half-way leaves an installation behind: take it away first.
before=$(registry)
if has "$before" "$uninstall_key"; then
  uninstall "$before"
  before=$(registry)
fi

# The user's own choices, made before Tavrel comes.
work=$(mktemp -d "${TMPDIR:-/tmp}/tavrel-installer.XXXXXX")
viewer_pid=""
jpg_existed=0
has "$before" "$classes\\.jpg" && jpg_existed=1
cleanup() {
  [ -n "$viewer_pid" ] && kill "$viewer_pid" 2>/dev/null
  [ "$jpg_existed" = 1 ] || wine reg delete "$classes\\.jpg" /f >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT
printf 'REGEDIT4\r\n\r\n[%s]\r\n@="%s"\r\n\r\n[%s]\r\n"%s"=""\r\n' "$classes\\.jpg" "$other" \
  "$classes\\.jpg\\OpenWithProgids" "$other" >"$work/choices.reg"
# Keys every Windows has, which a fresh Wine prefix may lack: the uninstaller leaves them, as it must.
printf '\r\n[%s]\r\n' "$classes\\Applications" 'HKEY_CURRENT_USER\Software\RegisteredApplications' \
  'HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Uninstall' >>"$work/choices.reg"
wine reg import "$(windows_path "$work/choices.reg")" >/dev/null 2>&1 || fail "reg import"
before=$(registry)

start=$(now_ms)
wine "$setup" /S || fail "setup exited with $?"
install_ms=$(( $(now_ms) - start ))
installed=$(registry)

exe="$install_dir\\tavrel.exe"
cmp -s "$(unix_path "$exe")" "$built_exe" || fail "$exe is not the built tavrel.exe"
[ -f "$(unix_path "$install_dir\\uninstall.exe")" ] || fail "no uninstaller in $install_dir"
# Started without a picture the viewer has nothing to show: no menu entry leads there.
[ -z "$(find "$start_menu" -iname '*tavrel*' 2>/dev/null)" ] ||
  fail "a Start-menu entry: $(find "$start_menu" -iname '*tavrel*')"

# A GUI program, yet --version answers in the console it was started from, and a missing file
# is named there.
answer=$(wine cmd /c "$exe" --version 2>&1 | tr -d '\r')
[ "$(head -n1 <<<"$answer")" = "tavrel $version" ] && grep -qx 'MIT License' <<<"$answer" ||
  fail "--version printed '$answer'"
answer=$(wine cmd /c "$exe" 'Z:\no such picture.jpg' 2>&1 | tr -d '\r')
[ "$answer" = 'tavrel: Z:\no such picture.jpg: no such file' ] || fail "a missing file printed '$answer'"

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
# Nothing machine-wide: reg prints the name of a key it finds.
machine_wide=('HKLM\Software\Classes\Tavrel.Image' 'HKLM\Software\Classes\Applications\tavrel.exe'
              'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tavrel'
              'HKLM\Software\RegisteredApplications /v Tavrel')
machine=$(wine cmd /c "$(printf 'reg query %s & ' "${machine_wide[@]}")exit 0" 2>&1 | tr -d '\r')
! grep -q '^HKEY_LOCAL_MACHINE' <<<"$machine" || fail "written to HKEY_LOCAL_MACHINE: $machine"

# The installed viewer, run as the registered command runs it, opens a picture: the timing log
# records its first frame. A 2 x 2 BMP: file header, 40-byte info header, two rows of 24-bit
# pixels padded to 8 bytes.
{ printf 'BM\x46\0\0\0\0\0\0\0\x36\0\0\0'
  printf '\x28\0\0\0\x02\0\0\0\x02\0\0\0\x01\0\x18\0\0\0\0\0\x10\0\0\0'
  head -c 16 /dev/zero
  printf '\0\0\xff\0\xff\0\0\0\xff\0\0\xff\xff\xff\0\0'; } >"$work/picture.bmp"
TAVREL_TIMING=$(windows_path "$work/timing.log") \
  wine "$(unix_path "$exe")" "$(windows_path "$work/picture.bmp")" &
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
diff <(echo "$before") <(registry) >&2 || fail "the registry is not as it was before the install"

echo "windows installer: $(stat -c %s "$setup") bytes, install ${install_ms} ms," \
     "uninstall ${uninstall_ms} ms, installed viewer ${first_render}"
