#!/usr/bin/env bash
# JSON: a server reply of realistic shape (a project list of many rows with nested objects,
# long Chinese texts and amounts kept as text), parsed and written back by our JSON layer and
# by Python's json module on the same file in the same run. Python writes as our writer does:
# members sorted, no blanks, non-ASCII as it stands. Checks first that Python reads our output
# back to the same data.
#   goal: parse and write each at most 1.0x Python's time; peak memory reported for both.
# Usage: bench/json.sh [build folder]   (SIZE_MB=100 RUNS=3 by default)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-${BUILD_DIR:-$here/../build}}
helper=$build/bench/json_bench
runs=${RUNS:-3}
size_mb=${SIZE_MB:-100}
py=${PYTHON:-/usr/bin/python3}
[[ -x $helper ]] || { echo "missing $helper: build the target json_bench first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat > "$work/make.py" <<'PY'
import json, random, sys
path, size = sys.argv[1], int(sys.argv[2]) * 1000 * 1000
rnd = random.Random(19)
han = [chr(c) for c in range(0x4E00, 0x9FA5)]
def chinese(n):
    return ''.join(rnd.choice(han) if rnd.random() > 0.08 else rnd.choice('，。、；：（）0123456789') for _ in range(n))
def amount():
    return '%d.%02d' % (rnd.randrange(0, 10**7), rnd.randrange(100))
def row(i):
    return {
        'projectId': 'P%012d' % i, 'projectCode': 'ZC-2024-%06d' % i,
        'projectName': chinese(rnd.randrange(20, 60)),
        'purchaser': {'orgId': 'O%08d' % rnd.randrange(10**8), 'orgName': chinese(12),
                      'contact': {'name': chinese(3), 'phone': '0%d-%08d' % (rnd.randrange(10, 999), rnd.randrange(10**8))}},
        'budget': amount(), 'updateVersion': str(rnd.randrange(1, 99)), 'requestMethod': rnd.choice(['0', '1']),
        'openTime': '2024-%02d-%02d %02d:00:00' % (rnd.randrange(1, 13), rnd.randrange(1, 29), rnd.randrange(8, 18)),
        'packages': [{'packageId': 'K%010d' % rnd.randrange(10**10), 'packageNo': str(k + 1),
                      'packageName': chinese(rnd.randrange(8, 30)), 'price': amount(),
                      'items': [{'seq': str(m + 1), 'name': chinese(10), 'num': str(rnd.randrange(1, 500)),
                                 'unitprice': amount(), 'remark': chinese(rnd.randrange(0, 80))}
                                for m in range(rnd.randrange(1, 6))]}
                     for k in range(rnd.randrange(1, 4))],
        'notice': chinese(rnd.randrange(200, 1200)) + '\r\n' + chinese(100) + ' / http://example.org/n/%d' % i,
        'score': rnd.randrange(0, 100), 'enabled': rnd.random() > 0.5, 'memo': None,
    }
rows, total = [], 0
while total < size:
    r = row(len(rows))
    total += len(json.dumps(r, ensure_ascii=False).encode('utf-8'))
    rows.append(r)
reply = {'code': '200', 'msg': '成功', 'data': {'total': str(len(rows)), 'rows': rows}}
with open(path, 'w', encoding='utf-8') as f:
    json.dump(reply, f, ensure_ascii=False, indent=1)
print(len(rows))
PY

cat > "$work/ref.py" <<'PY'
import json, resource, statistics, sys, time
path, out, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
text = open(path, encoding='utf-8').read()
parse, write = [], []
for _ in range(runs):
    t0 = time.perf_counter(); doc = json.loads(text); t1 = time.perf_counter()
    s = json.dumps(doc, ensure_ascii=False, sort_keys=True, separators=(',', ':')); t2 = time.perf_counter()
    parse.append((t1 - t0) * 1000); write.append((t2 - t1) * 1000)
    del doc
open(out, 'w', encoding='utf-8').write(s)
print('parse_ms=%.0f write_ms=%.0f peak_kib=%d' % (statistics.median(parse), statistics.median(write),
      resource.getrusage(resource.RUSAGE_SELF).ru_maxrss))
PY

cat > "$work/same.py" <<'PY'
import json, sys
a = json.load(open(sys.argv[1], encoding='utf-8'))
# Our writer leaves line breaks inside texts as they stand, as the system's does.
b = json.load(open(sys.argv[2], encoding='utf-8', newline=''), strict=False)
sys.exit(0 if a == b else 1)
PY

rows=$("$py" "$work/make.py" "$work/reply.json" "$size_mb")
bytes=$(stat -c %s "$work/reply.json")

# --- correctness: Python reads our written text back to the same data -----------------------
"$helper" "$work/reply.json" "$work/ours.json" 1 > /dev/null
"$py" "$work/same.py" "$work/reply.json" "$work/ours.json" || { echo "FAIL: our written reply differs" >&2; exit 1; }
echo "checked: Python reads our written reply back to the same data ($rows rows, $bytes bytes)"

# --- timing --------------------------------------------------------------------------------
field() { sed -n "s/.*$1=\([0-9]*\).*/\1/p" <<< "$2"; }
ours=$("$helper" "$work/reply.json" "$work/ours.json" "$runs")
ref=$("$py" "$work/ref.py" "$work/reply.json" "$work/ref.json" "$runs")
op=$(field parse_ms "$ours"); ow=$(field write_ms "$ours"); om=$(field peak_kib "$ours")
rp=$(field parse_ms "$ref"); rw=$(field write_ms "$ref"); rm_=$(field peak_kib "$ref")
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
echo "reply $((bytes / 1000000)) MB, $runs runs, medians in ms"
echo "parse: ours ${op}  python ${rp}  ratio $(ratio "$op" "$rp")  (goal <= 1.0)"
echo "write: ours ${ow}  python ${rw}  ratio $(ratio "$ow" "$rw")  (goal <= 1.0)"
echo "peak memory: ours $((om / 1024)) MiB  python $((rm_ / 1024)) MiB (each holds the file text, the tree and the written text)"
echo "json: parse_ratio=$(ratio "$op" "$rp") write_ratio=$(ratio "$ow" "$rw") parse_ms=${op}/${rp} write_ms=${ow}/${rw} peak_mib=$((om / 1024))/$((rm_ / 1024))"
