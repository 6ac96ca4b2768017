// The document manager over a terminal's history: 100,000 closed sales over
// 100 days, each with its signed XML, its authority's answer and a message.
// Opening F8 lists one day (today) with the boxes as they come:
//   manager_list_100k_ms       the list (statement and rows), median of 30
//   manager_open_view_100k_ms  the same plus the window and its grid drawn
//                              offscreen, median of 10
#include <QApplication>
#include <QTimer>
#include <QWidget>

#include "Medir.h"
#include "Terminal.h"
#include "fiscal/gerenciador/TFormNFCe.h"
#include "fiscal/gerenciador/ui/Views.h"
#include "util/ui/QtOperatorPort.h"

namespace {

const char* kHistorico = R"SQL(
insert into cupom (cuplojacod, cuppdvcod, cuppdvnum, cupnum, cupserie, cupsta, cupopnfcod, cupoperadcod,
                   cupinihorario, cupfimhorario, cuptotal, cuppago, cupsefazsituacao, cupsefazmens,
                   cupsefazchave, cupsefazprotocolo, cupsefazxml, cupsefazxmlnaoautorizado, cupsefazxmlretorno,
                   cupprochorario)
select 1, 1, '001', g, 1, case when g % 50 = 0 then 'CANCELADO' else 'FECHADO' end,
       case when g % 20 = 0 then 900 else 214 end, 1, ts - interval '3 minutes', ts, 10 + g % 300, 10 + g % 300,
       (array['AUTORIZADO','AUTORIZADO','AUTORIZADO','NAO ENVIADO','REJEITADO','CONTINGENCIA'])[1 + g % 6],
       'Rejeicao: Informado NCM inexistente [nItem: 2] Prod: PRODUTO ' || g,
       '3525031234567800019565001' || lpad(g::text, 9, '0') || '1528139070',
       '13525' || lpad(g::text, 10, '0'),
       '<nfeProc><NFe><infNFe Id="NFe' || g || '">' || repeat('<det><prod><cProd>' || g || '</cProd><xProd>ARROZ TIPO 1 1KG</xProd></prod></det>', 40) || '</infNFe></NFe></nfeProc>',
       '<NFe><infNFe Id="NFe' || g || '">' || repeat('<det><prod><cProd>' || g || '</cProd><xProd>ARROZ TIPO 1 1KG</xProd></prod></det>', 40) || '</infNFe></NFe>',
       '<retEnviNFe><cStat>104</cStat><protNFe><infProt><cStat>100</cStat><nProt>' || g || '</nProt></infProt></protNFe></retEnviNFe>',
       case when g % 3 = 0 then ts + interval '1 day' end
from generate_series(1, 100000) g,
     lateral (select date_trunc('day', now()) - make_interval(days => g % 97) + make_interval(secs => 28800 + g % 36000) as ts) t;
analyze cupom;
)SQL";

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    PdvTeste t;
    t.entrar();
    t.sql.exec(kHistorico);

    int linhas = 0;
    const std::vector<double> lista = tempos(30, [&] {
        TFormNFCe f(t.form, t.ctx, t.dm, t.form.emissao());
        f.FormShow();
        linhas = f.linhas();
    });
    std::printf("manager_list_100k_ms %.2f ms\n", mediana(lista));
    std::fprintf(stderr, "rows listed for today: %d; day index: %s\n", linhas,
                 qUtf8Printable(t.valor("select count(*) from pg_indexes where indexname='idx_cupom_fim_dia'").toString()));

    // the window itself, offscreen, through the program's operator port
    RegistrarViewsGerenciador();
    QtOperatorPort porta;
    ScopedOperatorPort escopo(porta);
    std::vector<double> janela;
    for (int i = 0; i < 10; ++i) {
        TFormNFCe f(t.form, t.ctx, t.dm, t.form.emissao());
        const double a = agoraMs();
        f.FormShow();
        QTimer::singleShot(0, [&] {
            janela.push_back(agoraMs() - a);
            if (QWidget* w = QApplication::activeModalWidget()) w->close();
        });
        porta.executar(f);
    }
    std::printf("manager_open_view_100k_ms %.2f ms\n", mediana(janela));
    return 0;
}
