// Rebuilding the sale screen from the database after a crash, a power cut or
// a payment given up: the latest receipt, its lines and cancellations.
#include "sale/TFormPrincipal.h"
#include "util/Formatos.h"
#include "util/Texto.h"

void TFormPrincipal::RetomarVenda()
{
    setEditMens("Recuperando venda...");
    const int cupcod =
        EncontraValor(DM.FDConnection1, "select cupcod from cupom order by cupinihorario desc limit 1", "").toInt();
    DM.FecharCupom();
    DM.AbrirCupom(cupcod);
    Dataset& cup = *DM.FDQueryCup;

    tela_.limparBobina();
    tela_.MemoPainel = "PRÓXIMO PRODUTO";
    tela_.EditVolume = FormatFloat("#,##0", Decimal(EncontraValor(DM.FDConnection1,
                                                                 "select count(distinct itemcod) from item where "
                                                                 "itemcanchorario is null and itemcupcod=:0",
                                                                 cupcod).toInt()));
    tela_.EditQtde.clear();
    tela_.EditVlUnit.clear();
    tela_.EditSubTotal.clear();
    tela_.EditTotal = FormatFloat("#,##0.00", cup.field("cuptotal").toDecimal());
    tela_.lbTotalVisivel = true;
    tela_.LabelEstado = estadoGravado();

    const QString traco(48, '-');
    const Variante emp =
        EncontraValor(DM.FDConnection1, "select empcnpj, empdes, emprua, empbai, empfone from emp limit 1", "");
    QVector<LinhaBobina> fita;
    auto linha = [&](const QString& t, bool negrito = false) { fita.push_back({t, negrito, 0}); };
    linha(traco);
    linha("CNPJ: " + emp[0].toString() + " " + emp[1].toString());
    linha(emp[2].toString() + " " + emp[3].toString());
    linha("fone: " + emp[4].toString());
    linha(traco);
    linha("");
    linha(traco);
    linha("CNPJ/CPF CONSUMIDOR: " + cup.field("cupclicnpjcpf").toString());
    linha("NOME: " + cup.field("cupclides").toString());
    linha("END: " + cup.field("cupclirua").toString());
    linha("LIMITE CRED: " + ctx.CliLim);
    linha(traco);
    linha("");
    linha("             CONTROLE N " + QString::number(cupcod), true);
    linha("ITEM CÓD  DESCRIÇÃO  QTD.UN.VL_UNIT(R$) ST VL_ITEM(R$)", true);
    linha(traco);

    Dataset& item = *DM.FDQueryItem;
    for (item.first(); !item.eof(); item.next()) {
        const Decimal qt = item.field("itemqt").toDecimal(), vlven = item.field("itemvlven").toDecimal();
        // the line as stored: what the total adds and a cancellation takes off
        const Decimal valor = item.field("itemvltotal").toDecimal();
        const QString seq = FormatFloat("000", Decimal(item.field("itemseq").toInt()));
        linha(seq + " " + item.field("itemcodbar").toString() + " " + item.field("itemprodes").toString());
        linha(RPad(FormatFloat("#,##0.000", qt) + item.field("itemproun").toString() + " X " +
                       FormatFloat("#,##0.00", vlven),
                   18) +
              LPad(FormatFloat("0.####", item.field("itemtribaliqicms").toDecimal()), 8) +
              LPad(FormatFloat("#,##0.00", valor) + "g", 18));
        if (!item.field("itemcanchorario").isNull())
            linha("Cancelamento de item: " + seq + LPad(FormatFloat("#,##0.00", -valor), 19));
    }
    item.first();
    tela_.trocarBobina(fita);
    tela_.EditMensSomenteLeitura = false;
    tela_.EditMens.clear();
    notificar();
}

void TFormPrincipal::RetomarPagamento()
{
    RetomarVenda();
    MeuInformarPagamento();
}
