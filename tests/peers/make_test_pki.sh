#!/usr/bin/env bash
# Makes the certificates of the Modbus/TCP Security tests with openssl, in DIR:
#   ca.pem                 the CA that signs the rest (ca.key its key)
#   other-ca.pem           a CA that signs nothing here (a wrong CA for the verifier)
#   slave.pem/.key         the slave's certificate, CN "quorvik-test-slave"
#   slave-expired.pem/.key the same CN, valid only in January 2020
#   writer.pem/.key        a master, CN "ops-panel", role "operator"
#   reader.pem/.key        a master, CN "viewer", role "read"
#   norole.pem/.key        a master, CN "anonymous", no role extension
#   master-expired.pem/.key a master, role "operator", valid only in January 2020
#   stranger.pem/.key      a master, role "operator", signed by the other CA
#   slave-encrypted.key    the slave's key under a passphrase
# The role is the Modbus role extension, OID 1.3.6.1.4.1.50316.802.1, a UTF8String.
set -euo pipefail
dir="$1"
mkdir -p "$dir"
cd "$dir"
q() { "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }; }

new_ca() {  # name, CN
    q openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "$1.key" -out "$1.pem" \
        -days 30 -subj "/CN=$2" -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign
}
new_ca ca "Quorvik Test CA"
new_ca other-ca "Some Other CA"

cat > ca.cnf <<'CNF'
[ca]
default_ca = test_ca
[test_ca]
database = index.txt
new_certs_dir = .
serial = serial
default_md = sha256
policy = anything
copy_extensions = copy
unique_subject = no
[anything]
commonName = supplied
CNF
: > index.txt
echo 1000 > serial

# name, CN, role ("" for none), CA name, extra openssl-ca arguments...
issue() {
    local name="$1" cn="$2" role="$3" ca="$4"
    shift 4
    local ext=(-addext basicConstraints=CA:FALSE)
    [[ -n "$role" ]] && ext+=(-addext "1.3.6.1.4.1.50316.802.1=ASN1:UTF8String:$role")
    q openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "$name.key" -out "$name.csr" \
        -subj "/CN=$cn" "${ext[@]}"
    q openssl ca -batch -notext -config ca.cnf -cert "$ca.pem" -keyfile "$ca.key" -in "$name.csr" -out "$name.pem" "$@"
    rm -f "$name.csr"
}
issue slave quorvik-test-slave "" ca -days 30
issue slave-expired quorvik-test-slave "" ca -startdate 20200101000000Z -enddate 20200201000000Z
issue writer ops-panel operator ca -days 30
issue reader viewer read ca -days 30
issue norole anonymous "" ca -days 30
issue master-expired ops-panel operator ca -startdate 20200101000000Z -enddate 20200201000000Z
issue stranger ops-panel operator other-ca -days 30
# The slave's key under a passphrase: refused, never asked for.
q openssl pkey -in slave.key -aes256 -passout pass:secret -out slave-encrypted.key
rm -f ./*.pem.old index.txt* serial* ./[0-9A-F]*.pem
echo ok
