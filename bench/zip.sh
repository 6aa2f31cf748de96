#!/usr/bin/env bash
# The ZIP unit against Info-ZIP on one folder of mixed content (PDF-like files with deflated
# and plain streams and images, text, random bytes), in one run:
#   zip    ours (ZipDirectoryContents, deflate level 6) vs `zip -q -r -6` (goal: at most 1.0x,
#          archive size within 1%)
#   unzip  ours (ExtractZipFile) vs `unzip -q` on the same archive (ours) (goal: at most 1.0x)
# Checks first that our archive passes `unzip -t` and Python's testzip and that both unpack to
# the folder again, then prints medians of several runs.
# Usage: bench/zip.sh [build folder]   (RUNS=3 SIZE_MIB=500 by default)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-${BUILD_DIR:-$here/../build}}
helper=$build/bench/zip_bench
runs=${RUNS:-3}
size_mib=${SIZE_MIB:-500}
[[ -x $helper ]] || { echo "missing $helper: build the target zip_bench first" >&2; exit 1; }
command -v zip > /dev/null && command -v unzip > /dev/null || { echo "needs Info-ZIP zip and unzip" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
src=$work/src

# --- the folder ----------------------------------------------------------------------------
/usr/bin/python3 - "$src" "$size_mib" <<'PY'
import os, random, sys, zlib
root, total = sys.argv[1], int(sys.argv[2]) * 1024 * 1024
rng = random.Random(20240501)
words = [''.join(rng.choice('abcdefghijklmnopqrstuvwxyz') for _ in range(rng.randint(2, 10))) for _ in range(6000)]
words += ['投标', '报价', '供应商', '采购', '项目', '金额', '合同', '技术', '偏离', '响应']
def text(n):
    out, size = [], 0
    while size < n:
        line = ' '.join(rng.choice(words) for _ in range(rng.randint(4, 16))) + '\n'
        out.append(line)
        size += len(line.encode())
    return ''.join(out).encode()[:n]
corpus = text(8 * 1024 * 1024)
def slice_of(n):
    at = rng.randrange(0, len(corpus) - n) if n < len(corpus) else 0
    return (corpus * (n // len(corpus) + 1))[at:at + n]
def pdf(n):
    parts, size, k = [b'%PDF-1.4\n%\xe2\xe3\xcf\xd3\n'], 0, 1
    while size < n:
        kind = rng.random()
        if kind < 0.45:   # deflated content or font stream
            body = zlib.compress(slice_of(rng.randint(20000, 400000)), 6)
            head = b'<< /Length %d /Filter /FlateDecode >>' % len(body)
        elif kind < 0.75: # JPEG image: does not compress
            body = rng.randbytes(rng.randint(30000, 900000))
            head = b'<< /Type /XObject /Subtype /Image /Length %d /Filter /DCTDecode >>' % len(body)
        else:             # plain page operators
            ops = b''.join(b'BT /F1 %d Tf %d %d Td (%s) Tj ET\n' % (rng.randint(8, 14), rng.randint(50, 500),
                          rng.randint(50, 800), rng.choice(words).encode()) for _ in range(rng.randint(200, 3000)))
            body, head = ops, b'<< /Length %d >>' % len(ops)
        obj = b'%d 0 obj\n%s\nstream\n%s\nendstream\nendobj\n' % (k, head, body)
        parts.append(obj)
        size += len(obj)
        k += 1
    parts.append(b'trailer\n<< /Size %d >>\n%%%%EOF\n' % k)
    return b''.join(parts)
made = 0
plan = [('pdf', 0.45), ('txt', 0.30), ('bin', 0.25)]
for kind, share in plan:
    budget, i = int(total * share), 0
    while budget > 0:
        if kind == 'pdf':
            n = min(budget, int(rng.lognormvariate(14.2, 1.0)) + 20000)
            data = pdf(n)
        elif kind == 'txt':
            n = min(budget, int(rng.lognormvariate(11.5, 1.4)) + 100)
            data = text(n) if n < 200000 else slice_of(n)
        else:
            n = min(budget, int(rng.lognormvariate(13.5, 1.5)) + 1)
            data = rng.randbytes(n)
        folder = os.path.join(root, kind, 'part%d' % (i % 7))
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, '%s_%04d.%s' % (kind, i, kind)), 'wb') as f:
            f.write(data)
        budget -= len(data)
        made += len(data)
        i += 1
print('folder: %d files, %.1f MiB' % (sum(len(f) for _, _, f in os.walk(root)), made / 1048576.0))
PY

# --- correctness ---------------------------------------------------------------------------
"$helper" zip "$work/ours.zip" "$src"
(cd "$src" && zip -q -r -6 "$work/ref.zip" .)
unzip -tq "$work/ours.zip" > /dev/null || { echo "FAIL: unzip -t rejects our archive" >&2; exit 1; }
/usr/bin/python3 -c 'import sys, zipfile; sys.exit(zipfile.ZipFile(sys.argv[1]).testzip() is not None)' "$work/ours.zip" \
  || { echo "FAIL: Python's testzip rejects our archive" >&2; exit 1; }
mkdir "$work/x1" "$work/x2"
"$helper" unzip "$work/ours.zip" "$work/x1"
(cd "$work/x2" && unzip -q "$work/ours.zip")
diff -r -q "$src" "$work/x1" > /dev/null || { echo "FAIL: our unzip differs from the folder" >&2; exit 1; }
diff -r -q "$src" "$work/x2" > /dev/null || { echo "FAIL: unzip of our archive differs from the folder" >&2; exit 1; }
"$helper" zip "$work/ours1.zip" "$src" 1
cmp -s "$work/ours.zip" "$work/ours1.zip" || { echo "FAIL: archive bytes depend on the worker threads" >&2; exit 1; }
rm -rf "$work/x1" "$work/x2" "$work/ours1.zip"
echo "checked: unzip -t and testzip pass, both unpack to the folder, same bytes with one thread"

# --- timing --------------------------------------------------------------------------------
# A failing run stops the benchmark instead of counting as a fast one.
ms() {
  local s e
  s=$(date +%s%N)
  "$@" > /dev/null 2>&1 || { echo "FAIL: timed run failed: $*" >&2; return 1; }
  e=$(date +%s%N)
  echo $(((e - s) / 1000000))
}
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }
ref_zip() { rm -f "$work/ref.zip"; (cd "$src" && zip -q -r -6 "$work/ref.zip" .); }
ours_zip1() { "$helper" zip "$work/ours1.zip" "$src" 1; }
ref_unzip() { rm -rf "$work/x"; mkdir "$work/x"; (cd "$work/x" && unzip -q "$work/ours.zip"); }
ours_unzip() { rm -rf "$work/x"; "$helper" unzip "$work/ours.zip" "$work/x"; }

