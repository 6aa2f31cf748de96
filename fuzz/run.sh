#!/usr/bin/env bash
# Builds every fuzz target with clang's libFuzzer, the code under test instrumented and run
# under ASan and UBSan, and runs each target for a while from a copy of its seed corpus, as many
# at once as there are cores. Prints one line per target: executions, coverage (edges "cov",
# features "ft"), corpus size and whether anything was found. A find fails the run; its input
# (crash-*, leak-*, timeout-*, oom-*) and the log stay in build-fuzz/fuzz-runs/<target>/, and
# the end of the log is printed.
# Usage: fuzz/run.sh [target ...]   (SECONDS_PER_TARGET=60 JOBS=<cores> FUZZ_BUILD_DIR=build-fuzz)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${SECONDS_PER_TARGET:-60}
jobs=${JOBS:-$(nproc)}

if [[ $# -gt 0 ]]; then
  targets=("$@")
else
  targets=()
  for src in "$here"/*_fuzz.cpp; do targets+=("$(basename "$src" .cpp)"); done
fi

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUENBY_FUZZ=ON -DQUENBY_GUI=OFF -DBUILD_TESTING=OFF -DQUENBY_WERROR=ON > /dev/null
ninja -C "$build" "${targets[@]}"

runs=$build/fuzz-runs
rm -rf "$runs"
mkdir -p "$runs"
# The targets that write their input to a file do so under TMPDIR: in memory where there is a
# tmpfs, where the writers' fsync costs nothing, so that a run tries about twice the inputs.
if [[ -d /dev/shm && -w /dev/shm ]]; then
  TMPDIR=$(mktemp -d /dev/shm/quenby-fuzz.XXXXXX)
  export TMPDIR
  trap 'rm -rf "$TMPDIR"' EXIT
fi
run_one() {
  local t=$1 dir=$runs/$1
  mkdir -p "$dir/corpus"
  cp -r "$here/corpus/${t%_fuzz}/." "$dir/corpus/" 2> /dev/null || true
  (cd "$dir" && ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 \
     UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 LSAN_OPTIONS=suppressions=$root/scripts/lsan.supp \
     "$build/fuzz/$t" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 -print_final_stats=1 \
     -artifact_prefix="$dir/" corpus > log 2>&1) && echo 0 > "$dir/status" || echo $? > "$dir/status"
}
# clang's runtime names files and lines only with llvm-symbolizer, which Debian keeps here.
if [[ -x /usr/lib/llvm-14/bin/llvm-symbolizer ]]; then
  export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-14/bin/llvm-symbolizer
fi
export -f run_one
export runs build here root seconds
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one {}'

status=0
found=()
printf '%-22s %12s %8s %8s %7s  %s\n' target runs cov ft corpus result
for t in "${targets[@]}"; do
  dir=$runs/$t
  last=$(grep -E '^#[0-9]+' "$dir/log" | tail -1 || true)
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log" | tail -1)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<< "$last")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<< "$last")
  corp=$(sed -n 's/.* corp: \([0-9]*\).*/\1/p' <<< "$last")
  if [[ $(cat "$dir/status") == 0 ]]; then
    result="nothing found"
  else
    result="FOUND: see $dir/log"
    status=1
    found+=("$t")
  fi
  printf '%-22s %12s %8s %8s %7s  %s\n' "$t" "${execs:-?}" "${cov:-?}" "${ft:-?}" "${corp:-?}" "$result"
done
shopt -s nullglob
for t in "${found[@]}"; do
  dir=$runs/$t
  echo
  echo "=== $t: input(s):" "$dir"/{crash,leak,timeout,oom}-*
  # The report up to its summary line, then the input as libFuzzer prints it.
  sed -n '/==ERROR\|runtime error\|ERROR: libFuzzer/,/^SUMMARY/p' "$dir/log" | head -n 60
  grep -E '^Base64: ' "$dir/log" || true
done
exit "$status"
