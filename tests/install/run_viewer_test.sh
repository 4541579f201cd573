#!/usr/bin/env bash
# `make run IMAGE=<missing>` without a display: the script names the missing file and fails
# instead of saving a screenshot of an empty screen.
# Usage: run_viewer_test.sh BUILD_DIR
set -euo pipefail
build=$1
script=$(dirname "$0")/../../scripts/run-viewer
work=$(mktemp -d "${TMPDIR:-/tmp}/tavrel-run.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

missing=$work/no-such-picture.jpg
status=0
env -u DISPLAY bash "$script" "$build" "$missing" >"$work/out" 2>"$work/err" || status=$?
[ "$status" -ne 0 ] || fail "exit status 0 for a missing file"
grep -qF "$missing" "$work/err" || fail "stderr does not name the file: $(cat "$work/err")"
[ ! -e "$build/screenshot.png" ] || [ "$build/screenshot.png" -ot "$work/out" ] ||
  fail "a screenshot was saved"
echo "run viewer: 1 passed, 0 failed"
