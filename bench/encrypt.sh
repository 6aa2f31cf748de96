#!/usr/bin/env bash
# The classic encryption pipeline against the same work done by outside tools in one run, on a
# bid of incompressible documents (500 MiB in files of 4 to 8 MiB, volumes of 10 MiB):
#   ours    encrypt_bench: copies, volumes, unpack test, DES of every volume with its decryption
#           and MD5 compare, backup package and its unpack test, key information, final package
#           and its unpack test, exported copies
#   theirs  `zip -s` volumes, `zip -s 0` + `unzip -t`, `openssl enc` and `enc -d` of each volume,
#           `md5sum` of plain and decrypted volumes, the final `zip` and `unzip -t`
# Checks first that our package opens with outside tools (keyt.txt, `openssl enc -d` of every
# volume against the backup's plain volumes, the volumes joined in Python, every document
# byte-identical). Goal: ratio <= 0.6 and peak memory under 300 MB.
# Usage: bench/encrypt.sh [build folder]   (SIZE_MIB=500 SUB_MIB=10 RUNS=1 by default)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-${BUILD_DIR:-$here/../build}}
helper=$build/bench/encrypt_bench
size_mib=${SIZE_MIB:-500}
sub_mib=${SUB_MIB:-10}
runs=${RUNS:-1}
[[ -x $helper ]] || { echo "missing $helper: build the target encrypt_bench first" >&2; exit 1; }
for t in zip unzip openssl md5sum python3; do
  command -v $t > /dev/null || { echo "needs $t" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
docs=$work/docs
mkdir -p "$docs"
/usr/bin/python3 - "$docs" "$size_mib" <<'PY'
import os, random, sys
root, total = sys.argv[1], int(sys.argv[2]) << 20
rng = random.Random(20240601)
i = 0
while total > 0:
    n = min(total, rng.randint(4 << 20, 8 << 20))
    with open(os.path.join(root, 'doc%03d.pdf' % i), 'wb') as f:
        f.write(os.urandom(n))
    total -= n
    i += 1
print('documents: %d files' % i)
PY

# --- correctness ---------------------------------------------------------------------------
out=$("$helper" "$docs" "$work/ours" "$sub_mib")
package=${out#*package=}
/usr/bin/python3 - "$package" "$docs" "$work/check" <<'PY' || { echo "FAIL: our package does not open" >&2; exit 1; }
import hashlib, json, os, struct, subprocess, sys, zipfile, zlib
pkg, docs, out = sys.argv[1:4]
backup = pkg[:-len('.标书')] + '.备用标书'
des, undes = os.path.join(out, 'des'), os.path.join(out, 'undes')
z = zipfile.ZipFile(pkg); assert z.testzip() is None; z.extractall(des)
z = zipfile.ZipFile(backup); assert z.testzip() is None; z.extractall(undes)
key = open(os.path.join(des, 'keyt.txt'), 'rb').read().decode().strip()[len('WRAPPED-'):-len('-KEY')].encode()
info = json.loads(open(os.path.join(des, 'keyinfo.ini'), 'rb').read().decode('gbk'))['files']
parts = []
for i, v in enumerate(info['bidfile']['volumes']):
    plain = os.path.join(out, 'v%03d' % i)
    subprocess.run(['openssl', 'enc', '-d', '-des-cbc', '-provider', 'legacy', '-provider', 'default',
                    '-K', key.hex(), '-iv', key.hex(), '-in', os.path.join(des, v['filename']), '-out', plain], check=True)
    data = open(plain, 'rb').read()
    assert data == open(os.path.join(undes, v['originalFilename']), 'rb').read(), 'volume %d' % i
    parts.append(data)
parts = parts[1:] + parts[:1]  # volume 0 is the last part
starts = [sum(len(p) for p in parts[:i]) for i in range(len(parts))]
raw = b''.join(parts)
e = parts[-1].rfind(b'PK\x05\x06')
_, cdDisk, _, total, _, cdOff, _ = struct.unpack('<HHHHIIH', parts[-1][e + 4:e + 22])
p, seen = starts[cdDisk] + cdOff, 0
for _ in range(total):
    f = struct.unpack('<IHHHHHHIIIHHHHHII', raw[p:p + 46])
    name = raw[p + 46:p + 46 + f[10]].decode('gbk')
    q = starts[f[13]] + f[16]
    l = struct.unpack('<IHHHHHIIIHH', raw[q:q + 30])
    body = zlib.decompressobj(-15).decompress(raw[q + 30 + l[9] + l[10]:q + 30 + l[9] + l[10] + f[8]])
    if name.startswith('doc'):
        assert body == open(os.path.join(docs, name), 'rb').read(), name
        seen += 1
    p += 46 + f[10] + f[11] + f[12]
assert seen == len(os.listdir(docs)), 'documents missing'
print('checked: package and backup pass their CRC tests, every volume decrypts with openssl to the backup\'s, %d documents byte-identical' % seen)
PY
rm -rf "$work/ours" "$work/check"

# --- timing --------------------------------------------------------------------------------
theirs() {
  local t=$work/theirs
  rm -rf "$t"
  mkdir -p "$t/vol" "$t/enc" "$t/dec"
  zip -q -s "${sub_mib}m" -6 -j "$t/vol/bid.zip" "$docs"/*
  zip -q -s 0 "$t/vol/bid.zip" --out "$t/joined.zip"
  unzip -tq "$t/joined.zip" > /dev/null
  local key=3132333435363738
  for v in "$t"/vol/*; do
    local n=$(basename "$v")
    openssl enc -des-cbc -provider legacy -provider default -K $key -iv $key -in "$v" -out "$t/enc/$n.enc"
    openssl enc -d -des-cbc -provider legacy -provider default -K $key -iv $key -in "$t/enc/$n.enc" -out "$t/dec/$n"
    md5sum "$v" "$t/dec/$n" > /dev/null
  done
  zip -q -6 -j "$t/final.zip" "$t"/enc/*
  unzip -tq "$t/final.zip" > /dev/null
}
ms() {
  local s e
  s=$(date +%s%N)
  "$@" > /dev/null 2>&1 || { echo "FAIL: timed run failed: $*" >&2; return 1; }
  e=$(date +%s%N)
  echo $(((e - s) / 1000000))
}
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }

declare -a o r m
for ((i = 0; i < runs; i++)); do
  rm -rf "$work/ours"
  line=$("$helper" "$docs" "$work/ours" "$sub_mib")
  o+=("$(sed -E 's/.*ms=([0-9]+).*/\1/' <<< "$line")")
  m+=("$(sed -E 's/.*peak_rss_kb=([0-9]+).*/\1/' <<< "$line")")
  rm -rf "$work/ours"
  r+=("$(ms theirs)")
  rm -rf "$work/theirs"
done
om=$(median "${o[@]}")
rm_=$(median "${r[@]}")
peak_kb=$(printf '%s\n' "${m[@]}" | sort -n | tail -1)
ratio=$(awk -v a="$om" -v b="$rm_" 'BEGIN {printf "%.2f", a / b}')
echo "bid ${size_mib} MiB, volumes ${sub_mib} MiB, ${runs} run(s), $(nproc) cores: ours ${om} ms, outside tools ${rm_} ms (goal ratio <= 0.6, peak < 300 MB)"
echo "encrypt: ratio=${ratio} peak_rss_mb=$((peak_kb / 1024))"
