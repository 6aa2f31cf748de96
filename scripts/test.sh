#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test (unit, integration, gui, fuzz replays).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh "$@"
build=${QUENBY_BUILD_DIR:-build}
set +e
ctest --test-dir "$build" -j "$(nproc)" --output-on-failure --timeout 900 2>&1 |
  tee "$build/ctest.log" | grep --line-buffered -vE '^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed|^ +Start +[0-9]+:'
status=${PIPESTATUS[0]}
set -e
exit "$status"
