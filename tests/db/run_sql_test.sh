#!/usr/bin/env bash
# Runs one database test against a database of its own.
#   run_sql_test.sh NAME FILE [--demo]
# Creates a fresh database on the server chosen by the libpq variables (PGHOST,
# PGPORT, PGUSER, PGPASSWORD), applies src/db/install/*.sql in name order (and
# src/db/demo/*.sql with --demo), runs FILE and drops the database. The exit
# status is the test's result.
# FILE.sql runs in psql with ON_ERROR_STOP; it may apply the installation, the
# demo data or the upgrade again with
#   \i :aplicar_instalacao    \i :aplicar_demo    \i :validabanco
# FILE.sh runs in bash with PGDATABASE set and VALIDABANCO pointing at the
# upgrade file.
set -euo pipefail

[ $# -ge 2 ] || { echo "usage: $0 NAME FILE [--demo]" >&2; exit 2; }
nome=$1; arquivo=$2; shift 2
com_demo=0
for opcao in "$@"; do
    case $opcao in
        --demo) com_demo=1 ;;
        *) echo "unknown option: $opcao" >&2; exit 2 ;;
    esac
done

raiz=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
arquivo=$(cd "$(dirname "$arquivo")" && pwd)/$(basename "$arquivo")
[ -f "$arquivo" ] || { echo "no such test file: $arquivo" >&2; exit 2; }

sufixo=$(printf '%s' "$nome" | tr 'A-Z' 'a-z' | tr -c 'a-z0-9_' '_' | cut -c1-30)
banco="teste_sql_${sufixo}_$$"
temp=$(mktemp -d)
criado=0
limpar() {
    if [ "$criado" = 1 ]; then dropdb --if-exists --force "$banco" || true; fi
    rm -rf "$temp"
}
trap limpar EXIT

# NOTICEs of "IF NOT EXISTS" would bury the test's own output
export PGOPTIONS="${PGOPTIONS:-} -c client_min_messages=warning"

lista() { for f in "$@"; do [ -f "$f" ] && printf "\\\\i '%s'\n" "$f"; done; true; }
lista "$raiz"/src/db/install/*.sql > "$temp/instalacao.sql"
lista "$raiz"/src/db/demo/*.sql > "$temp/demo.sql"

psql_() { psql -X -q -v ON_ERROR_STOP=1 -d "$banco" "$@"; }

createdb "$banco"
criado=1
psql_ -f "$temp/instalacao.sql"
if [ "$com_demo" = 1 ]; then
    psql_ -f "$temp/demo.sql"
fi

case $arquivo in
    *.sh)
        PGDATABASE=$banco VALIDABANCO=$raiz/src/db/validabanco.sql bash "$arquivo"
        ;;
    *)
        psql_ -v aplicar_instalacao="$temp/instalacao.sql" \
              -v aplicar_demo="$temp/demo.sql" \
              -v validabanco="$raiz/src/db/validabanco.sql" \
              -f "$arquivo"
        ;;
esac
