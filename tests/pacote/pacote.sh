#!/usr/bin/env bash
# pacote.sh arquivos|instalado SOURCE_DIR BUILD_DIR
#   arquivos   builds the packages (scripts/package) and checks what they hold
#   instalado  unpacks them into a throwaway root and starts the program from
#              there against a database of the test cluster (PG* variables)
# The packages are unpacked with dpkg-deb -x rather than installed with dpkg -i:
# the machine's /usr stays as it was, and the program is found by its layout
# (bin/ beside share/velmora-pdv/), the same as under /usr. Their dependencies
# are checked against this Debian by apt's simulation.
set -euo pipefail
modo=$1 fonte=$2 build=$3
falhas=0
falha() { echo "FALHA: $*" >&2; falhas=$((falhas + 1)); }
deb() { ls "$build"/pacotes/"$1"_*.deb 2>/dev/null | head -1; }

if [ "$modo" = arquivos ]; then
  JOBS=${JOBS:-2} "$fonte/scripts/package" >/dev/null
  pdv=$(deb velmora-pdv) sim=$(deb velmora-pdv-simuladores)
  [ -n "$pdv" ] && [ -n "$sim" ] || { echo "pacotes não gerados em $build/pacotes" >&2; exit 1; }
  lista() { dpkg-deb -c "$1" | awk '{print $6}' | sed 's|^\./|/|'; }
  lpdv=$(lista "$pdv") lsim=$(lista "$sim")
  while read -r pacote arquivo; do
    [ -z "$pacote" ] && continue
    if [ "$pacote" = pdv ]; then l=$lpdv; else l=$lsim; fi
    grep -qxF -- "$arquivo" <<<"$l" || falha "$pacote não tem $arquivo"
  done <<'LISTA'
