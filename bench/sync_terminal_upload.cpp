// One terminal uploading its receipts until none is left, for the
// many-terminals figure of bench_sync_upload (which starts and kills it).
//   sync_terminal_upload PROGRAM_FOLDER LOCAL_DATABASE PDVCOD [DIE_AFTER_N_COMMITS]
#include <QCoreApplication>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "core/TDM.h"
#include "sync/Exportacao.h"

namespace {
Connection* remoto = nullptr;
int commitsAteMorrer = 0;
// dies between the back office's commit and the mark here
void morrerAposCommit(Connection& c, const char* comando)
{
    if (&c == remoto && std::strcmp(comando, "COMMIT") == 0 && --commitsAteMorrer == 0) std::raise(SIGKILL);
}
}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "uso: %s PASTA BANCO PDV [COMMITS]\n", argv[0]);
        return 2;
    }
    Contexto ctx;
    ctx.pastaPrograma = QString::fromLocal8Bit(argv[1]);
    ctx.CodigoLojaLogada = 1;
    ctx.CodigoPDVLogado = std::atoi(argv[3]);
    TDM dm(ctx);
    dm.FDConnection1.openConninfo("dbname=" + QString::fromLocal8Bit(argv[2]));
    if (argc == 5) {
        remoto = &dm.FDDBRemoto;
        commitsAteMorrer = std::atoi(argv[4]);
        ganchosConexao.gravou = morrerAposCommit;
    }
    // prints how many receipts it found already there (sent by a run
    // killed before it could mark them)
    int jaLa = 0;
    for (int rodada = 0; rodada < 50; ++rodada) {
        try {
            const ResultadoExportacao r = Exportar(dm, kRotinaOperador);
            jaLa += r.jaExistiam;
            if (r.enviados == 0 && r.falhas.empty()) {
                std::printf("%d\n", jaLa);
                return 0;
            }
        } catch (const std::exception& e) {
            std::fprintf(stderr, "pdv %s: %s\n", argv[3], e.what());
        }
    }
    return 1;
}
