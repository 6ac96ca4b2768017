// The kill campaign, every point: a working day with cards and NFC-e run by a
// terminal process killed after each key and after each committed write,
// started again and finished; a point holds when every invariant holds after
// the kill and at the end of the day. Broken invariants go to stderr.
// Arguments: only these points (for a look at one); "--pontos" lists them.
#include <QCoreApplication>

#include "Campanha.h"
#include "Medir.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList falhas;
    std::vector<PontoDia> pontos = DiaCompleto(falhas);
    for (const QString& f : falhas) std::fprintf(stderr, "dia inteiro: %s\n", qUtf8Printable(f));
    if (argc > 1 && QString(argv[1]) == "--pontos") {
        for (const PontoDia& p : pontos) std::printf("%d %s\n", p.n, qUtf8Printable(p.descricao()));
        return 0;
    }
    if (argc > 1) {
        std::vector<PontoDia> escolhidos;
        for (int i = 1; i < argc; ++i)
            for (const PontoDia& p : pontos)
                if (p.n == std::atoi(argv[i])) escolhidos.push_back(p);
        pontos = escolhidos;
    }
    int mantidos = 0;
    std::vector<double> ms;
    for (const PontoDia& p : pontos) {
        const double t0 = agoraMs();
        const QStringList f = MatarERetomar(p.n);
        ms.push_back(agoraMs() - t0);
        if (f.isEmpty()) ++mantidos;
        for (const QString& x : f) std::fprintf(stderr, "%s\n", qUtf8Printable(x));
    }
    figura("kill_points_tried", double(pontos.size()), "points");
    figura("kill_points_survived", falhas.isEmpty() ? mantidos : 0, "points");
    figura("kill_point_ms", mediana(ms), "ms");
    return 0;
}
