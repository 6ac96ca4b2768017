#!/usr/bin/env bash
# The store's two remote databases, made in a private cluster as if on
# another server: the concentrator (master data, schema pdv) and the back
# office (sales and financial documents, schema pdv). Each has its own role
# and password, reached over TCP like a remote server.
#   remotos.sh DIR [--demo]
# Needs PGHOST/PGPORT/PGUSER/PGPASSWORD of the cluster's superuser. Makes
# (once) the roles, their passwords in DIR/remotos.senha (owner-only), the
# databases dbconcentrador and db_quarvindo, and runs src/sync/remoto/*.sql
# (with --demo also the *.demo.sql files: master data a store would have).
# Prints the [Concentrador] and [Retag] sections of VelmoraPDV.ini.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:?pasta}; demo=${2:-}
mkdir -p "$dir"
senhas="$dir/remotos.senha"
if [ ! -s "$senhas" ]; then
  (umask 077; printf '%s\n%s\n' "$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')" \
                                 "$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')" > "$senhas")
fi
sconc=$(sed -n 1p "$senhas"); sret=$(sed -n 2p "$senhas")

criar() {  # role password database script-prefix
  local role=$1 senha=$2 db=$3 base=$4
  export PGOPTIONS="-c client_min_messages=warning"
  psql -q -X -d postgres -v ON_ERROR_STOP=1 -v r="$role" -v s="$senha" >/dev/null <<'SQL'
select format('create role %I login password %L', :'r', :'s') where not exists (select 1 from pg_roles where rolname = :'r') \gexec
select format('alter role %I password %L', :'r', :'s') \gexec
SQL
  if ! psql -X -tA -d postgres -c "select 1 from pg_database where datname='$db'" | grep -q 1; then
    psql -q -X -d postgres -c "create database $db owner $role" >/dev/null
  fi
  for f in "$top/src/sync/remoto/$base.sql" ${demo:+"$top/src/sync/remoto/$base.demo.sql"}; do
    [ -f "$f" ] || continue
    PGUSER=$role PGPASSWORD=$senha psql -q -X -v ON_ERROR_STOP=1 -h 127.0.0.1 -d "$db" -f "$f" >/dev/null
  done
}
criar pdv_concentrador "$sconc" dbconcentrador concentrador
criar pdv_retaguarda "$sret" db_quarvindo retaguarda

cat <<INI
[Retag]
server_remoto=127.0.0.1
port_remoto=$PGPORT
user_name_remoto=pdv_retaguarda
password_remoto=$sret
database_remoto=db_quarvindo

[Concentrador]
server_remoto=127.0.0.1
port_remoto=$PGPORT
user_name_remoto=pdv_concentrador
password_remoto=$sconc
database_remoto=dbconcentrador
INI
