#!/usr/bin/env bash
# Installs what is needed, builds, starts the local platform simulator on a free loopback port
# and runs the client against it. Log in with the demo account: user name "demo", password
# "demo123" (the address is filled in; the address list offers the simulator too).
# `--web-login` instead logs in by itself through the web hand-off, as a browser would start it.
# Other arguments go to the client.
set -euo pipefail
cd "$(dirname "$0")/.."
# The client is a desktop program: without a display Qt aborts it after the whole build. Say so
# first. QT_QPA_PLATFORM chosen on purpose (vnc, offscreen) needs none.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "scripts/run.sh: no display (neither DISPLAY nor WAYLAND_DISPLAY is set)." >&2
  echo "Run it in a desktop session, or in a virtual one (Debian's xvfb): xvfb-run -a bash scripts/run.sh" >&2
  echo "(once: sudo apt-get install -y xvfb xauth), or see it over VNC on port 5900 (README.md):" >&2
  echo "QT_QPA_PLATFORM=vnc:size=1280x800 bash scripts/run.sh" >&2
  exit 1
fi
bash scripts/install-deps.sh
build=${QUENBY_BUILD_DIR:-build}
# Only what runs here: the program, the library and the simulator (the tests come with test.sh).
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target Quenby Folioset platform-sim dist_web
dist="$build/dist"

# The simulator says its port on its first line.
simlog=$(mktemp)
"$build/tools/platform-sim/platform-sim" --port 0 >"$simlog" 2>&1 &
sim=$!
trap 'kill "$sim" 2>/dev/null || true; rm -f "$simlog"' EXIT
port=
for _ in $(seq 1 100); do
  port=$(sed -n 's/.* port \([0-9]*\) .*/\1/p' "$simlog" | head -n1)
  [ -n "$port" ] && break
  kill -0 "$sim" 2>/dev/null || { cat "$simlog" >&2; exit 1; }
  sleep 0.1
done
[ -n "$port" ] || { echo "platform-sim did not start" >&2; exit 1; }
address="http://127.0.0.1:$port/ebid"
echo "platform-sim: $address  (demo account: demo / demo123)"

# Writes the demo's file only over a regular file or nothing: a folder or a link put in its place
# is left for the program, which names it and goes on.
demo_file() {
  if [ -L "$1" ] || { [ -e "$1" ] && [ ! -f "$1" ]; }; then
    echo "run.sh: $1 is not a regular file; left as it is" >&2
    return 0
  fi
  printf "${@:2}" >"$1"
}
# The last login points at this simulator, and the address list comes from it.
demo_file "$dist/Logininfo.ini" 'demo\r\n%s\r\n0\r\n' "$address"
demo_file "$dist/ServicesUrl.json" '{"servicesUrl":"%s/services/QuenbyServices.json"}\n' "$address"
# The help buttons lead to the simulator's help page.
demo_file "$dist/HelpUrl.txt" '%s\r\n' "http://127.0.0.1:$port/__sim/help"
# A first run has no bid-document folder yet: give it one so the demo goes straight to the list
# (the settings window changes it; without this file the client asks for it and ends, as it should).
if [ ! -e "$dist/PathConfig.cfg" ] && [ ! -L "$dist/PathConfig.cfg" ]; then
  mkdir -p "$PWD/$build/demo-bids"
  printf '%s\r\nfalse\r\nfalse\r\n' "$PWD/$build/demo-bids" >"$dist/PathConfig.cfg"
fi
# The software certificate authority the HRPT frame needs at every start: the configured one,
# or the demo key store (containers "demo", PIN 123456, inserted, and "demo2", PIN 654321),
# whose cloud signing service is this simulator's. The script keeps what is current in a demo
# store and brings an older one up to date: its list of inserted keys, and keys issued to the
# simulator's supplier (an older store's keys named another company on every seal).
if [ -z "${QUENBY_SOFTCA_KEYSTORE:-}" ] &&
   { [ ! -f "$dist/softca.ini" ] || grep -qsx 'keystore=demo-keys' "$dist/softca.ini"; }; then
  bash scripts/make-demo-keystore.sh "$dist" >/dev/null
fi
if [ -z "${QUENBY_SOFTCA_CLOUD:-}" ] && ! grep -qs '^cloud=' "$dist/softca.ini"; then
  export QUENBY_SOFTCA_CLOUD="http://127.0.0.1:$port/cloudsign"
fi
if [ "$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
if [ "${1:-}" = "--web-login" ]; then
  shift
  set -- "vqnv1://url-login/?loginId=demo-web&url=$address" "$@"
fi
"$dist/Quenby" "$@"
