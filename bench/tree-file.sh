#!/usr/bin/env bash
# Tree files: one load and one save of a large outline (20 parts of 100 review items, about
# 1 KB of requirement text each), ours against Python's ElementTree doing the same work on the
# same file (decode from GBK, parse, serialise, encode, write). Checks first that Python reads
# our file with every node and text intact and that our reload keeps it byte for byte.
# Usage: bench/tree-file.sh [build folder]   (RUNS=15 by default)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-${BUILD_DIR:-$here/../build}}
helper=$build/bench/tree_file_bench
runs=${RUNS:-15}
[[ -x $helper ]] || { echo "missing $helper: build the target tree_file_bench first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

nodes=$("$helper" make "$work/outline.tree" 20 100)
cp "$work/outline.tree" "$work/first.tree"

cat > "$work/ref.py" <<'PY'
import sys, time, statistics, xml.etree.ElementTree as ET
path, mode = sys.argv[1], sys.argv[2]
decl = b'<?xml version="1.0" encoding="GBK"?>\r\n'
def load():
    raw = open(path, 'rb').read()
    assert raw.startswith(decl)
    return ET.fromstring(raw[len(decl):].decode('gbk'))
if mode == 'check':
    root = load()
    items = root.iter('item')
    n = sum(1 for _ in items)
    titles = [e.get('requestTitle') for e in root.iter('item') if e.get('requestId', '').startswith('REQ-')]
    assert all(t.endswith('</p>\r\n') and len(t.encode('utf-8')) > 1000 for t in titles), 'requirement text damaged'
    print(n)
else:
    times = []
    for _ in range(int(sys.argv[3])):
        t = time.perf_counter()
        root = load()
        data = decl + ET.tostring(root, encoding='unicode').encode('gbk', 'xmlcharrefreplace')
        with open(path + '.py', 'wb') as f:
            f.write(data)
        times.append((time.perf_counter() - t) * 1000)
    print('%.2f' % statistics.median(times))
PY

py_nodes=$(/usr/bin/python3 "$work/ref.py" "$work/outline.tree" check)
[[ $py_nodes == "$nodes" ]] || { echo "FAIL: Python reads $py_nodes nodes, we wrote $nodes" >&2; exit 1; }
"$helper" time "$work/outline.tree" 1 > /dev/null
cmp -s "$work/outline.tree" "$work/first.tree" || { echo "FAIL: load and save changed the file" >&2; exit 1; }
echo "checked: Python reads all $nodes nodes and their texts; a load and save keeps the file byte for byte"

size=$(stat -c %s "$work/outline.tree")
ours=$("$helper" time "$work/outline.tree" "$runs")
ref=$(/usr/bin/python3 "$work/ref.py" "$work/outline.tree" time "$runs")
ratio=$(awk -v a="$ours" -v b="$ref" 'BEGIN { printf "%.2f", a / b }')
echo "tree-file: ratio=$ratio ours_ms=$ours python_ms=$ref file_bytes=$size nodes=$nodes"
