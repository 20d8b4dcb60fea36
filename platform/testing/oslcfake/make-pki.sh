#!/usr/bin/env bash
# Makes the throwaway PKI of the tracker tests in OUTDIR (once; a second run
# finds it made): a CA, a server certificate for IP:127.0.0.1 signed by it,
# one signed by it for another host, and a self-signed one for 127.0.0.1.
# Built in a temporary folder beside OUTDIR and renamed into place, so
# parallel runs never see half a PKI.
set -euo pipefail
out=${1:?usage: make-pki.sh OUTDIR}
[ -f "$out/ca.pem" ] && exit 0
parent=$(dirname "$out")
mkdir -p "$parent"
tmp=$(mktemp -d "$parent/.pki.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"
key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:prime256v1 -out "$1" 2>/dev/null; }
key ca.key
openssl req -x509 -new -key ca.key -sha256 -days 3650 -subj "/CN=Tolvane test CA" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
  -out ca.pem 2>/dev/null
leaf() {  # NAME SAN
  key "$1.key"
  openssl req -new -key "$1.key" -subj "/CN=$1" -out "$1.csr" 2>/dev/null
  printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' "$2" >"$1.ext"
  openssl x509 -req -in "$1.csr" -CA ca.pem -CAkey ca.key -CAcreateserial -days 3650 -sha256 \
    -extfile "$1.ext" -out "$1.pem" 2>/dev/null
}
leaf server "IP:127.0.0.1"
leaf wronghost "DNS:wrong.invalid,IP:127.0.0.2"
key untrusted.key
openssl req -x509 -new -key untrusted.key -sha256 -days 3650 -subj "/CN=untrusted" \
  -addext "subjectAltName=IP:127.0.0.1" -out untrusted.pem 2>/dev/null
rm -f ./*.csr ./*.ext ./*.srl
chmod 0644 ./*.pem ./*.key
if mv -T "$tmp" "$out" 2>/dev/null; then
  trap - EXIT
fi
[ -f "$out/ca.pem" ]
