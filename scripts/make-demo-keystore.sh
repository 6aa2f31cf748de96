#!/usr/bin/env bash
# Makes a demo key store for the software CA and points the program at it.
#   scripts/make-demo-keystore.sh [PROGRAM_FOLDER] [CLOUD_URL]
# PROGRAM_FOLDER defaults to build/dist; the key store goes to PROGRAM_FOLDER/demo-keys and
# "softca.ini" beside the program names it (and the cloud signing service, e.g.
# http://127.0.0.1:PORT/cloudsign of a running platform-sim, when given).
# Containers (PIN in brackets): demo [123456] and demo2 [654321], two keys of the simulator's
# supplier "福州闽江数据科技有限公司" (the name its login and tender list give), so that seals,
# login and price tables name one company. Both are on the white list. Only demo is inserted
# (a KT encryption refuses two keys at once): "inserted.txt" in the key store lists the
# inserted containers; add a line "demo2" to insert the second key too. Existing containers
# and an existing "inserted.txt" are kept; a container issued to another holder (an older demo
# store's "演示供应商有限公司") is put aside as "<id>.p12.<time>.old" and made anew. An existing
# "cloud=" line of "softca.ini" is kept when no CLOUD_URL is given.
set -euo pipefail
cd "$(dirname "$0")/.."
program=${1:-build/dist}
cloud=${2:-}
store="$program/demo-keys"
mkdir -p "$store"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

supplier="福州闽江数据科技有限公司"

holder_of() {  # p12, pin: the certificate's CN; empty when it cannot be read
  { openssl pkcs12 -in "$1" -nokeys -passin "pass:$2" 2>/dev/null |
      openssl x509 -noout -subject -nameopt multiline,utf8,-esc_msb 2>/dev/null |
      sed -n 's/^ *commonName *= *//p'; } || true
}

make_container() {  # id, holder, maker, pin
  local id=$1 cn=$2 org=$3 pin=$4
  if [ -f "$store/$id.p12" ]; then
    local was
    was=$(holder_of "$store/$id.p12" "$pin")
    if [ "$was" = "$cn" ]; then
      echo "make-demo-keystore: $id.p12 kept"
      return
    fi
    local aside
    aside="$id.p12.$(date +%Y%m%d%H%M%S).old"
    mv "$store/$id.p12" "$store/$aside"
    echo "make-demo-keystore: $id.p12 was issued to \"${was:-?}\", not \"$cn\": put aside as $aside, made anew" >&2
  fi
  openssl req -x509 -newkey rsa:2048 -nodes -utf8 -days 1825 -subj "/CN=$cn/O=$org" \
    -keyout "$work/$id.key" -out "$work/$id.crt" 2>/dev/null
  # Certificates unencrypted, so that the holder can be listed before the PIN is asked.
  openssl pkcs12 -export -certpbe NONE -inkey "$work/$id.key" -in "$work/$id.crt" \
    -passout "pass:$pin" -out "$store/$id.p12"
  chmod 600 "$store/$id.p12"
  echo "make-demo-keystore: $id.p12 for $cn (PIN $pin)"
}

make_container demo "$supplier" HRCA 123456
make_container demo2 "$supplier" HRCA 654321

: > "$work/whitelist.txt"
for p12 in "$store"/*.p12; do
  id=$(basename "$p12" .p12)
  pin=123456
  [ "$id" = demo2 ] && pin=654321
  openssl pkcs12 -in "$p12" -nokeys -passin "pass:$pin" 2>/dev/null |
    openssl x509 -noout -fingerprint -sha256 | cut -d= -f2 >> "$work/whitelist.txt" || true
done
mv "$work/whitelist.txt" "$store/whitelist.txt"

if [ ! -f "$store/inserted.txt" ]; then
  printf '%s\n' "# Keys plugged in, one container id a line (add demo2 to insert the second key)." demo \
    > "$work/inserted.txt"
  mv "$work/inserted.txt" "$store/inserted.txt"
fi

if [ -z "$cloud" ] && [ -f "$program/softca.ini" ]; then
  cloud=$(sed -n 's/^cloud=//p' "$program/softca.ini" | head -n1)
fi
{
  echo "# The software CA of this program folder (made by scripts/make-demo-keystore.sh)."
  echo "keystore=demo-keys"
  if [ -n "$cloud" ]; then echo "cloud=$cloud"; fi
} > "$program/softca.ini"
echo "make-demo-keystore: $program/softca.ini written"
