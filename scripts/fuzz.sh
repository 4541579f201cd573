#!/usr/bin/env bash
# Builds the decode fuzz harness in build/fuzz, writes a seed corpus per format family from the
# fixture writers and fuzzes each family for SECONDS with JOBS workers.
# Usage: scripts/fuzz.sh [SECONDS] [FAMILY...]   (families: jpeg png gif bmp tiff webp heif jxl)
# Findings land in build/fuzz/findings/<family>/; minimise one with
#   build/fuzz/bin/decode_fuzz -minimize_crash=1 -runs=20000 FILE
# and keep it under tests/fuzz fixtures (tests/fixtures/fuzz/).
set -euo pipefail
cd "$(dirname "$0")/.."

SECONDS_EACH=${1:-60}
shift || true
FAMILIES=("$@")
[ ${#FAMILIES[@]} -gt 0 ] || FAMILIES=(jpeg png gif bmp tiff webp heif jxl)
JOBS=${JOBS:-4}
BUILD=build/fuzz

cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DTAVREL_FUZZ=ON -DTAVREL_TESTS=OFF -DTAVREL_BENCH=OFF >/dev/null
cmake --build "$BUILD" -j "$JOBS" --target decode_fuzz make_fuzz_seeds

SEEDS="$BUILD/seeds"
rm -rf "$SEEDS"
ASAN_OPTIONS=detect_leaks=0 "$BUILD/tests/fuzz/make_fuzz_seeds" "$SEEDS"

for family in "${FAMILIES[@]}"; do
  corpus="$BUILD/corpus/$family"
  findings="$BUILD/findings/$family"
  mkdir -p "$corpus" "$findings"
  # The kept crashers seed every family: fixed ones must stay fixed.
  seeds=("$SEEDS/$family")
  [ -d tests/fixtures/fuzz ] && seeds+=(tests/fixtures/fuzz)
  echo "== $family: ${SECONDS_EACH}s x $JOBS"
  # Fork mode keeps fuzzing past a finding; every crash, timeout and OOM is kept in $findings.
  "$BUILD/bin/decode_fuzz" -fork="$JOBS" -ignore_crashes=1 -ignore_timeouts=1 \
    -ignore_ooms=1 -max_total_time="$SECONDS_EACH" -rss_limit_mb=2048 -timeout=10 \
    -max_len=65536 -artifact_prefix="$findings/" "$corpus" "${seeds[@]}" \
    >"$findings/fuzz.log" 2>&1 || true
  grep -E '^#[0-9]+: cov' "$findings/fuzz.log" | tail -1 | sed 's/^/  /'
  ls "$findings" | grep -E '^(crash|timeout|oom|leak)-' | sed 's/^/  finding: /' || true
done
