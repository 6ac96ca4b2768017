// One terminal uploading its receipts until none is left, for the
// many-terminals figure of bench_sync_upload (which starts and kills it).
//   sync_terminal_upload PROGRAM_FOLDER LOCAL_DATABASE PDVCOD
#include <QCoreApplication>
#include <cstdio>

#include "core/TDM.h"
#include "sync/Exportacao.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "uso: %s PASTA BANCO PDV\n", argv[0]);
        return 2;
    }
    Contexto ctx;
    ctx.pastaPrograma = QString::fromLocal8Bit(argv[1]);
    ctx.CodigoLojaLogada = 1;
    ctx.CodigoPDVLogado = std::atoi(argv[3]);
    TDM dm(ctx);
    dm.FDConnection1.openConninfo("dbname=" + QString::fromLocal8Bit(argv[2]));
    for (int rodada = 0; rodada < 50; ++rodada) {
        try {
            const ResultadoExportacao r = Exportar(dm, kRotinaOperador);
            if (r.enviados == 0 && r.falhas.empty()) return 0;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "pdv %s: %s\n", argv[3], e.what());
        }
    }
    return 1;
}
