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
delay=${DELAY_MS:-2000}
runs=${RUNS:-5}
goal=1000
source "$here/program_sim.bash"

# One run of the helper; prints its line.
measure() {
  start_sim --delay-ms "rf_getTenderList=$delay" --delay-ms "rf_getAllRequests=$delay" \
    --delay-ms "rf_getResponseTree=$delay"
  run_helper HOME="$work/home"
  stop_sim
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