declare -a zo zr z1 uo ur
for ((i = 0; i < runs; i++)); do
  zo+=("$(ms "$helper" zip "$work/ours.zip" "$src")")
  zr+=("$(ms ref_zip)")
  z1+=("$(ms ours_zip1)")
  ur+=("$(ms ref_unzip)")
  uo+=("$(ms ours_unzip)")  # last, so $work/x is ours for the check below
done

# The outputs of the timed runs are still right.
unzip -tq "$work/ours.zip" > /dev/null || { echo "FAIL: unzip -t rejects our archive after timing" >&2; exit 1; }
diff -r -q "$src" "$work/x" > /dev/null || { echo "FAIL: unpacked folder differs after timing" >&2; exit 1; }

zo_m=$(median "${zo[@]}"); zr_m=$(median "${zr[@]}"); z1_m=$(median "${z1[@]}")
uo_m=$(median "${uo[@]}"); ur_m=$(median "${ur[@]}")
so=$(stat -c %s "$work/ours.zip"); sr=$(stat -c %s "$work/ref.zip")
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.3f", a / b}'; }

echo "folder ${size_mib} MiB, ${runs} runs, $(nproc) cores, medians in ms"
echo "zip:   ours ${zo_m} (one thread ${z1_m})  zip -6 ${zr_m}  ratio $(ratio "$zo_m" "$zr_m")  (goal <= 1.0)"
echo "size:  ours ${so}  zip -6 ${sr}  ratio $(ratio "$so" "$sr")  (goal within 1%)"
echo "unzip: ours ${uo_m}  unzip ${ur_m}  ratio $(ratio "$uo_m" "$ur_m")  (goal <= 1.0)"
echo "zip: ratio=$(ratio "$zo_m" "$zr_m") zip_ms=${zo_m}/${zr_m} one_thread_ratio=$(ratio "$z1_m" "$zr_m") size_ratio=$(ratio "$so" "$sr") unzip_ratio=$(ratio "$uo_m" "$ur_m") unzip_ms=${uo_m}/${ur_m}"
