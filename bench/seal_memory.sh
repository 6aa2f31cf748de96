#!/usr/bin/env bash
# Peak memory of the import's check, a watermark and a seal on a PDF whose one page dictionary
# is about 10 MB (SIZE_MB), against reading that document once (counting its pages): each holds
# one parsed copy of the document at a time (goal: at most 1.5x the single read).
# Usage: bench/seal_memory.sh [build folder]   (SIZE_MB=10 by default)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-${BUILD_DIR:-$here/../build}}
helper=$build/bench/seal_bench
size_mb=${SIZE_MB:-10}
[[ -x $helper ]] || { echo "missing $helper: build the target seal_bench first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

PYTHONPATH=$here PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 - "$work/big.pdf" "$size_mb" <<'PY'
import sys
from pdf_objects import write_pdf
path, megabytes = sys.argv[1], int(sys.argv[2])
numbers = b" ".join(b"%d" % (i % 1000000) for i in range(megabytes * 150000))
content = b"BT /F1 24 Tf 72 720 Td (Large page) Tj ET"
write_pdf(path, [
    b"<< /Type /Catalog /Pages 2 0 R >>",
    b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R /PieceInfo [" + numbers + b"] >>",
    b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream",
])
PY

peak() {
  cp "$work/big.pdf" "$work/run.pdf"
  "$helper" "$1" "$work/run.pdf" 2>&1 >/dev/null | sed -n 's/.*peak_kib=\([0-9]*\).*/\1/p'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }

one=$(peak count); check=$(peak import); water=$(peak watermark); seal=$(peak seal)
echo "document $(($(stat -c %s "$work/big.pdf") / 1048576)) MiB, one page; peak memory in MiB"
echo "one read:  $((one / 1024))"
echo "import:    $((check / 1024))  ratio $(ratio "$check" "$one")  (goal <= 1.5)"
echo "watermark: $((water / 1024))  ratio $(ratio "$water" "$one")  (goal <= 1.5)"
echo "seal:      $((seal / 1024))  ratio $(ratio "$seal" "$one")  (goal <= 1.5)"
