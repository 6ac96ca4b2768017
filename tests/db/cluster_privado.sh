#!/usr/bin/env bash
# The private cluster lets no one in without its password: not through the
# socket, not over TCP, and no other local user reaches the socket at all.
# Its folders and the password file initdb reads are the server user's alone.
# Checked on the tests' own cluster, on a new one, and on one left the old way
# (socket trusted, folders open, server running) that the next start mends.
set -euo pipefail
: "${PGDIR_TEST:?}" "${PGPORT:?}" "${PGPASSWORD:?}"
raiz=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
pgbin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n1)

falhas=0
falha() { echo "FALHOU: $*" >&2; falhas=$((falhas + 1)); }

# select 1 with no password at hand (nor a password file), or with one
entra() {  # SENHA HOST PORT [runuser prefix...]
    local senha=$1 host=$2 porta=$3; shift 3
    "$@" env -u PGPASSWORD PGPASSFILE=/dev/null ${senha:+PGPASSWORD=$senha} \
        psql -X -w -tA -h "$host" -p "$porta" -U postgres -d postgres -c 'select 1' >/dev/null 2>&1
}

verificar() {  # DIR PORT SENHA
    local dir=$1 porta=$2 senha=$3 dono
    dono=$(stat -c %U "$dir/data")
    for pasta in "$dir" "$dir/sock"; do
        [ "$(stat -c '%a %U' "$pasta")" = "700 $dono" ] ||
            falha "$pasta: $(stat -c '%a %U' "$pasta"), esperado 700 $dono"
    done
    entra "" "$dir/sock" "$porta" && falha "$dir: entrou pelo socket sem senha"
    entra "" 127.0.0.1 "$porta" && falha "$dir: entrou por TCP sem senha"
    entra "errada" "$dir/sock" "$porta" && falha "$dir: entrou pelo socket com senha errada"
    entra "$senha" "$dir/sock" "$porta" || falha "$dir: não entrou pelo socket com a senha"
    entra "$senha" 127.0.0.1 "$porta" || falha "$dir: não entrou por TCP com a senha"
    if [ "$(id -u)" = 0 ] && [ "$dono" != nobody ]; then
        # another local user cannot even reach the socket, password or not
        entra "$senha" "$dir/sock" "$porta" runuser -u nobody -- &&
            falha "$dir: outro usuário entrou pelo socket"
    fi
    return 0
}

echo "# o cluster dos testes"
verificar "$PGDIR_TEST" "$PGPORT" "$PGPASSWORD"

tmp=$(mktemp -d)
dir=$tmp/cluster
limpar() { "$raiz/scripts/pgcluster.sh" stop "$dir" >/dev/null 2>&1 || true; rm -rf "$tmp"; }
trap limpar EXIT
porta=$((PGPORT + 100))
while (exec 3<>/dev/tcp/127.0.0.1/$porta) 2>/dev/null; do porta=$((porta + 1)); done
senha="nova-$(od -An -N6 -tx1 /dev/urandom | tr -d ' \n')"

# initdb seen through a wrapper that tells how its password file was left
mkdir "$tmp/bin"
ln -s "$pgbin/pg_ctl" "$tmp/bin/pg_ctl"
cat > "$tmp/bin/initdb" <<SH
#!/usr/bin/env bash
for a; do case \$a in --pwfile=*) echo "pwfile \$(stat -c '%a %U' "\${a#--pwfile=}")" >&2 ;; esac; done
exec "$pgbin/initdb" "\$@"
SH
chmod 755 "$tmp/bin/initdb"

echo "# um cluster novo"
PGBIN=$tmp/bin "$raiz/scripts/pgcluster.sh" start "$dir" "$porta" "$senha" 2> "$tmp/initdb.err"
dono=$(stat -c %U "$dir/data")
grep -qx "pwfile 600 $dono" "$tmp/initdb.err" ||
    falha "arquivo de senha do initdb: $(grep pwfile "$tmp/initdb.err" || echo ausente), esperado 600 $dono"
[ -z "$(find "$dir" -maxdepth 1 -name '.senha-initdb.*')" ] || falha "arquivo de senha do initdb ficou"
verificar "$dir" "$porta" "$senha"

echo "# um cluster deixado como antes, em execução, consertado na partida seguinte"
"$raiz/scripts/pgcluster.sh" stop "$dir"
run_dono() { if [ "$(id -u)" = 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi; }
printf 'local all all trust\nhost all all 127.0.0.1/32 scram-sha-256\n' | run_dono tee "$dir/data/pg_hba.conf" >/dev/null
chmod 755 "$dir" "$dir/sock"
run_dono "$pgbin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w start >/dev/null
entra "" "$dir/sock" "$porta" || falha "preparo: o cluster antigo deveria aceitar o socket sem senha"
"$raiz/scripts/pgcluster.sh" start "$dir" "$porta" "$senha"
verificar "$dir" "$porta" "$senha"

if [ "$falhas" -gt 0 ]; then echo "$falhas falha(s)" >&2; exit 1; fi
echo "ok"