pdv /usr/bin/velmora-pdv
pdv /usr/bin/velmora-pdv-installdb
pdv /usr/share/applications/velmora-pdv.desktop
pdv /usr/share/icons/hicolor/scalable/apps/velmora-pdv.svg
pdv /usr/share/man/man1/velmora-pdv.1.gz
pdv /usr/share/velmora-pdv/VelmoraPDV.padrao.ini
pdv /usr/share/velmora-pdv/pdv.png
pdv /usr/share/velmora-pdv/nfce/nfce-servicos.json
pdv /usr/share/velmora-pdv/nfce/qrcode-urls.json
pdv /usr/share/velmora-pdv/nfce/schemas/nfe_v4.00.xsd
pdv /usr/share/velmora-pdv/sql/install/020_tabelas.sql
pdv /usr/share/velmora-pdv/sql/demo/010_loja.sql
pdv /usr/share/velmora-pdv/sql/validabanco.sql
sim /usr/bin/sefaz-sim
sim /usr/bin/psp-sim
sim /usr/lib/velmora-pdv/libpgwebsim.so
sim /usr/lib/velmora-pdv/libsatsim.so
LISTA
  # every schema and every installation script, not a sample
  for f in "$fonte"/src/fiscal/nfce/schemas/*; do
    grep -qxF "/usr/share/velmora-pdv/nfce/schemas/${f##*/}" <<<"$lpdv" || falha "falta o schema ${f##*/}"
  done
  for f in "$fonte"/src/db/install/*.sql; do
    grep -qxF "/usr/share/velmora-pdv/sql/install/${f##*/}" <<<"$lpdv" || falha "falta ${f##*/}"
  done
  # the simulators are not in the program's package, nor the other way round
  grep -q 'sim$\|websim\|satsim' <<<"$lpdv" && falha "simulador no pacote do programa"
  grep -q '/usr/bin/velmora-pdv' <<<"$lsim" && falha "programa no pacote dos simuladores"
  # computed dependencies plus those loaded at run time
  dep=$(dpkg-deb -f "$pdv" Depends)
  for p in libqt6widgets6 libqt6network6 libpq5 libxmlsec1-openssl libqrencode4 qt6-qpa-plugins postgresql-client; do
    grep -q "\b$p\b" <<<"$dep" || falha "velmora-pdv não depende de $p ($dep)"
  done
  grep -q "libssl3" <<<"$(dpkg-deb -f "$sim" Depends)" || falha "simuladores sem dependência de libssl3"
  # no path of this build inside any file (debug information, defaults, scripts)
  raiz=$(mktemp -d); trap 'rm -rf "$raiz"' EXIT
  dpkg-deb -x "$pdv" "$raiz"; dpkg-deb -x "$sim" "$raiz"
  for caminho in "$fonte" "$build" "$(dirname "$fonte")/"; do
    achados=$(grep -rlaF -- "$caminho" "$raiz" || true)
    [ -z "$achados" ] || falha "caminho $caminho dentro de: ${achados//$raiz/}"
  done
  desktop-file-validate "$raiz/usr/share/applications/velmora-pdv.desktop" 2>/dev/null ||
    { command -v desktop-file-validate >/dev/null && falha "entrada de menu inválida"; } || true
  zcat "$raiz/usr/share/man/man1/velmora-pdv.1.gz" | grep -q 'B \\-\\-verificar' || falha "man page sem --verificar"
  [ $falhas = 0 ] && echo "pacotes: $(basename "$pdv") $(basename "$sim") conferidos"
  exit $((falhas > 0))
fi

# instalado
pdv=$(deb velmora-pdv) sim=$(deb velmora-pdv-simuladores)
[ -n "$pdv" ] || { echo "sem pacote em $build/pacotes (rode pacote.arquivos)" >&2; exit 1; }
# apt resolves every dependency on this Debian (simulation: nothing is installed)
apt-get install -s -q "$pdv" "$sim" >/tmp/pacote-apt.$$ 2>&1 ||
  { cat /tmp/pacote-apt.$$ >&2; rm -f /tmp/pacote-apt.$$; echo "dependências não satisfeitas" >&2; exit 1; }
rm -f /tmp/pacote-apt.$$
tmp=$(mktemp -d)
pid=""
limpar() {
  [ -z "$pid" ] || kill "$pid" 2>/dev/null || true
  psql -q -X -d postgres -c "DROP DATABASE IF EXISTS $banco" >/dev/null 2>&1 || true
  rm -rf "$tmp"
}
banco="pacote_$$"
trap limpar EXIT
dpkg-deb -x "$pdv" "$tmp/raiz"
# an existing database, made with the installed helper and SQL
psql -q -X -d postgres -c "CREATE DATABASE $banco" >/dev/null
"$tmp/raiz/usr/bin/velmora-pdv-installdb" "$banco" --demo
# a user without VELMORA_PDV_HOME: the writable folder is the XDG one
export HOME="$tmp/casa"; unset XDG_DATA_HOME VELMORA_PDV_HOME
pasta="$HOME/.local/share/velmora-pdv"
mkdir -p "$pasta"
(umask 077; printf '[Local]\nserver=%s\nport=%s\nuser_name=%s\npassword=%s\ndatabase=%s\n' \
  "${VELMORA_TEST_TCPHOST:-127.0.0.1}" "$PGPORT" "$PGUSER" "$PGPASSWORD" "$banco" > "$pasta/VelmoraPDV.ini")
export QT_QPA_PLATFORM=offscreen
log="$pasta/log/velmora-pdv.log"
"$tmp/raiz/usr/bin/velmora-pdv" --verificar 2>"$tmp/verificar.err" || { cat "$tmp/verificar.err" >&2; falha "--verificar saiu com $?"; }
grep -q "verificação: banco $banco em .* conectado e validado; loja \"" "$log" || falha "log sem a verificação"
# the program itself, with the store's certificate in its folder so nothing
# stops it before the operator login: it stays there, connected
cnpj=$(psql -X -tA -d "$banco" -c "select empcnpj from emp order by empcod limit 1")
nome=$(psql -X -tA -d "$banco" -c "select empdes from emp order by empcod limit 1")
"$fonte/scripts/certdemo.sh" "$pasta/certificados/demo.pfx" "$nome" "$cnpj" 0x5E1A0DE >/dev/null
psql -q -X -d "$banco" -c "update pdv set pdvcertnumserie='5E1A0DE', pdvsefazambiente='H', pdvimpressoranfce='/dev/null'"
"$tmp/raiz/usr/bin/velmora-pdv" >"$tmp/pdv.out" 2>&1 & pid=$!
sessao=""
for _ in $(seq 50); do
  sessao=$(psql -X -tA -d postgres -c "select count(*) from pg_stat_activity where application_name='VelmoraPDV' and datname='$banco'")
  # the sale screen's connection, and the contingency sender's once it starts
  [ "${sessao:-0}" -ge 1 ] && break; sleep 0.1
done
sleep 2
kill -0 "$pid" 2>/dev/null || falha "o programa terminou: $(tail -5 "$tmp/pdv.out")"
[ "${sessao:-0}" -ge 1 ] || falha "o programa não está conectado ao banco $banco"
grep -q "VelmoraPDV iniciado em $pasta " "$log" || falha "não iniciou na pasta gravável $pasta"
# the check, the sale screen and the contingency sender each connect
[ "$(grep -c "conectado a .*/$banco como" "$log")" -ge 2 ] || falha "não conectou: $(tail -3 "$log")"
grep -q "Banco de dados não encontrado\|W pdv.core: certificado:\|W pdv.sale: início:" "$log" &&
  falha "parou antes do login: $(grep ' W ' "$log" | tail -3)"
# nothing written beside the installed files
[ -z "$(find "$tmp/raiz" -newer "$pasta/VelmoraPDV.ini" -type f)" ] || falha "gravou na pasta instalada"
[ "$(stat -c %a "$log")" = 600 ] || falha "log não é só do dono"
kill "$pid"; wait "$pid" 2>/dev/null || true; pid=""
[ $falhas = 0 ] && echo "instalado em $tmp/raiz: verificado e aberto com $pasta"
exit $((falhas > 0))
