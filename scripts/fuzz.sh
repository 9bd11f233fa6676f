#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer and the sanitizers) and runs them
# on seeds made from the shipped content (see docs/fuzzing.md).
#
#   scripts/fuzz.sh [TARGET] [SECONDS] [JOBS]
#
# TARGET: content, saveddata, script or all (default all); SECONDS each
# target runs (default 600); JOBS processes per target (default half the
# cores). What a target finds (crash-*, leak-*, timeout-*, oom-*) lands in
# build/fuzz/findings/TARGET/; the corpus grows in build/fuzz/corpus/TARGET/.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
scripts/deps.sh
missing=()
for pkg in clang libclang-rt-dev; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""; [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

target="${1:-all}"
seconds="${2:-600}"
jobs="${3:-$(( $(nproc) / 2 > 0 ? $(nproc) / 2 : 1 ))}"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target stackrun fuzz_content fuzz_saveddata fuzz_script

out=build/fuzz
python3 scripts/fuzz_seeds.py assets "$out/seeds" "$out/app/stackrun"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
run() {
  local t="$1" max_len="$2" extra=("${@:3}")
  mkdir -p "$out/corpus/$t" "$out/findings/$t"
  echo "fuzzing $t for ${seconds} s with $jobs jobs"
  (cd "$out/findings/$t" &&
   "../../tests/fuzz/fuzz_$t" -max_len="$max_len" -timeout=60 -rss_limit_mb=4096 -max_total_time="$seconds" "${extra[@]/#-dict=/-dict=$root/}" \
     -fork="$jobs" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 "../../corpus/$t" "../../seeds/$t" >fuzz.log 2>&1) || true
  ls "$out/findings/$t" | grep -E '^(crash|leak|timeout|oom)-' || echo "$t: nothing found"
}
case "$target" in
  content) run content 200000 ;;
  saveddata) run saveddata 20000 -dict=tests/fuzz/saveddata.dict ;;
  script) run script 20000 ;;
  all) run content 200000; run saveddata 20000 -dict=tests/fuzz/saveddata.dict; run script 20000 ;;
  *) echo "unknown target $target (content, saveddata, script, all)" >&2; exit 2 ;;
esac
