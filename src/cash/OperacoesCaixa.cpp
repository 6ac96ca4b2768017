#include "cash/OperacoesCaixa.h"

#include "util/Arredondar.h"

#include <QDateTime>

#include "cash/TFormMenuGeral.h"
#include "db/Query.h"
#include "util/Formatos.h"
#include "util/OperatorPort.h"

OperacoesCaixa::OperacoesCaixa(PortaVenda& v, Contexto& c, TDM& dm, CartaoTEF& t)
    : venda(v), ctx(c), DM(dm), cartao(t)
{
}

bool OperacoesCaixa::MeuCaixaEstaAberto()
{
    return EncontraValor(DM.FDConnection1,
                         "select case when abertinihorario is null and abertfimhorario is null then 'F' "
                         "when abertinihorario is not null and abertfimhorario is null then 'A' "
                         "when abertinihorario is not null and abertfimhorario is not null then 'F' "
                         "else 'F' end as sta from abertura order by abertinihorario desc limit 1 ")
               .toString() == "A";
}

Variante OperacoesCaixa::MeuSaldoEmCaixa()
{
    const Variante v = EncontraValor(
        DM.FDConnection1,
        "select valor_abertura,valor_suprimento,valor_sangria,valor_venda_dinheiro, "
        "valor_abertura+valor_suprimento+valor_venda_dinheiro-valor_sangria as valor_caixa, "
        "valor_venda_dinheiro-valor_sangria as valor_saque from ( "
        "select sum(case when mvtipo='ABERTURA' then mvvalor else 0 end) as valor_abertura, "
        "sum(case when mvtipo='SUPRIMENTO' then mvvalor else 0 end) as valor_suprimento, "
        "sum(case when mvtipo='SANGRIA' then mvvalor else 0 end) as valor_sangria, "
        "sum(case when mvtipo='VENDA' and mvfindes='DINHEIRO' then mvvalor else 0 end) as valor_venda_dinheiro "
        "from mv where mvcanchorario is null and mvabertcod=:0 ) as t ",
        DM.FDQueryAbertura->field("abertcod").toInt());
    // empty sums come back unassigned; callers read amounts
    std::vector<Value> valores;
    for (const Value& x : v.values()) valores.push_back(x.toDecimal());
    return Variante(std::move(valores));
}

bool OperacoesCaixa::MeuUsaGaveta()
{
    return EncontraValor(DM.FDConnection1, "select coalesce(pdvusagaveta,'N') from pdv where pdvcod=:0",
                         ctx.CodigoPDVLogado)
               .toString() == "S";
}

void OperacoesCaixa::MeuAbrirGaveta2(const QString& Acao, Decimal Valor, const QString& Finalizadora)
{
    PosPrinter& impressora = DM.ACBrPosPrinter1;
    // one print job per copy: the store keeps one, the operator the other
    for (int via = 0; via < 2; ++via) {
        const QString porta = EncontraValor(DM.FDConnection1, "select pdvimpressoranfce from pdv").toString();
        impressora.Buffer.clear();
        impressora.Buffer << "</linha_simples>"
                          << "* COMPROVANTE " + Acao
                          << "</linha_simples>"
                          << "PDV: " + ctx.NumeroPDVLogado
                          << "Data: " + FormatarDataHora(QDateTime::currentDateTime())
                          << "Usuario: " + QString::number(ctx.CodigoFiscalLogado) + " - " + ctx.OperadLogado
                          << "Valor: R$ " + FormatFloat("##0.00", Valor) + " - " + Finalizadora
                          << "</linha_simples>";
        if (!impressora.Ativo()) {
            impressora.Porta = porta;
            impressora.Ativar();
        }
        impressora.TipoCorte = PosPrinter::ctTotal;
        impressora.CortaPapel = true;
        impressora.Buffer << "</corte_total>";
        impressora.TraduzirTags = true;
        impressora.Imprimir();
    }
    impressora.AbrirGaveta(1);
}

void OperacoesCaixa::MeuAbrirGaveta()
{
    Decimal pago, total;
    int volume = 0;
    {
        Result r = sql_OpenQuery(DM.FDConnection1,
                                 "select cuppago,cuptotal,qtitem,cupnum from cupom join ( select itemcupcod, "
                                 "count(distinct itemcod) as qtitem from item where itemcanchorario is null "
                                 "group by itemcupcod ) as item on cupcod=itemcupcod order by cupcod desc limit 1");
        if (r.rows() > 0) {
            pago = r.value(0, "cuppago").toDecimal();
            total = r.value(0, "cuptotal").toDecimal();
            volume = r.value(0, "qtitem").toInt();
        }
    }
    const Decimal troco = ArredondarMoeda(total) < ArredondarMoeda(pago) ? pago - total : Decimal();

    venda.setPainel("TROCO: " + FormatarValor(troco));
    venda.tela().lbTotalVisivel = false;
    venda.tela().limparBobina();
    venda.tela().EditVolume.clear();
    venda.tela().EditQtde.clear();
    venda.tela().EditVlUnit.clear();
    venda.tela().EditSubTotal.clear();
    venda.tela().EditTotal.clear();

    const int tamanho = 34;
    venda.addBobina("VOLUME: " + FormatFloat("#,##0", Decimal(volume)), true, tamanho);
    venda.addBobina("TOTAL: " + FormatarValor(total), true, tamanho);
    venda.addBobina("PAGO: " + FormatarValor(pago), true, tamanho);
    venda.tela().MemoBobina.push_back({"TROCO: " + FormatarValor(troco), true, tamanho, "red"});
    venda.addBobina(QString(), true, tamanho);

    venda.tela().EditMensSomenteLeitura = true;
    venda.setEditMens("F1 p/ próximo cliente");
    DM.FecharCupom();

    if (!MeuUsaGaveta()) {
        venda.AtualizarMeuEstado(EstadoVenda::Livre);
        return;
    }
    PosPrinter& impressora = DM.ACBrPosPrinter1;
    if (!impressora.Ativo()) {
        impressora.Porta = EncontraValor(DM.FDConnection1, "select pdvimpressoranfce from pdv").toString();
        impressora.Ativar();
    }
    impressora.AbrirGaveta(1);
    venda.AtualizarMeuEstado(EstadoVenda::Gaveta);
}

void OperacoesCaixa::MeuAbrirMenu()
{
    try {
        TFormMenuGeral menu(*this);
        menu.FormShow();
        operatorPort().executar(menu);
    } catch (...) {
        // the screen returns to its free state whatever ended the menu
        operatorPort().processEvents();
        venda.MeuColocarCaixaLivre();
        throw;
    }
    operatorPort().processEvents();
    venda.MeuColocarCaixaLivre();
}

Dataset& OperacoesCaixa::novoMovimento(const QString& tipo, Decimal valor, const Value& abertcod)
{
    Dataset& mv = *DM.FDQueryMv;
    if (!mv.active()) mv.open();
    mv.append();
    mv.setField("mvcadhorario", QDateTime::currentDateTime());
    mv.setField("mvpdvcod", ctx.CodigoPDVLogado);
    mv.setField("mvpdvnum", ctx.NumeroPDVLogado);
    mv.setField("mvabertcod", abertcod);
    mv.setField("mvtipo", tipo);
    mv.setField("mvvalor", valor);
    mv.setField("mvoperadcod", ctx.CodigoOperadLogado);
    mv.setField("mvfiscalcod", ctx.CodigoFiscalLogado);
    return mv;
}
