#!/usr/bin/env bash
# A seal and a watermark written into a large scanned-like PDF (PAGES pages, each a 96 KB
# picture) as updates appended to it, against what writing such a document as a whole costs:
#   seal       ours (one seal, appended) vs `qpdf in out` (the whole file rewritten; goal: at most 1.0x)
#   watermark  ours (one text on every page, appended) vs the same (goal: at most 1.0x)
# Checks first that the document sealed and watermarked begins with its original bytes and
# passes `qpdf --check`, then prints medians of several runs and how much each change added.
# Usage: bench/seal.sh [build folder]   (RUNS=3 PAGES=500 by default)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-${BUILD_DIR:-$here/../build}}
helper=$build/bench/seal_bench
runs=${RUNS:-3}
pages=${PAGES:-500}
[[ -x $helper ]] || { echo "missing $helper: build the target seal_bench first" >&2; exit 1; }
command -v qpdf > /dev/null || { echo "needs qpdf" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# --- the document ----------------------------------------------------------------------------
PYTHONPATH=$here PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 - "$work/big.pdf" "$pages" <<'PY'
import os, sys
from pdf_objects import write_pdf
path, pages = sys.argv[1], int(sys.argv[2])
kids = b" ".join(b"%d 0 R" % (3 + 3 * i) for i in range(pages))
bodies = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [" + kids + b"] /Count %d >>" % pages]
for i in range(pages):
    n = 3 + 3 * i
    bodies.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /XObject << /Im %d 0 R >> >> "
                  b"/Contents %d 0 R >>" % (n + 2, n + 1))
    content = b"q 595 0 0 842 0 0 cm /Im Do Q"
    bodies.append(b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream")
    picture = os.urandom(200 * 160 * 3)
    bodies.append(b"<< /Type /XObject /Subtype /Image /Width 200 /Height 160 /ColorSpace /DeviceRGB "
                  b"/BitsPerComponent 8 /Length %d >>\nstream\n" % len(picture) + picture + b"\nendstream")
write_pdf(path, bodies, b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
PY
size=$(stat -c %s "$work/big.pdf")

# --- correctness: appended, and sound ----------------------------------------------------------
cp "$work/big.pdf" "$work/checked.pdf"
"$helper" watermark "$work/checked.pdf" 2>/dev/null
"$helper" seal "$work/checked.pdf" 2>/dev/null
cmp -s -n "$size" "$work/big.pdf" "$work/checked.pdf" || { echo "FAIL: the original bytes did not stay" >&2; exit 1; }
qpdf --check "$work/checked.pdf" > /dev/null || { echo "FAIL: qpdf --check" >&2; exit 1; }
echo "checked: the watermarked and sealed document begins with the original and passes qpdf --check"

# --- timing --------------------------------------------------------------------------------
ms() {
  local s e
  s=$(date +%s%N)
  "$@" > /dev/null 2>&1 || { echo "FAIL: $*" >&2; exit 1; }
  e=$(date +%s%N)
  echo $(((e - s) / 1000000))
}
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }

declare -a seal_o water_o whole_r
for ((i = 0; i < runs; i++)); do
  cp "$work/big.pdf" "$work/run.pdf"
  seal_o+=("$(ms "$helper" seal "$work/run.pdf")")
  seal_growth=$(($(stat -c %s "$work/run.pdf") - size))
  cp "$work/big.pdf" "$work/run.pdf"
  water_o+=("$(ms "$helper" watermark "$work/run.pdf")")
  water_growth=$(($(stat -c %s "$work/run.pdf") - size))
  whole_r+=("$(ms qpdf "$work/big.pdf" "$work/whole.pdf")")
done

so=$(median "${seal_o[@]}"); wo=$(median "${water_o[@]}"); wr=$(median "${whole_r[@]}")
echo "document ${pages} pages, $((size / 1048576)) MiB, ${runs} runs, medians in ms"
echo "seal:      ours ${so}  qpdf whole ${wr}  ratio $(ratio "$so" "$wr")  (goal <= 1.0), adds ${seal_growth} bytes"
echo "watermark: ours ${wo}  qpdf whole ${wr}  ratio $(ratio "$wo" "$wr")  (goal <= 1.0), adds ${water_growth} bytes"
echo "seal: ratio=$(ratio "$so" "$wr") seal_ms=${so}/${wr} watermark_ratio=$(ratio "$wo" "$wr") watermark_ms=${wo}/${wr}"
