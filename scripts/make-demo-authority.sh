#!/usr/bin/env bash
# Generates a demo exam authority for rehearsals and tests (never for a real exam):
#   ca1.pem, ca2.pem         two self-signed CA certificates (the ones a build may trust)
#   ca1.p12, ca2.p12         each CA's key and certificate, for packages in the plain form
#   signer.p12, signer.pem   a signer key whose certificate CA 1 issued, for the form with
#                            certificate
#   password.txt             the password of every PKCS #12 file and encrypted key here
# Usage: make-demo-authority.sh OUTPUT_DIR [NAME]
# Does nothing when OUTPUT_DIR already holds a complete authority. The private keys stay in
# OUTPUT_DIR (created readable by its owner only); nothing here is meant to be committed.
set -euo pipefail

out=${1:?usage: make-demo-authority.sh OUTPUT_DIR [NAME]}
name=${2:-Lumora Demo Exam Authority}
[ -f "$out/complete" ] && exit 0

umask 077
mkdir -p "$out"
work=$(mktemp -d "$out/.work.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

openssl rand -hex 16 > password.txt
# openssl reads -passin and -passout naming one file as two lines of it; give it two files.
cp password.txt password-out.txt
pass=file:password.txt
passout=file:password-out.txt
days=3650

make_ca() {  # make_ca N
  openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -aes-256-cbc \
    -pass "$pass" -out "ca$1.key" 2>/dev/null
  openssl req -x509 -new -key "ca$1.key" -passin "$pass" -sha256 -days "$days" \
    -subj "/O=Lumora Demo/CN=$name $1" \
    -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign,digitalSignature" \
    -out "ca$1.pem"
  openssl pkcs12 -export -inkey "ca$1.key" -passin "$pass" -in "ca$1.pem" \
    -name "$name $1" -passout "$passout" -out "ca$1.p12"
}
make_ca 1
make_ca 2

openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -aes-256-cbc \
  -pass "$pass" -out signer.key 2>/dev/null
openssl req -new -key signer.key -passin "$pass" -subj "/O=Lumora Demo/CN=$name Signer" \
  -out signer.csr
printf '%s\n' "basicConstraints=critical,CA:FALSE" "keyUsage=critical,digitalSignature" \
  > signer.ext
openssl x509 -req -in signer.csr -CA ca1.pem -CAkey ca1.key -passin "$pass" \
  -CAcreateserial -sha256 -days "$days" -extfile signer.ext -out signer.pem 2>/dev/null
openssl pkcs12 -export -inkey signer.key -passin "$pass" -in signer.pem -certfile ca1.pem \
  -name "$name Signer" -passout "$passout" -out signer.p12

for f in password.txt ca1.key ca1.pem ca1.p12 ca2.key ca2.pem ca2.p12 signer.key signer.pem \
         signer.p12; do
  mv "$f" "$out/$f"
done
chmod 644 "$out/ca1.pem" "$out/ca2.pem" "$out/signer.pem"
touch "$out/complete"
