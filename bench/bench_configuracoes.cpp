// Saving the settings page: the changed row written and every component
// reloaded from it (the printer, the certificate, the card and PIX settings),
// as "Salvar Configurações" does. Median of several saves, each changing a
// few fields.
#include <QCoreApplication>

#include "Medir.h"
#include "Terminal.h"
#include "cash/TFormMenuGeral.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Terminal t;
    t.entrar();
    t.dm.CarregarACBR();
    TFormMenuGeral m(t.form.caixa());
    m.FormShow();
    m.mudarPagina(2);
    std::vector<double> ms;
    for (int i = 0; i < 25; ++i) {
        m.alterarCampo("pdvdes", "CAIXA " + QString::number(i));
        m.alterarCampo("pdvusagaveta", i % 2 ? "S" : "N");
        m.alterarCampo("pdvpixtimeout", QString::number(30 + i));
        m.alterarCampo("pdvcsc", "CSC" + QString::number(i));
        t.op.expectMessage("Dados gravados com sucesso!", mrOk);
        const double a = agoraMs();
        m.comando([&] { m.bbSalvarClick(); });
        ms.push_back(agoraMs() - a);
        if (t.valor("select pdvdes from pdv").toString() != "CAIXA " + QString::number(i)) {
            std::fprintf(stderr, "settings not saved: %s\n", qPrintable(t.op.transcript()));
            return 1;
        }
    }
    t.op.verifyDone();
    figura("settings_save_ms", mediana(ms), "ms");
    return 0;
}
