#!/usr/bin/env bash
# File DES and file MD5 against the outside references on one large random file:
#   encryption      ours vs `openssl enc -des-cbc` (goal: at most 1.2x)
#   decryption      ours vs `openssl enc -d -des-cbc` (goal: at most 0.5x; ours uses every core)
#   MD5 of the file ours vs `md5sum` (goal: at most 1.1x)
# Checks first that both sides produce the same bytes, then prints medians of several runs.
# Usage: bench/file-des.sh [build folder]   (RUNS=5 SIZE_MIB=256 by default)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-${BUILD_DIR:-$here/../build}}
helper=$build/bench/file_des_bench
runs=${RUNS:-5}
size_mib=${SIZE_MIB:-256}
[[ -x $helper ]] || { echo "missing $helper: build the target file_des_bench first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

keytext='Bench!7k'
khex=$(printf '%s' "$keytext" | od -An -tx1 | tr -d ' \n')
ossl=(openssl enc -des-cbc -provider legacy -provider default -K "$khex" -iv "$khex")

head -c $((size_mib * 1024 * 1024)) /dev/urandom > "$work/plain"

# --- correctness: the same bytes both ways -------------------------------------------------
"$helper" enc "$work/plain" "$work/ours.enc" "$keytext" 2>/dev/null
"${ossl[@]}" -in "$work/plain" -out "$work/ossl.enc"
cmp -s "$work/ours.enc" "$work/ossl.enc" || { echo "FAIL: our ciphertext differs from openssl's" >&2; exit 1; }
"${ossl[@]}" -d -in "$work/ours.enc" -out "$work/ossl.dec"
cmp -s "$work/ossl.dec" "$work/plain" || { echo "FAIL: openssl does not decrypt ours back" >&2; exit 1; }
"$helper" dec "$work/ossl.enc" "$work/ours.dec" "$keytext" 2>/dev/null
cmp -s "$work/ours.dec" "$work/plain" || { echo "FAIL: we do not decrypt openssl's back" >&2; exit 1; }
ours_md5=$("$helper" md5 "$work/plain" 2>/dev/null)
ref_md5=$(md5sum < "$work/plain" | cut -c1-32)
[[ $ours_md5 == "$ref_md5" ]] || { echo "FAIL: MD5 $ours_md5 != md5sum $ref_md5" >&2; exit 1; }
echo "checked: ciphertext identical to openssl, both decrypt each other, MD5 matches md5sum"

# --- timing --------------------------------------------------------------------------------
# A run that fails must stop the benchmark, not pass as a fast time (errexit does not reach
# into the command substitutions below).
ms() {
  local s e
  s=$(date +%s%N)
  "$@" > /dev/null 2>&1 || { echo "FAIL: $*" >&2; exit 1; }
  e=$(date +%s%N)
  echo $(((e - s) / 1000000))
}
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }

declare -a enc_o enc_r dec_o dec_r md5_o md5_r
for ((i = 0; i < runs; i++)); do
  enc_o+=("$(ms "$helper" enc "$work/plain" "$work/ours.enc" "$keytext")")
  enc_r+=("$(ms "${ossl[@]}" -in "$work/plain" -out "$work/ossl.enc")")
  dec_o+=("$(ms "$helper" dec "$work/ossl.enc" "$work/ours.dec" "$keytext")")
  dec_r+=("$(ms "${ossl[@]}" -d -in "$work/ossl.enc" -out "$work/ossl.dec")")
  md5_o+=("$(ms "$helper" md5 "$work/plain")")
  md5_r+=("$(ms md5sum "$work/plain")")
done

# The timed runs rewrote the outputs: they must still be right.
cmp -s "$work/ours.enc" "$work/ossl.enc" || { echo "FAIL: a timed encryption differs" >&2; exit 1; }
cmp -s "$work/ours.dec" "$work/plain" || { echo "FAIL: a timed decryption differs" >&2; exit 1; }

eo=$(median "${enc_o[@]}"); er=$(median "${enc_r[@]}")
do_=$(median "${dec_o[@]}"); dr=$(median "${dec_r[@]}")
mo=$(median "${md5_o[@]}"); mr=$(median "${md5_r[@]}")
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }

echo "file ${size_mib} MiB, ${runs} runs, $(nproc) cores, medians in ms"
echo "encrypt: ours ${eo}  openssl ${er}  ratio $(ratio "$eo" "$er")  (goal <= 1.2)"
echo "decrypt: ours ${do_}  openssl ${dr}  ratio $(ratio "$do_" "$dr")  (goal <= 0.5)"
echo "md5:     ours ${mo}  md5sum ${mr}  ratio $(ratio "$mo" "$mr")  (goal <= 1.1)"
echo "file-des: ratio=$(ratio "$eo" "$er") encrypt_ms=${eo}/${er} decrypt_ratio=$(ratio "$do_" "$dr") decrypt_ms=${do_}/${dr} md5_ratio=$(ratio "$mo" "$mr") md5_ms=${mo}/${mr}"
