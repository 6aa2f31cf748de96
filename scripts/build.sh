#!/usr/bin/env bash
# Configures and builds into build/ (Ninja, all cores). Extra arguments go to CMake.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${QUENBY_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$build" -j "$(nproc)"
