#!/usr/bin/env bash
# Private PostgreSQL cluster in a folder of ours, on a loopback port.
#   pgcluster.sh start DIR PORT PASSWORD   create (first time), mend and start
#   pgcluster.sh stop DIR                  stop
# Runs the server as a non-root user: the caller itself, or "postgres" when
# the caller is root. DIR and its socket folder DIR/sock belong to that user
# alone (0700), and every connection, socket or TCP, must give the password
# (scram-sha-256): clients pass it with PGPASSWORD or a 0600 PGPASSFILE.
set -euo pipefail

PGBIN=${PGBIN:-$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n1)}
[ -x "$PGBIN/initdb" ] || { echo "PostgreSQL server binaries not found (run scripts/setup)" >&2; exit 1; }

as_owner() {
    if [ "$(id -u)" = 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

# Written at every start, so a cluster made when the socket was trusted is
# mended too.
regras_acesso() {
    cat <<'HBA'
# scripts/pgcluster.sh rewrites this file at every start
# TYPE  DATABASE  USER  ADDRESS       METHOD
local   all       all                 scram-sha-256
host    all       all   127.0.0.1/32  scram-sha-256
host    all       all   ::1/128       scram-sha-256
HBA
}

cmd=${1:-}; dir=${2:-}
[ -n "$cmd" ] && [ -n "$dir" ] || { echo "usage: $0 start|stop DIR [PORT PASSWORD]" >&2; exit 2; }
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)

case "$cmd" in
start)
    port=${3:?port}; pass=${4:?password}
    if [ "$(id -u)" = 0 ]; then
        chown postgres "$dir"
        # the server user must reach the folder
        p=$dir; while [ "$p" != / ]; do p=$(dirname "$p"); chmod o+x "$p" 2>/dev/null || true; done
    fi
    chmod 700 "$dir"
    if [ ! -f "$dir/data/PG_VERSION" ]; then
        # the password file initdb reads is the server user's alone, in a folder of its own
        pwfile=$(as_owner mktemp "$dir/.senha-initdb.XXXXXX")
        trap 'rm -f "$pwfile"' EXIT
        printf '%s\n' "$pass" | as_owner tee "$pwfile" >/dev/null
        as_owner "$PGBIN/initdb" -D "$dir/data" -U postgres --pwfile="$pwfile" \
            --auth-local=scram-sha-256 --auth-host=scram-sha-256 -E UTF8 --locale=C.UTF-8 >/dev/null
        rm -f "$pwfile"
        cat >> "$dir/data/postgresql.conf" <<CONF
listen_addresses = '127.0.0.1'
unix_socket_directories = '$dir/sock'
max_connections = 60
shared_buffers = 256MB
CONF
    fi
    as_owner mkdir -p "$dir/sock"
    as_owner chmod 700 "$dir/sock"
    regras_acesso | as_owner tee "$dir/data/pg_hba.conf" >/dev/null
    sed -i "s/^port = .*//" "$dir/data/postgresql.conf"
    echo "port = $port" >> "$dir/data/postgresql.conf"
    if as_owner "$PGBIN/pg_ctl" -D "$dir/data" status >/dev/null 2>&1; then
        # already running (maybe with the rules of an earlier version): apply the new ones
        as_owner "$PGBIN/pg_ctl" -D "$dir/data" reload >/dev/null
        exit 0
    fi
    as_owner "$PGBIN/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 start >/dev/null
    ;;
stop)
    if [ -f "$dir/data/PG_VERSION" ]; then
        as_owner "$PGBIN/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null 2>&1 || true
    fi
    ;;
*) echo "usage: $0 start|stop DIR [PORT PASSWORD]" >&2; exit 2 ;;
esac
