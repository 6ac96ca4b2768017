#include "cash/TFormFechCego.h"

#include "db/Query.h"
#include "cash/OperacoesCaixa.h"
#include "cash/Registro.h"
#include "util/OperatorPort.h"
#include "util/Formatos.h"

const QStringList TFormFechCego::kFinalizadoras{"DINHEIRO",    "PIX",    "POS DEB", "POS CRED", "CARTAO DEB",
                                                "CARTAO CRED", "CHEQUE", "TICKET",  "VALE",     "OUTROS CREDITOS"};

TFormFechCego::TFormFechCego(OperacoesCaixa& p) : TFormFechamento(p)
{
    for (int i = 0; i < kFinalizadoras.size(); ++i) Valores << QString();
}

Decimal TFormFechCego::valorEsperado(int sessao, int fincod)
{
    // Every charge option of the payment type counts. Supplies and
    // withdrawals count against the kind they were made in; the opening
    // float (no kind) is cash. A session without cash sales still expects
    // its float in the drawer.
    return EncontraValor(caixa.DM.FDConnection1,
                         "select coalesce(sum(case when mvtipo = 'SANGRIA' then -mvvalor else mvvalor end), 0) "
                         "from mv where mvcanchorario is null and mvabertcod = :0 and ("
                         "(mvtipo = 'VENDA' and mvfincod = :1) or "
                         "(mvtipo in ('ABERTURA','SUPRIMENTO','SANGRIA') and (mvfincod = :1 or (mvfincod is null "
                         "and exists (select 1 from fin where fincod = :1 and fintipo = 'DH')))))",
                         {sessao, fincod})
        .toDecimal();
}

void TFormFechCego::bbFecharClick()
{
    if (Mensagem("Tem certeza que deseja fechar Caixa?", tmConfirmacao) != mrYes) return;
    if (existemDocsPendentes()) {
        Mensagem("Caixa não pode ser fechado pois existem DOCs não enviados para SEFAZ.", tmInformacao);
        return;
    }
    Connection& c = caixa.DM.FDConnection1;
    const Contexto& ctx = caixa.ctx;
    caixa.DM.FDQueryAbertura->open();   // the current session as the database has it now
    const Dataset& a = *caixa.DM.FDQueryAbertura;
    const int sessao = abertcod();

    // the counted amounts, the history and the closing go in together
    encerrarSessao(MeuSaldoEmCaixaFechamento(), [&] {
        for (int i = 0; i < kFinalizadoras.size(); ++i) {
            const Decimal contado = LerNumeroDef(Valores.value(i));
            if (contado <= Decimal()) continue;
            const int fincod = EncontraValor(c, "select fincod from fin where findes= :0", kFinalizadoras[i]).toInt();
            const Decimal esperado = valorEsperado(sessao, fincod);
            ExecutaQuery(c,
                         "insert into fech (fechabertcod, fechabertpdvcod, fechabertpdvnum, fechinihorario, "
                         "fechfiscalcod, fechoperadcod, fechfincod, fechvlf, fechvlorig) "
                         "values (:0, :1, :2, now(), :3, :4, :5, :6, :7)",
                         {sessao, a.field("abertpdvcod"), a.field("abertpdvnum"), ctx.CodigoFiscalLogado,
                          ctx.CodigoOperadLogado, fincod, contado, esperado});
        }
        gravarHistFech();
    });

    if (caixa.ExportarFechamento) {
        // the session is closed by now: a back office that cannot take the
        // differences is told, and the closing still ends
        try {
            caixa.ExportarFechamento(sessao);
        } catch (const std::exception& e) {
            qCWarning(lcCash, "fechamento %d: diferenças não enviadas: %s", sessao, qUtf8Printable(DescreverErro(e)));
            const auto* erro = dynamic_cast<const Erro*>(&e);
            Mensagem("Caixa fechado, mas as diferenças não foram enviadas à retaguarda:\r\r" +
                         (erro ? erro->texto() : QString::fromUtf8(e.what())),
                     tmAdvertencia);
        }
    }
    perguntarAoSair = false;
    caixa.ctx.CodigoOperadLogado = 0;
    fechar(mrOk);
}
