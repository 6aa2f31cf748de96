#!/usr/bin/env bash
# A 200-row quotation table through getalltypefxbjbPdf (load the library, call, unload, as the
# client does) against Chromium's print-to-PDF of an HTML table with the same cells (Qt
# WebEngine printToPdf, offscreen, browser already running), in one run.
#   goal: our time at most 0.1x Chromium's, our file no larger than Chromium's,
#         the same cell texts extracted by pdftotext from both files.
# Checks first that both files are sound and carry the same cells, then prints medians.
# Usage: bench/reports.sh [build folder]   (ROWS=200 RUNS=7 by default)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-${BUILD_DIR:-$here/../build}}
ours=$build/bench/reports_call_bench
chromium=$build/bench/print_html_bench
library=$build/dist/libFolioset.so
rows=${ROWS:-200}
runs=${RUNS:-7}
for f in "$ours" "$chromium" "$library"; do
  [[ -e $f ]] || { echo "missing $f: build the targets reports_call_bench print_html_bench Folioset" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

ours_out=$("$ours" "$library" "$work" "$rows" "$runs")
ours_ms=$(sed -n 's/^ours_ms=\([0-9.]*\) .*/\1/p' <<< "$ours_out")
[[ -n $ours_ms && $ours_out == *"result=" ]] || { echo "FAIL: our call failed: $ours_out" >&2; exit 1; }

chromium_out=$(QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1 \
  "$chromium" "$work/table.html" "$work/chromium.pdf" "$runs" 2>/dev/null)
chromium_ms=$(sed -n 's/^chromium_ms=\([0-9.]*\)$/\1/p' <<< "$chromium_out")
[[ -n $chromium_ms ]] || { echo "FAIL: Chromium did not print: $chromium_out" >&2; exit 1; }

# --- correctness: sound files with the same cells --------------------------------------------
for pdf in ours chromium; do
  qpdf --check "$work/$pdf.pdf" > /dev/null 2>&1 || { echo "FAIL: qpdf --check $pdf.pdf" >&2; exit 1; }
  pdftotext "$work/$pdf.pdf" "$work/$pdf.txt"
done
python3 - "$work/ours.txt" "$work/chromium.txt" "$rows" <<'PY'
import collections, re, sys
ours, ref, rows = open(sys.argv[1], encoding="utf-8").read(), open(sys.argv[2], encoding="utf-8").read(), int(sys.argv[3])
cell = re.compile(r"激光打印机型号\d+|\d{1,3}(?:,\d{3})*\.\d{2}")
a, b = collections.Counter(cell.findall(ours)), collections.Counter(cell.findall(ref))
if a != b:
    sys.exit("FAIL: the cells differ: ours only %s, Chromium only %s" % (list((a - b).items())[:5], list((b - a).items())[:5]))
if sum(1 for k in a if k.startswith("激光")) != rows:
    sys.exit("FAIL: expected %d item names, found %d" % (rows, sum(1 for k in a if k.startswith("激光"))))
for head in ["分项报价表", "采购编号：ZC-2024-0815", "货物名称", "数量", "单价（元）", "总价（元）", "投标人（盖章）："]:
    for name, text in (("ours", ours), ("Chromium", ref)):
        if head not in text:
            sys.exit("FAIL: %s lacks %s" % (name, head))
print("checked: both files pass qpdf --check and pdftotext finds the same %d cells in each" % sum(a.values()))
PY

ours_bytes=$(stat -c %s "$work/ours.pdf")
chromium_bytes=$(stat -c %s "$work/chromium.pdf")
ours_pages=$(qpdf --show-npages "$work/ours.pdf")
chromium_pages=$(qpdf --show-npages "$work/chromium.pdf")
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.3f", a / b}'; }
echo "$rows rows, $runs runs, medians in ms"
echo "time: ours ${ours_ms} (load, call, unload)  Chromium ${chromium_ms} (load page, print)  ratio $(ratio "$ours_ms" "$chromium_ms")  (goal <= 0.1)"
echo "size: ours ${ours_bytes} B, ${ours_pages} pages  Chromium ${chromium_bytes} B, ${chromium_pages} pages  ratio $(ratio "$ours_bytes" "$chromium_bytes")  (goal <= 1)"
echo "reports: ratio=$(ratio "$ours_ms" "$chromium_ms") time_ms=${ours_ms}/${chromium_ms} size_ratio=$(ratio "$ours_bytes" "$chromium_bytes") size_bytes=${ours_bytes}/${chromium_bytes} text=same"
