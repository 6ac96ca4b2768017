# Sourced by scripts/test and scripts/bench: a throwaway cluster with the
# template databases, stopped when the calling script exits.
export PGDIR_TEST="$top/.pgtest${1:-}"
scripts/pgcluster.sh stop "$PGDIR_TEST" 2>/dev/null || true
rm -rf "$PGDIR_TEST"
port=${VELMORA_TEST_PORT:-55432}
while (exec 3<>/dev/tcp/127.0.0.1/$port) 2>/dev/null; do port=$((port + 1)); done
export PGPASSWORD="teste-$(od -An -N6 -tx1 /dev/urandom | tr -d ' \n')"
scripts/pgcluster.sh start "$PGDIR_TEST" "$port" "$PGPASSWORD"
trap 'scripts/pgcluster.sh stop "$PGDIR_TEST"' EXIT

export PGHOST="$PGDIR_TEST/sock" PGPORT=$port PGUSER=postgres
export VELMORA_TEST_TCPHOST=127.0.0.1
export VELMORA_TEMPLATE_DB=pdv_template VELMORA_TEMPLATE_DEMO_DB=pdv_template_demo
for t in pdv_template pdv_template_demo; do
  psql -q -X -d postgres -c "CREATE DATABASE $t" >/dev/null
done
scripts/installdb pdv_template
scripts/installdb pdv_template_demo --demo
# the store's remote databases (roles, schemas) as templates for the tests
scripts/remotos.sh "$PGDIR_TEST" >/dev/null
for r in concentrador:dbconcentrador retaguarda:db_quarvindo; do
  psql -q -X -d postgres -c "ALTER DATABASE ${r#*:} RENAME TO pdv_template_${r%%:*}" >/dev/null
done
export QT_QPA_PLATFORM=offscreen
