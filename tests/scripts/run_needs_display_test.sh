#!/usr/bin/env bash
# scripts/run.sh without a display stops before anything is installed or built and says what to
# do; with one it goes on. The script runs from a copy whose install step only notes that it ran.
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/scripts"
cp "$source_dir/scripts/run.sh" "$work/scripts/run.sh"
printf '#!/usr/bin/env bash\ntouch "%s/installed"\nexit 3\n' "$work" > "$work/scripts/install-deps.sh"

fail() { echo "FAIL: $*" >&2; exit 1; }

# name, environment (env's options before its settings), expected status, whether the install step ran
cases=(
  "no display|-u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM|1|no"
  "empty DISPLAY|-u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=|1|no"
  "X display|-u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=:99|3|yes"
  "Wayland|-u DISPLAY -u QT_QPA_PLATFORM WAYLAND_DISPLAY=wayland-0|3|yes"
  "chosen platform|-u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen|3|yes"
)
for c in "${cases[@]}"; do
  IFS='|' read -r name environment expected installs <<< "$c"
  rm -f "$work/installed"
  set +e
  # shellcheck disable=SC2086
  env $environment QUENBY_BUILD_DIR="$work/build" bash "$work/scripts/run.sh" > "$work/out" 2> "$work/err"
  status=$?
  set -e
  [[ $status == "$expected" ]] || fail "$name: status $status, expected $expected"
  if [[ $installs == no ]]; then
    [[ ! -e $work/installed ]] || fail "$name: the install step ran"
    [[ ! -e $work/build ]] || fail "$name: a build folder was made"
    grep -q 'xvfb-run -a bash scripts/run.sh' "$work/err" || fail "$name: no advice: $(cat "$work/err")"
    grep -q 'apt-get install -y xvfb xauth' "$work/err" || fail "$name: no install line: $(cat "$work/err")"
    grep -q 'QT_QPA_PLATFORM=vnc' "$work/err" || fail "$name: no way to see it: $(cat "$work/err")"
  else
    [[ -e $work/installed ]] || fail "$name: stopped before the install step: $(cat "$work/err")"
  fi
done
echo "passed: ${#cases[@]} cases"
