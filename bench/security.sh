#!/usr/bin/env bash
# Test package throughput against the openssl command, on one 64 MB archive:
#   encrypt: lumora-pkg encrypt            vs  openssl enc -aes-128-cbc + openssl dgst -sha256 -sign
#   decrypt: lumora-pkg decrypt (verifies) vs  openssl enc -d          + openssl dgst -sha256 -verify
# Prints each time (best of 3) and the throughput ratio lumora / openssl (target: >= 1.0).
# Needs a build that trusts its demo authority. Usage: bench/security.sh [BUILD_DIR]
set -euo pipefail

build=$(cd "${1:-$(dirname "$0")/../build}" && pwd)
pkg=$build/bin/lumora-pkg
. "$(dirname "$0")/bench_lib.sh"
bench_build "$build" lumora-pkg
bench_legend
demo=$("$pkg" --version | sed -n 's/^Trusts the DEMO authority.*: //p')
[ -n "$demo" ] && [ -f "$demo/ca1.p12" ] || {
  echo "security bench: needs a build that trusts its demo authority" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
runs=3
size_mb=64

printf 'bench one\nbench two\nbench three\n' > phrases
"$pkg" create-key exam.key --pass-file phrases >/dev/null
key=$(head -c 64 exam.key)
check=${key:32:32}
iv=00000000000000000000000000000000
head -c $((size_mb * 1024 * 1024)) /dev/urandom > archive.zip
openssl x509 -in "$demo/ca1.pem" -pubkey -noout > ca1.pub

now() { date +%s.%N; }
best() {  # best NAME COMMAND...: runs the command $runs times, prints the shortest time
  local name=$1 t0 t1 elapsed min=
  shift
  for _ in $(seq $runs); do
    t0=$(now); "$@"; t1=$(now)
    elapsed=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f", b - a }')
    if [ -z "$min" ] || awk -v x="$elapsed" -v m="$min" 'BEGIN { exit !(x < m) }'; then
      min=$elapsed
    fi
  done
  echo "$min"
}

lumora_encrypt() {
  cp archive.zip package.zip
  "$pkg" encrypt package.zip exam.key "$demo/ca1.p12" --password-file "$demo/password.txt" \
    >/dev/null
}
# Same work as the package: cipher over archive + check text, signature over the same.
{ cat archive.zip; printf '%s' "$check"; } > plain.bin
openssl_encrypt() {
  openssl enc -aes-128-cbc -K "${key:0:32}" -iv $iv -in plain.bin -out cipher.bin
  openssl dgst -sha256 -sign "$demo/ca1.key" -passin "file:$demo/password.txt" \
    -out sig.bin plain.bin
}
lumora_decrypt() { "$pkg" decrypt package.zip exam.key --output out.dec >/dev/null; }
openssl_decrypt() {
  openssl enc -d -aes-128-cbc -K "${key:0:32}" -iv $iv -in cipher.bin -out plain.dec
  openssl dgst -sha256 -verify ca1.pub -signature sig.bin plain.dec >/dev/null
}

# Copying the archive is part of the lumora run only; time it alone and take it off.
copy_time=$(best copy cp archive.zip package.zip)
enc_lumora=$(best lumora_encrypt lumora_encrypt)
enc_openssl=$(best openssl_encrypt openssl_encrypt)
lumora_encrypt
dec_lumora=$(best lumora_decrypt lumora_decrypt)
dec_openssl=$(best openssl_decrypt openssl_decrypt)
cmp -s out.dec plain.bin || { echo "security bench: decrypted package differs" >&2; exit 1; }

report() {  # report NAME LUMORA OPENSSL
  awk -v n="$1" -v l="$2" -v o="$3" -v mb=$size_mb 'BEGIN {
    printf "%-8s lumora %.3f s (%.0f MB/s)  openssl %.3f s (%.0f MB/s)  ratio %.2f (target >= 1.0)\n",
      n, l, mb / l, o, mb / o, o / l }'
}
enc_net=$(awk -v a="$enc_lumora" -v c="$copy_time" 'BEGIN { printf "%.4f", a - c }')
echo "test package, ${size_mb} MB archive, best of $runs:"
report encrypt "$enc_net" "$enc_openssl"
report decrypt "$dec_lumora" "$dec_openssl"
