#!/usr/bin/env bash
# Makes the trust anchors of the program's test build: a certificate
# authority with a server certificate for 127.0.0.1, and a minisign release
# key pair (no password).
# Usage: make_test_trust.sh <out-dir> <openssl> <minisign>
set -euo pipefail
out="$1"; openssl="$2"; minisign="$3"
mkdir -p "$out"
cd "$out"
"$openssl" req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key -out ca.pem \
  -days 3650 -subj '/CN=Quelmira Test Release CA' -addext basicConstraints=critical,CA:TRUE \
  -addext keyUsage=critical,keyCertSign 2>/dev/null
"$openssl" req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout server.key -out server.csr \
  -subj /CN=127.0.0.1 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' > server.ext
"$openssl" x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 3650 \
  -extfile server.ext 2>/dev/null
rm -f release.pub release.key
"$minisign" -G -W -p release.pub -s release.key >/dev/null
