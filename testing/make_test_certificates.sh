#!/usr/bin/env bash
# Makes a throw-away certificate authority and service certificates for the tests in FOLDER:
#   ca.pem                      the authority (no system trusts it)
#   service.pem, service.key    for 127.0.0.1 and localhost, valid for a day
#   expired.pem, expired.key    the same names, expired a day ago
#   wrong-host.pem, wrong-host.key  valid, but for service.invalid only
# usage: make_test_certificates.sh FOLDER
set -euo pipefail
cd "$1"
key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1" 2>/dev/null; }

key ca.key
openssl req -x509 -new -key ca.key -subj "/CN=Vorn test authority" -days 2 -out ca.pem \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign

# NAME DAYS SAN: a service certificate signed by the authority; DAYS -1 ends a day ago.
issue() {
    key "$1.key"
    openssl req -new -key "$1.key" -subj "/CN=$1" |
        openssl x509 -req -CA ca.pem -CAkey ca.key -CAcreateserial -days "$2" -out "$1.pem" \
            -extfile <(printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' "$3") \
            2>/dev/null
}
issue service 1 "IP:127.0.0.1,DNS:localhost"
issue expired -1 "IP:127.0.0.1,DNS:localhost"
issue wrong-host 1 "DNS:service.invalid"
rm -f ca.key ca.srl
