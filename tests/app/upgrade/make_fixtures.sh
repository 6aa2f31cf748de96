#!/usr/bin/env bash
# Makes the upgrade tests' fixtures (tests/app/upgrade/<state>/): what the previous release
# wrote, by running it. A worktree of that release is laid outside the repository (or TREE names
# one already built), its own program is built there with its own build folder, and
# earlier_build_driver.cpp, copied in as one of its program tests, drives it through its windows
# against this tree's simulator (build this tree first). Each state keeps the data folder, the
# bid-document folder and the export folder; the test folder's path in the working files is
# written as "@ROOT@", and every file's modification time goes into "mtimes". Nothing of the
# release's build is kept.
#   bash tests/app/upgrade/make_fixtures.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(git -C "$here" rev-parse --show-toplevel)
release=b1e4840
sim="$repo/${QUENBY_BUILD_DIR:-build}/tools/platform-sim/platform-sim"
[ -x "$sim" ] || { echo "build this tree first: no $sim" >&2; exit 1; }

tree=${TREE:-}
out=$(mktemp -d /tmp/quenby-fixtures.XXXXXX)
made=
cleanup() {
  rm -rf "$out"
  if [ -n "$tree" ]; then rm -f "$tree/tests/app/earlier_build_driver_guitest.cpp"; fi
  if [ -n "$made" ]; then
    git -C "$repo" worktree remove --force "$tree"
    rm -rf "$(dirname "$tree")"
  fi
}
trap cleanup EXIT
if [ -z "$tree" ]; then
  tree=$(mktemp -d /tmp/quenby-release.XXXXXX)/src
  made=1
  git -C "$repo" worktree add --detach "$tree" "$release"
fi
cp "$here/earlier_build_driver.cpp" "$tree/tests/app/earlier_build_driver_guitest.cpp"
cmake -S "$tree" -B "$tree/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$tree/build" -j "$(nproc)" --target app_earlier_build_driver_guitest Quenby Folioset dist_web

for test in TwoPackagesInOneFolder OnePackageExported; do
  (cd "$tree/build" && QT_QPA_PLATFORM=offscreen UPGRADE_SIM="$sim" UPGRADE_OUT="$out" \
     ./tests/app_earlier_build_driver_guitest --gtest_filter="EarlierBuild.$test")
done
python3 - "$out" <<'PY'
import os, sys
out = sys.argv[1]
for state in sorted(os.listdir(out)):
    top = os.path.join(out, state)
    root = open(os.path.join(top, "ROOT"), "rb").read().strip()
    os.remove(os.path.join(top, "ROOT"))
    times = []
    for folder, _, files in os.walk(top):
        for name in files:
            path = os.path.join(folder, name)
            rel = os.path.relpath(path, top)
            times.append("%s\t%d\n" % (rel, os.lstat(path).st_mtime_ns))
            if rel.startswith("data" + os.sep):
                data = open(path, "rb").read()
                if root in data:
                    open(path, "wb").write(data.replace(root, b"@ROOT@"))
    open(os.path.join(top, "mtimes"), "w", encoding="utf-8").write("".join(sorted(times)))
PY
for state in "$out"/*; do
  rm -rf "$here/$(basename "$state")"
  cp -a "$state" "$here/"
done
echo "fixtures written to $here"
