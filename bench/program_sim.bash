# Sourced by the benchmarks that run the whole program against platform-sim (project-list.sh,
# slow-server.sh) once $build and $helper are set: checks both programs are built, makes the
# scratch folder $work and stops a simulator still running when the script ends.

sim=$build/tools/platform-sim/platform-sim
for f in "$helper" "$sim"; do [[ -x $f ]] || { echo "missing $f: build it first" >&2; exit 1; }; done

work=$(mktemp -d)
simpid=
cleanup() { [[ -n $simpid ]] && kill "$simpid" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

# start_sim ARGS...: the simulator on a port of its choosing, in the background; sets simpid and port.
start_sim() {
  "$sim" --port 0 "$@" > "$work/sim.out" &
  simpid=$!
  for _ in $(seq 100); do grep -q "port" "$work/sim.out" 2>/dev/null && break; sleep 0.1; done
  port=$(sed -n 's/.* port \([0-9]*\) .*/\1/p' "$work/sim.out")
}

# run_helper [NAME=value...]: the helper against that simulator, in a fresh program folder that
# links the built library and pages, with that environment besides; prints its last line.
run_helper() {
  rm -rf "$work/program"; mkdir -p "$work/program"
  ln -s "$build/dist/libFolioset.so" "$work/program/libFolioset.so"
  ln -s "$build/dist/web" "$work/program/web"
  env "$@" QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1 \
    "$helper" "http://127.0.0.1:$port/ebid" "$work/program" 2> "$work/helper.err" | tail -1 || {
    cat "$work/helper.err" >&2; exit 1; }
}

stop_sim() { kill "$simpid"; wait "$simpid" 2>/dev/null || true; simpid=; }

# The median of the numbers read, one a line.
med() { sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }
