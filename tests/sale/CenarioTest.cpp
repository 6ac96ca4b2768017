// One working day at the terminal, from the closed register to two receipts
// paid and printed, driven through the sale screen's keys.
#include <gtest/gtest.h>

#include "Terminal.h"
#include "cash/TFormAbrirCX.h"
#include "cash/TFormMenuGeral.h"
#include "payment/TFormCob.h"
#include "payment/TFormPagamento.h"
#include "sale/Descontos.h"

namespace {
void pagar(TFormPagamento& f, const char* valor, int key)
{
    if (valor) f.EditRestante = valor;
    f.FormKeyDown(key, Qt::NoModifier);
}
}  // namespace

TEST(Cenario, AbreOCaixaVendeCancelaPagaEImprime)
{
    Terminal t(false);
    t.iniciar();
    ASSERT_EQ(t.form.tela().MemoPainel, "CAIXA FECHADO");

    // Ctrl+F1: supervisor, menu, open the register with 100,00
    t.fiscal();
    t.op.expectForm<TFormMenuGeral>("TFormMenuGeral", [](TFormMenuGeral& m) { m.FormKeyDown(Qt::Key_F1); })
        .expectForm<TFormAbrirCX>("TFormAbrirCX", [](TFormAbrirCX& f) {
            f.EditValor = "100,00";
            f.Ok();
        });
    t.tecla(Qt::Key_F1, Qt::ControlModifier);
    t.op.verifyDone();
    ASSERT_TRUE(t.form.MeuCaixaEstaAberto());
    EXPECT_EQ(t.form.tela().MemoPainel, "CAIXA LIVRE");

    // a code, a barcode with quantity, a weighed product, a scale label
    t.op.expectMessage("Nota legal?", mrNo, tmConfirmacao);
    t.digitar("1");
    t.digitar("2X7891234000026");
    t.digitar("0,750X1001");
    t.digitar("2200100012509");
    EXPECT_EQ(t.form.estadoGravado(), "VENDA");
    const int cupA = t.cupom();
    EXPECT_EQ(t.form.tela().EditVolume, "4");
    EXPECT_EQ(t.form.tela().EditTotal, "29,71");
    const QStringList fita = t.fita();
    EXPECT_TRUE(fita.contains("0002 7891234000026 FEIJAO CARIOCA 500G VELMORA")) << fita.join('\n').toStdString();
    EXPECT_TRUE(fita.contains("2,0000UN X 3,65          7             7,30g")) << fita.join('\n').toStdString();
    EXPECT_TRUE(fita.contains("1,0000UN X 12,50         7            12,50g")) << fita.join('\n').toStdString();

    // F4: the supervisor cancels item 2
    t.fiscal();
    t.op.expectInput("CANCELAR_ITEM", {InputAttempt::type("2")});
    t.tecla(Qt::Key_F4);
    t.op.verifyDone();
    EXPECT_EQ(t.fita().last(), "Cancelamento de item: 002              -7,30");
    EXPECT_EQ(t.form.tela().EditVolume, "3");
    EXPECT_EQ(t.valor("select cuptotal from cupom where cupcod=:0", cupA).toDecimal(), D("22.41"));

    // F5: cash 50,00, change 27,59
    t.op.expectForm<TFormPagamento>("TFormPagamento", [](TFormPagamento& f) {
        EXPECT_EQ(f.EditRestante, "22,41");
        pagar(f, "50,00", Qt::Key_F1);
        EXPECT_TRUE(f.fechado());
    });
    t.tecla(Qt::Key_F5);
    t.op.verifyDone();
    const Variante a = t.valor("select cupsta, cupnum, cupserie, cuppago, cuptroco, cupsefazsituacao from cupom "
                               "where cupcod=:0", cupA);
    EXPECT_EQ(a[0].toString(), "FECHADO");
    EXPECT_EQ(a[1].toInt(), 1);
    EXPECT_EQ(a[2].toInt(), 1);
    EXPECT_EQ(a[3].toDecimal(), D("50"));
    EXPECT_EQ(a[4].toDecimal(), D("27.59"));
    // no authority is reachable from this terminal: the sale is issued in offline contingency
    EXPECT_EQ(a[5].toString(), "CONTINGENCIA");
    EXPECT_EQ(t.valor("select count(*) from item where itemcupcod=:0 and itemcanchorario is not null", cupA).toInt(), 1);
    EXPECT_EQ(t.valor("select sum(mvvalor) from mv where mvtipo='VENDA' and mvcanchorario is null").toDecimal(),
              D("22.41"));
    EXPECT_EQ(t.form.tela().MemoPainel, "TROCO: 27,59");
    EXPECT_EQ(t.form.tela().EditMens, "F1 p/ próximo cliente");
    EXPECT_EQ(t.form.estadoGravado(), "LIVRE");
    EXPECT_EQ(t.valor("select pdvseqnf from pdv").toInt(), 1);

    // F1: next customer; F12 makes the next receipt non-fiscal
    t.tecla(Qt::Key_F1);
    EXPECT_EQ(t.form.tela().MemoPainel, "CAIXA LIVRE");
    t.tecla(Qt::Key_F12);
    EXPECT_FALSE(t.form.tela().CBOp);
    QFile(t.impressora).remove();

    // 100,00 in three cheques 30/60/90
    t.op.expectMessage("Nota legal?", mrNo, tmConfirmacao);
    t.digitar("2200100100000");
    const int cupB = t.cupom();
    t.op.expectForm<TFormPagamento>("TFormPagamento", [&](TFormPagamento& f) {
        t.op.expectForm<TFormCob>("TFormCob", [](TFormCob& c) {
            c.selecionar(3);
            c.Enter();
        });
        pagar(f, nullptr, Qt::Key_F2);
    });
    t.tecla(Qt::Key_F5);
    t.op.verifyDone();
    const Result parc = sql_OpenQuery(
        t.sql, "select parcseq, parcvalor, parcdtvenc - current_date from parc where parccupcod=:0 order by parcseq",
        cupB);
    ASSERT_EQ(parc.rows(), 3);
    EXPECT_EQ(parc.value(0, 1).toDecimal(), D("33.33"));
    EXPECT_EQ(parc.value(1, 1).toDecimal(), D("33.33"));
    EXPECT_EQ(parc.value(2, 1).toDecimal(), D("33.34"));
    EXPECT_EQ(parc.value(0, 2).toInt(), 30);
    EXPECT_EQ(parc.value(2, 2).toInt(), 90);
    const Variante b = t.valor("select cupsta, cupnum, cupopnfcod from cupom where cupcod=:0", cupB);
    EXPECT_EQ(b[0].toString(), "FECHADO");
    EXPECT_EQ(b[1].toInt(), 1);  // its own numbering
    EXPECT_EQ(b[2].toInt(), t.ctx.CodigoOpnfDoc);
    EXPECT_EQ(t.valor("select pdvseqdoc, pdvseqnf from pdv")[0].toInt(), 1);

    // the non-fiscal document is the tape as it stood, then the drawer
    const QStringList impresso = t.impresso();
    const QString texto = impresso.join('\n');
    EXPECT_TRUE(texto.contains("CONTROLE N " + QString::number(cupB))) << texto.toStdString();
    EXPECT_TRUE(texto.contains("CARNE BOVINA ACEM")) << texto.toStdString();
    EXPECT_TRUE(texto.contains("[CORTE]")) << texto.toStdString();
    EXPECT_TRUE(impresso.last().contains("[GAVETA]")) << texto.toStdString();
}

TEST(Cenario, CancelarCupomDepoisDeFechadoPedeF8)
{
    Terminal t;
    t.iniciar();
    t.op.expectMessage("Nota legal?", mrNo, tmConfirmacao);
    t.digitar("1");
    t.op.expectForm<TFormPagamento>("TFormPagamento", [](TFormPagamento& f) { pagar(f, "10,00", Qt::Key_F1); });
    t.tecla(Qt::Key_F5);
    t.op.expectMessage("Cupom já finalizado, favor utilizar a tecla F8 para realizar o cancelamento.", mrOk,
                       tmInformacao);
    t.tecla(Qt::Key_F4, Qt::ControlModifier);
    t.sql.exec("update cupom set cupprochorario=now()");
    t.op.expectMessage("Cupom já processado, favor utilizar a rotina NFce!", mrOk, tmInformacao);
    t.tecla(Qt::Key_F4, Qt::ControlModifier);
    t.op.verifyDone();

    // a receipt in progress is cancelled with a slip; its payments go with it
    t.tecla(Qt::Key_F1);
    t.op.expectMessage("Nota legal?", mrNo, tmConfirmacao);
    t.digitar("3X1");
    const int cup = t.cupom();
    QFile(t.impressora).remove();
    t.fiscal();
    t.tecla(Qt::Key_F4, Qt::ControlModifier);
    t.op.verifyDone();
    EXPECT_EQ(t.valor("select cupsta, cupcancfiscalcod > 0 from cupom where cupcod=:0", cup)[0].toString(), "CANCELADO");
    EXPECT_EQ(t.form.estadoGravado(), "LIVRE");
    EXPECT_EQ(t.form.tela().MemoPainel, "CAIXA LIVRE");
    const QString slip = t.impresso().join('\n');
    EXPECT_TRUE(slip.contains("* COMPROVANTE DE CANCELAMENTO")) << slip.toStdString();
    EXPECT_TRUE(slip.contains("Controle: " + QString::number(cup))) << slip.toStdString();
    EXPECT_TRUE(slip.contains("Valor: R$ 14,01")) << slip.toStdString();
}

TEST(Cenario, TeclasConformeOEstado)
{
    Terminal t;
    t.iniciar();
    t.op.expectMessage("Nota legal?", mrNo, tmConfirmacao);
    t.digitar("1");
    // F1, Esc and F12 do nothing during a sale; F5 on an empty receipt neither
    t.tecla(Qt::Key_F1);
    t.tecla(Qt::Key_Escape);
    t.tecla(Qt::Key_F12);
    EXPECT_EQ(t.form.estadoGravado(), "VENDA");
    EXPECT_TRUE(t.form.tela().CBOp);
    // Ctrl+F7 with item discounts allowed leads to the item discount
    t.op.expectForm<TFormDescItem>("TFormDescItem", [](TFormDescItem& f) { f.FormKeyDown(Qt::Key_Escape); })
        .expectMessage("Tem certeza que deseja desistir da operação?", mrYes, tmConfirmacao);
    t.tecla(Qt::Key_F7, Qt::ControlModifier);
    t.sql.exec("update pdv set pdvambientedesc='C'");
    t.ctx.AmbienteDesc = "C";
    t.op.expectMessage("Sistema configurado para desconto somente no total da venda!", mrOk, tmInformacao);
    t.tecla(Qt::Key_F7, Qt::ControlModifier);
    t.ctx.UsaDesc = "N";
    t.tecla(Qt::Key_F7, Qt::ControlModifier);
    // F8 opens the document manager and gives the open receipt back;
    // F10 goes to the card terminal, whose client library this program
    // folder does not have
    t.op.expectForm<TFormNFCe>("TFormNFCe", [](TFormNFCe& f) {
        EXPECT_EQ(f.bbAcaoCaption, "&Enviar");
        f.fechar(mrCancel);
    }).expectMessage("ACBrTEFD não inicializado.", mrOk, tmAdvertencia);
    t.tecla(Qt::Key_F8);
    EXPECT_EQ(t.form.estadoGravado(), "VENDA");
    t.tecla(Qt::Key_F10);
    t.op.verifyDone();

    // item 99 and a second cancellation of the same item change nothing
    t.fiscal();
    t.op.expectInput("CANCELAR_ITEM", {InputAttempt::type("99")});
    t.tecla(Qt::Key_F4);
    t.fiscal();
    t.op.expectInput("CANCELAR_ITEM", {InputAttempt::type("1")});
    t.tecla(Qt::Key_F4);
    t.fiscal();
    t.op.expectInput("CANCELAR_ITEM", {InputAttempt::type("1")});
    t.tecla(Qt::Key_F4);
    t.op.verifyDone();
    EXPECT_EQ(t.valor("select count(*) from item where itemcanchorario is not null").toInt(), 1);
    EXPECT_EQ(t.valor("select cuptotal from cupom").toDecimal(), Decimal());
    // with nothing left to pay F5 does nothing
    t.tecla(Qt::Key_F5);
    EXPECT_EQ(t.form.estadoGravado(), "VENDA");
}

TEST(Cenario, F1NaGavetaConformeOUsoDaGaveta)
{
    for (const bool gaveta : {true, false}) {
        Terminal t;
        t.sql.exec(QString("update pdv set pdvusagaveta='%1'").arg(gaveta ? "S" : "N"));
        t.iniciar();
        t.form.AtualizarMeuEstado(EstadoVenda::Gaveta);
        t.form.tela().MemoPainel = "TROCO: 1,00";
        t.tecla(Qt::Key_F1);
        EXPECT_EQ(t.form.estadoGravado(), gaveta ? "LIVRE" : "GAVETA") << gaveta;
        EXPECT_EQ(t.form.tela().MemoPainel, gaveta ? "CAIXA LIVRE" : "TROCO: 1,00") << gaveta;
        t.op.verifyDone();
    }
}
