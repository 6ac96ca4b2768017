// The refused-write campaign, every point: each step that writes money or
// fiscal state run with its Nth statement failing, for every N, with the
// database refusing the write and with the connection dropping; a point holds
// when the operator was told and the database is as before or as after the
// step. What broke goes to stderr. Arguments: only the steps named.
#include <QCoreApplication>

#include "Medir.h"
#include "Recusa.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList so;
    for (int i = 1; i < argc; ++i) so << argv[i];
    int tentados = 0, mantidos = 0;
    std::vector<double> ms;
    for (const CaminhoRecusa& c : CaminhosRecusa()) {
        if (!so.isEmpty() && !so.contains(c.nome)) continue;
        for (ModoFalha m : {ModoFalha::Recusa, ModoFalha::Queda}) {
            const ReferenciaCaminho ref = Referencia(c, m);
            for (const QString& f : ref.falhas) std::fprintf(stderr, "%s sem falha: %s\n", qUtf8Printable(c.nome), qUtf8Printable(f));
            for (int n = 1; n <= ref.pontos; ++n) {
                const double t0 = agoraMs();
                const QStringList f = FalharNoPonto(c, m, ref, n);
                ms.push_back(agoraMs() - t0);
                ++tentados;
                if (f.isEmpty() && ref.falhas.isEmpty()) ++mantidos;
                for (const QString& x : f) std::fprintf(stderr, "%s\n", qUtf8Printable(x));
            }
        }
    }
    figura("refused_write_points_tried", tentados, "points");
    figura("refused_write_points_survived", mantidos, "points");
    figura("refused_write_point_ms", mediana(ms), "ms");
    return 0;
}
