// The master-data download of a fresh demo terminal from a concentrator with
// 100,000 products and 100,000 customers (download_100k_products_s), and how
// it compares with COPY of the same rows into the same local tables, read
// from the concentrator the same way, in the same run (download_copy_ratio).
#include <libpq-fe.h>

#include <QCoreApplication>
#include <cstdio>

#include "Medir.h"
#include "Terminal.h"
#include "sync/Atualizacao.h"

namespace {

const char* kCarga = R"SQL(
insert into pdv.pro (procod, procodbar, prosta, prodes, prodesreduzida, proembcod, protipoemb, proemb, proun,
                     promult, provl, prodesc, proncm, protribcod, probalanca, procstpiscofinscod)
select 100000 + g, lpad(g::text, 13, '7'), 'A', 'PRODUTO DE CARGA ' || g, 'CARGA ' || g, 1, 'U', 'UN', 'UN',
       1, round((g % 9000) / 100.0 + 0.5, 2), 0, '21069090', 1 + g % 6, 'N', '01'
  from generate_series(1, 100000) g;
insert into pdv.cli (clicod, clicnpjcpf, clides, clifan, clicontrib, clifone, clicep, clirua, cliendernum,
                     cliendercompl, clibai, climun, climuncod, cliuf, clipufcod)
select 100000 + g, lpad(g::text, 11, '0'), 'CLIENTE DE CARGA ' || g, 'CLIENTE ' || g, 'N', '1133334444',
       1310100, 'RUA DA CARGA', g::text, null, 'CENTRO', 'SAO PAULO', 3550308, 'SP', 35
  from generate_series(1, 100000) g;
)SQL";

void Ok(PGresult* r, PGconn* c, const char* onde)
{
    const auto st = PQresultStatus(r);
    PQclear(r);
    if (st != PGRES_COMMAND_OK && st != PGRES_COPY_OUT && st != PGRES_COPY_IN && st != PGRES_TUPLES_OK) {
        std::fprintf(stderr, "%s: %s\n", onde, PQerrorMessage(c));
        std::exit(1);
    }
}

// COPY of the concentrator's rows (the columns the download writes) straight
// into the local table: the same rows, the least work a download can do.
void Copiar(Connection& de, Connection& para, const char* selecao, const char* destino)
{
    PGconn* r = de.raw();
    PGconn* l = para.raw();
    Ok(PQexec(r, (std::string("copy (") + selecao + ") to stdout").c_str()), r, "copy to");
    Ok(PQexec(l, (std::string("copy ") + destino + " from stdin").c_str()), l, "copy from");
    char* buf = nullptr;
    int n;
    while ((n = PQgetCopyData(r, &buf, 0)) > 0) {
        PQputCopyData(l, buf, n);
        PQfreemem(buf);
    }
    PQclear(PQgetResult(r));
    PQputCopyEnd(l, nullptr);
    Ok(PQgetResult(l), l, "copy end");
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    TestDb conc(TestDb::Modelo::Concentrador);
    Connection remoto;
    remoto.open(conc.remoto());
    remoto.exec(kCarga);
    remoto.exec("analyze");

    PdvTeste t;
    t.gravarConexao(t.db.tcp(), "\n" + conc.secao("Concentrador"));
    t.entrar();
    t.ctx.DataAtualizacao = {};

    const double a = agoraMs();
    const int produtos = t.form.atualizacao().BuscaAtualizacao();
    const double baixar = (agoraMs() - a) / 1000.0;
    if (produtos < 100000 || !t.form.atualizacao().recusadas().isEmpty()) {
        std::fprintf(stderr, "download incompleto: %d produtos\n", produtos);
        return 1;
    }

    // the same rows again by COPY, into the same tables and indexes
    t.sql.exec("delete from pro where procod > 100000; delete from cli where clicod > 100000");
    t.sql.exec("vacuum pro");
    t.sql.exec("vacuum cli");
    const double b = agoraMs();
    Copiar(remoto, t.sql,
           "select procod, procodbar, prosta, prodes, prodesreduzida, proembcod, protipoemb, proemb, proun, promult, "
           "provl, prodesc, proncm, protribcod, probalanca, procstpiscofinscod from pdv.pro where procod > 100000",
           "pro (procod, procodbar, prosta, prodes, prodesreduzida, proembcod, protipoemb, proemb, proun, promult, "
           "provl, prodesc, proncm, protribcod, probalanca, procstpiscofinscod)");
    Copiar(remoto, t.sql,
           "select clicod, clicnpjcpf, clides, clifan, clicontrib, clifone, clicep, clirua, cliendernum, "
           "cliendercompl, clibai, climun, climuncod, cliuf, clipufcod from pdv.cli where clicod > 100000",
           "cli (clicod, clicnpjcpf, clides, clifan, clicontrib, clifone, clicep, clirua, cliendernum, "
           "cliendercompl, clibai, climun, climuncod, cliuf, clipufcod)");
    const double copiar = (agoraMs() - b) / 1000.0;

    std::printf("download_100k_products_s %.2f s\n", baixar);
    std::printf("download_copy_ratio %.2f x\n", baixar / copiar);
    return 0;
}
