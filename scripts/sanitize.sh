#!/usr/bin/env bash
# Builds the library, the client below its windows, the simulator and their unit and
# integration tests with AddressSanitizer and UBSan into build-asan/ (GCC, as the normal build),
# and runs those tests there. Any report ends the process that made it, so its test fails.
# Usage: scripts/sanitize.sh [ctest arguments ...]   (QUENBY_ASAN_BUILD_DIR=build-asan)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
bash scripts/install-deps.sh
build=${QUENBY_ASAN_BUILD_DIR:-build-asan}

# -O1 with line tables: reports keep file and line, and the build stays quick. Asserts stay
# on. The windows are left out: only the GUI tests use them, and this run skips those.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUENBY_SANITIZE=ON -DQUENBY_GUI=OFF -DQUENBY_WERROR=ON \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" \
  -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=lld >/dev/null
cmake --build "$build" -j "$(nproc)"

# Leaks are errors too; scripts/lsan.supp names what other libraries lose, with the reason.
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:check_initialization_order=1:strict_init_order=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export LSAN_OPTIONS=suppressions=$root/scripts/lsan.supp:print_suppressions=0

set +e
ctest --test-dir "$build" -L 'unit|integration' -j "$(nproc)" --output-on-failure --timeout 900 "$@" 2>&1 |
  tee "$build/ctest.log" | grep --line-buffered -vE '^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed|^ +Start +[0-9]+:'
status=${PIPESTATUS[0]}
set -e
exit "$status"
