#!/usr/bin/env bash
# Makes a store's self-signed demo certificate in the ICP-Brasil e-CNPJ layout:
#   certdemo.sh PFX NAME CNPJ [SERIAL]
# The subject CN is "NAME:CNPJ" and the subjectAltName holds the CNPJ in the
# otherName 2.16.76.1.3.3, as the authority and the program read them. The
# PKCS#12 password goes to an owner-only PFX.senha beside it.
set -euo pipefail
pfx=${1:?pfx}; nome=${2:?name}; cnpj=${3:?cnpj}; serial=${4:-0x5E1A0DE}
[[ $cnpj =~ ^[0-9]{14}$ ]] || { echo "certdemo.sh: o CNPJ deve ter 14 dígitos: '$cnpj'" >&2; exit 2; }
# a CN holds 64 characters at most; a '/' would split the subject
nome=$(printf '%s' "$nome" | tr '/' ' ' | cut -c1-49)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
openssl req -x509 -newkey rsa:2048 -nodes -days 365 -set_serial "$serial" -utf8 \
  -subj "/C=BR/O=ICP-Brasil/CN=$nome:$cnpj" \
  -addext "subjectAltName=otherName:2.16.76.1.3.3;OCTETSTRING:$cnpj" \
  -keyout "$tmp/k.pem" -out "$tmp/c.pem" 2>/dev/null
# the password reaches openssl through its environment, never its arguments
senha=$(od -An -N9 -tx1 /dev/urandom | tr -d ' \n')
SENHA_PFX=$senha openssl pkcs12 -export -inkey "$tmp/k.pem" -in "$tmp/c.pem" -passout env:SENHA_PFX -out "$tmp/c.pfx"
mkdir -p "$(dirname "$pfx")"
(umask 077; printf '%s' "$senha" > "$tmp/c.pfx.senha")
mv -f "$tmp/c.pfx.senha" "$pfx.senha"
mv -f "$tmp/c.pfx" "$pfx"
