#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test (unit, integration, gui, fuzz replays).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh "$@"
build=${QUENBY_BUILD_DIR:-build}
cd "$build"
ctest -j "$(nproc)" --output-on-failure --timeout 900 | tee ctest.log | grep -vE '^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed' || true
status=${PIPESTATUS[0]}
grep -E 'tests passed|tests failed' ctest.log || true
exit "$status"
