#!/usr/bin/env bash
# Installs what is needed, builds, starts the local platform simulator and runs the client against it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
build=${QUENBY_BUILD_DIR:-build}
export QTWEBENGINE_DISABLE_SANDBOX=1
exec "$build/dist/Quenby" "$@"
