#!/usr/bin/env bash
# How long the window stalls while it waits for a slow server: the program built through its
# composition root (offscreen) against platform-sim, whose project list, classic outline and
# hosted response tree each answer DELAY_MS late. For each wait the longest time the window's
# event loop did not come round (a 40 ms timer's longest gap) and how long the wait took, as
# medians and maxima over RUNS runs.
#   goal: no stall of 1000 ms or more, in any run (the window keeps painting and taking typing
#         while it waits; tests/app/slow_server_guitest.cpp checks that it does so at all).
# Run it on the machine as it is: a busy one shows longer stalls.
# Usage: bench/slow-server.sh [build folder]   (DELAY_MS=2000 RUNS=5 by default)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-${BUILD_DIR:-$here/../build}}
helper=$build/bench/slow_server_stall_bench
sim=$build/tools/platform-sim/platform-sim
delay=${DELAY_MS:-2000}
runs=${RUNS:-5}
goal=1000
for f in "$helper" "$sim"; do [[ -x $f ]] || { echo "missing $f: build it first" >&2; exit 1; }; done

work=$(mktemp -d)
simpid=
cleanup() { [[ -n $simpid ]] && kill "$simpid" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

# One run of the helper; prints its line.
measure() {
  "$sim" --port 0 --delay-ms "rf_getTenderList=$delay" --delay-ms "rf_getAllRequests=$delay" \
    --delay-ms "rf_getResponseTree=$delay" > "$work/sim.out" &
  simpid=$!
  for _ in $(seq 100); do grep -q "port" "$work/sim.out" 2>/dev/null && break; sleep 0.1; done
  port=$(sed -n 's/.* port \([0-9]*\) .*/\1/p' "$work/sim.out")
  rm -rf "$work/program"; mkdir -p "$work/program"
  ln -s "$build/dist/libFolioset.so" "$work/program/libFolioset.so"
  ln -s "$build/dist/web" "$work/program/web"
  HOME=$work/home QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1 \
    "$helper" "http://127.0.0.1:$port/ebid" "$work/program" 2> "$work/helper.err" | tail -1 || {
    cat "$work/helper.err" >&2; exit 1; }
  kill "$simpid"; wait "$simpid" 2>/dev/null || true; simpid=
}
field() { sed -n "s/.*$1=\([0-9-]*\).*/\1/p" <<< "$2"; }

printf '%-4s %10s %10s %10s %10s %10s %10s\n' run list_wait list_stall outline_wait outline_stall uploads_wait uploads_stall
for r in $(seq "$runs"); do
  line=$(measure)
  echo "$line" >> "$work/lines"
  printf '%-4s %10s %10s %10s %10s %10s %10s\n' "$r" "$(field list_wait_ms "$line")" "$(field list_stall_ms "$line")" \
    "$(field outline_wait_ms "$line")" "$(field outline_stall_ms "$line")" \
    "$(field uploads_wait_ms "$line")" "$(field uploads_stall_ms "$line")"
done
echo "(ms; the server answers each wait after $delay ms; $(nproc) cores, load $(cut -d' ' -f1 /proc/loadavg))"

med() { sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }
col() { while read -r l; do field "$1" "$l"; done < "$work/lines"; }
summary=
worst=0
for step in list outline uploads; do
  m=$(col "${step}_stall_ms" | med); x=$(col "${step}_stall_ms" | sort -n | tail -1)
  summary+=" ${step}_stall_ms=$m/$x"
  (( x > worst )) && worst=$x
done
echo "slow-server: delay_ms=$delay runs=$runs (median/max)$summary"
(( worst < goal )) && echo "goal met (longest stall $worst ms < $goal ms)" || echo "goal NOT met (longest stall $worst ms)"
