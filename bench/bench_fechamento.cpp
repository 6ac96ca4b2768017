// The closing screen over a busy day: the open session holds 5,000 receipts
// with 20,000 items, their payments (and the movements the database writes
// for them), supplies and withdrawals, behind ten closed sessions as big.
//   closing_5000_receipts_ms  the screen's load (session list, the newest
//                             session's fields, panels and grids), median of 20
#include <QCoreApplication>

#include "Medir.h"
#include "Terminal.h"
#include "cash/TFormFechCX.h"

namespace {

// One session's day; %1 is the session, %2 the first receipt number.
const char* kDia = R"SQL(
insert into cupom (cuplojacod, cuppdvcod, cuppdvnum, cupnum, cupserie, cupsta, cupopnfcod, cupoperadcod,
                   cupinihorario, cupfimhorario, cuptotal, cuppago, cuptroco, cupabertcod, cupcanchorario)
select 1, 1, '001', %2 + g, 1, case when g % 100 = 0 then 'CANCELADO' else 'FECHADO' end, 900, 1,
       now(), now(), 40, 40, 0, %1, case when g % 100 = 0 then now() end
from generate_series(1, 5000) g;

insert into item (itemlojacod, itempdvcod, itemopnfcod, itemcupcod, itemseq, itemprocod, itemproembcod,
                  itemprodes, itemproun, itemqt, itemvltab, itemvlven, itemvltotal, itemcanchorario)
select 1, 1, 900, cupcod, s, 1, 1, 'PRODUTO', 'UN', 1, case when s = 1 then 11 else 10 end, 10, 10,
       case when s = 4 and cupnum % 20 = 0 then now() end
from cupom cross join generate_series(1, 4) s where cupabertcod = %1;

insert into pag (paglojacod, pagpdvcod, pagopnfcod, pagcupcod, pagcadhorario, pagseq, pagvalor, pagpago,
                 pagtroco, pagfincod, pagfindes, pagfintipo, pagfinindice, pagcobcod, pagcobdes, pagplpgcod)
select 1, 1, 900, cupcod, now(), 1, 40, 40, 0, f.fincod, f.findes, f.fintipo, f.finindice, c.cobcod, c.cobdes, 1
from cupom
join fin f on f.fincod = 1 + cupnum % 7
join lateral (select cobcod, cobdes from cob where cobfincod = f.fincod order by cobcod limit 1) c on true
where cupabertcod = %1;

insert into mv (mvpdvcod, mvpdvnum, mvabertcod, mvcadhorario, mvtipo, mvvalor, mvoperadcod, mvfiscalcod,
                mvfincod, mvfindes, mvfintipo)
select 1, '001', %1, now(), t, 50, 1, 3, case when t = 'ABERTURA' then null else 1 end,
       case when t = 'ABERTURA' then null else 'DINHEIRO' end, case when t = 'ABERTURA' then null else 'DH' end
from unnest(array['ABERTURA', 'SUPRIMENTO', 'SANGRIA', 'SANGRIA', 'SANGRIA']) t;
)SQL";

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    PdvTeste t;
    t.entrar();
    // Eleven sessions: s from 0 to 9 are closed, with dias from 10 down to 1. Only s=10, with dias
    // 0, is left open.
    for (int s = 0; s <= 10; ++s) {
        const int cod = AbrirSessao(t.sql, {.dias = 10 - s, .fechada = s < 10});
        // %1 is the new session's code and %2 is s*5000, so receipt numbers never overlap: session
        // 3 gets 15001 to 20000. Each day adds 5000 receipts, one in 100 cancelled, with four
        // items and one payment each, plus five cash movements.
        t.sql.exec(QString(kDia).arg(cod).arg(s * 5000));
    }
    // Refreshes the planner statistics after about 55,000 receipts are added, so the timed loads
    // are planned on the tables' real sizes.
    t.sql.exec("analyze cupom; analyze item; analyze pag; analyze mv; analyze abertura");
    // Opened once before the timed loop, so its query is not part of the figure.
    t.dm.FDQueryAbertura->open();

    int grade = 0;
    // Each of the 20 timings covers building a new closing screen and its FormShow, so every run
    // loads the session's data again.
    const std::vector<double> carga = tempos(20, [&] {
        TFormFechCX f(t.form.caixa());
        f.FormShow();
        // The row count is used only for the stderr line, as a sign that the grids were filled.
        // The last run's value is the one kept.
        grade = int(f.GridFinalizadoras.size() + f.GridCancelamentos.size() + f.GridDescontos.size());
    });
    // With 20 samples, mediana averages the 10th and 11th fastest loads.
    std::printf("closing_5000_receipts_ms %.2f ms\n", mediana(carga));
    // Goes to stderr so that stdout holds only the figure line. The count is taken for the session
    // with the highest abertcod.
    std::fprintf(stderr, "grid rows: %d; receipts in the session: %s\n", grade,
                 qUtf8Printable(t.valor("select count(*) from cupom where cupabertcod = "
                                        "(select max(abertcod) from abertura)").toString()));
    return 0;
}
