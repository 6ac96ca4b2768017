#!/usr/bin/env bash
# The upgrade file as the program reads it: 28 texts behind "-- @@ N name"
# markers, in table order, each sent to the server as one command string.
# On the installed database (where the upgrade already ran once) every text
# runs again without error.
set -euo pipefail
: "${VALIDABANCO:?}" "${PGDATABASE:?}"

esperado="1 criacao
2 abertura
3 bal
4 cfop
5 cli
6 cob
7 cred
8 cupom
9 descqtde
10 descqtdei
11 emp
12 estado
13 fin
14 ibpt
15 item
16 mv
17 opnf
18 pag
19 parc
20 pdv
21 perfil
22 plpg
23 pro
24 seq
25 trib
26 usu
27 histfech
28 fech"
marcadores=$(sed -n 's/^-- @@ //p' "$VALIDABANCO")
if [ "$marcadores" != "$esperado" ]; then
    echo "markers differ from the expected list:" >&2
    diff <(echo "$esperado") <(echo "$marcadores") >&2 || true
    exit 1
fi
if [ "$(head -n1 "$VALIDABANCO")" != "-- @@ 1 criacao" ]; then
    echo "the file must start with the first marker" >&2; exit 1
fi

temp=$(mktemp -d)
trap 'rm -rf "$temp"' EXIT
awk -v dir="$temp" '/^-- @@ /{ n = $3; next } { print > (dir "/" n ".sql") }' "$VALIDABANCO"

# text 1: three commands per table plus the two trigger drops/creations
linhas=$(grep -c . "$temp/1.sql")
[ "$linhas" = $((27 * 3 + 6)) ] || { echo "creation text has $linhas commands" >&2; exit 1; }

for n in $(seq 1 28); do
    if ! saida=$(psql -X -q -v ON_ERROR_STOP=1 -c "$(cat "$temp/$n.sql")" 2>&1); then
        echo "text $n failed: $saida" >&2
        exit 1
    fi
done
