#!/usr/bin/env bash
# Project list memory: the program built through its composition root (offscreen) against
# platform-sim listing ROWS synthetic projects beside its own; the process's resident memory
# (VmRSS, /proc/self/status) before the main window, once the list shows, after a classic
# package, the hosted one and the classic one again are opened (open, open3), the peak (VmHWM)
# and the heap in use (mallinfo2) once the list shows. The same with the simulator's own five
# projects gives what the program takes without a list.
#   goal: the list keeps at most twice its reply's size resident, and opening packages adds no
#         more with ROWS projects than with five (+32 MiB for noise).
# Usage: bench/project-list.sh [build folder]   (ROWS=100000 RUNS=3 by default)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-${BUILD_DIR:-$here/../build}}
helper=$build/bench/project_list_memory_bench
rows=${ROWS:-100000}
runs=${RUNS:-3}
source "$here/program_sim.bash"

# One run of the helper against a simulator listing $1 synthetic projects; prints its line.
measure() {
  start_sim --projects "$1"
  run_helper
  stat -c %s "$work/program/data/PojectList.json" > "$work/reply.$1"
  stop_sim
}
field() { sed -n "s/.*$1=\([0-9]*\).*/\1/p" <<< "$2"; }
mib() { echo $(( $1 / 1024 )); }

printf '%-8s %8s %8s %8s %9s %8s %8s %8s %8s\n' rows start list list_hwm list_heap open open3 open_hwm list_s
for r in $(seq "$runs"); do
  for n in 0 "$rows"; do
    line=$(measure "$n")
    printf '%-8s %8s %8s %8s %9s %8s %8s %8s %8s\n' "$((n + 5))" "$(mib "$(field start_rss_kib "$line")")" \
      "$(mib "$(field list_rss_kib "$line")")" "$(mib "$(field list_hwm_kib "$line")")" \
      "$(mib "$(field list_heap_kib "$line")")" "$(mib "$(field open_rss_kib "$line")")" \
      "$(mib "$(field open3_rss_kib "$line")")" "$(mib "$(field open_hwm_kib "$line")")" \
      "$(awk -v m="$(field list_ms "$line")" 'BEGIN {printf "%.1f", m / 1000}')"
    echo "$line" >> "$work/lines.$n"
  done
done
echo "(MiB; resident memory once the list shows, after opening packages, peak so far; heap in use)"

# Medians over the runs.
col() { while read -r l; do field "$1" "$l"; done < "$work/lines.$2" | med; }
small_list=$(col list_rss_kib 0); small_open=$(col open3_rss_kib 0)
big_list=$(col list_rss_kib "$rows"); big_open=$(col open3_rss_kib "$rows"); big_hwm=$(col open_hwm_kib "$rows")
reply_kib=$(( $(cat "$work/reply.$rows") / 1024 ))
list_cost=$(( big_list - small_list )); open_small=$(( small_open - small_list )); open_big=$(( big_open - big_list ))
echo "list of $rows rows ($(mib "$reply_kib") MiB reply) keeps $(mib "$list_cost") MiB resident (goal <= $(mib $(( 2 * reply_kib ))))"
echo "opening packages adds $(mib "$open_big") MiB with the list, $(mib "$open_small") MiB without (goal: at most 32 MiB more)"
echo "project-list: rows=$rows reply_mib=$(mib "$reply_kib") list_mib=$(mib "$list_cost") open_mib=$(mib "$open_big")/$(mib "$open_small") peak_mib=$(mib "$big_hwm")"
ok=1
(( list_cost <= 2 * reply_kib )) || ok=0
(( open_big - open_small <= 32 * 1024 )) || ok=0
(( ok )) && echo "goal met" || echo "goal NOT met"
