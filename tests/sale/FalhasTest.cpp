// What the sale screen leaves in the database when a write is refused or the
// program stopped half-way: lines and totals in step, no number drawn twice
// or lost.
#include <gtest/gtest.h>

#include "Terminal.h"
#include "payment/TFormPagamento.h"

namespace {
// A refusal of the server on one table, while the test needs it.
void recusar(Connection& c, const QString& tabela, const QString& quando)
{
    c.exec("create or replace function recusa_teste() returns trigger language plpgsql as "
           "$$ begin if " + quando + " then raise exception 'gravacao recusada'; end if; return new; end $$");
    c.exec("create trigger recusa_teste before update on " + tabela +
           " for each row execute function recusa_teste()");
}
void aceitar(Connection& c, const QString& tabela) { c.exec("drop trigger recusa_teste on " + tabela); }

// Sells `linhas` on a non-fiscal receipt.
void vender(Terminal& t, const QStringList& linhas)
{
    if (t.form.tela().CBOp) t.tecla(Qt::Key_F12);
    t.op.expectMessage("Nota legal?", mrNo, tmConfirmacao);
    for (const QString& l : linhas) t.digitar(l);
}

Decimal totalDasLinhas(Terminal& t, int cupcod)
{
    return t.valor("select coalesce(sum(round(itemvltotal, 2)), 0) from item where itemcupcod=:0 "
                   "and itemcanchorario is null",
                   cupcod)
        .toDecimal();
}
}  // namespace

// The cancelled line takes off exactly what it added (a weight times a
// price has more decimals than the total keeps), and the line and the total
// are written together or not at all.
TEST(Falhas, CancelarItemTiraOQueSomou)
{
    Terminal t;
    t.iniciar();
    vender(t, {"1", "0,333X1001"});
    const int cup = t.cupom();
    ASSERT_GT(cup, 0);

    recusar(t.sql, "cupom", "true");
    t.fiscal();
    t.op.expectInput("CANCELAR_ITEM", {InputAttempt::type("2")});
    t.op.expectMessage("gravacao recusada", mrOk);
    t.tecla(Qt::Key_F4);
    t.op.verifyDone();
    EXPECT_EQ(t.valor("select count(*) from item where itemcupcod=:0 and itemcanchorario is not null", cup).toInt(), 0);
    EXPECT_EQ(t.valor("select cuptotal from cupom where cupcod=:0", cup).toDecimal(), totalDasLinhas(t, cup));

    aceitar(t.sql, "cupom");
    t.fiscal();
    t.op.expectInput("CANCELAR_ITEM", {InputAttempt::type("2")});
    t.tecla(Qt::Key_F4);
    t.op.verifyDone();
    EXPECT_EQ(t.valor("select count(*) from item where itemcupcod=:0 and itemcanchorario is not null", cup).toInt(), 1);
    EXPECT_EQ(t.valor("select cuptotal from cupom where cupcod=:0", cup).toDecimal(), totalDasLinhas(t, cup));
    EXPECT_EQ(t.form.tela().EditTotal, FormatFloat("#,##0.00", totalDasLinhas(t, cup)));
}

// The number is drawn in the closing's transaction: a refused closing
// leaves the counter as it was, and the next closing takes that number.
TEST(Falhas, FechamentoRecusadoNaoGastaNumero)
{
    Terminal t;
    t.iniciar();
    vender(t, {"1"});
    const int cup = t.cupom();
    const int antes = t.valor("select pdvseqdoc from pdv").toInt();
    recusar(t.sql, "cupom", "new.cupsta = 'FECHADO'");
    t.op.expectForm<TFormPagamento>("TFormPagamento", [](TFormPagamento& f) {
        f.FormKeyDown(Qt::Key_F1, Qt::NoModifier);
        EXPECT_TRUE(f.fechado());
    });
    EXPECT_THROW(t.form.FormKeyDown(Qt::Key_F5, Qt::NoModifier), DbError);
    t.op.verifyDone();
    EXPECT_EQ(t.valor("select pdvseqdoc from pdv").toInt(), antes);
    EXPECT_EQ(t.valor("select cupsta from cupom where cupcod=:0", cup).toString(), "ABERTO");

    aceitar(t.sql, "cupom");
    // paid already: the screen only shows it
    t.op.expectForm<TFormPagamento>("TFormPagamento", [](TFormPagamento& f) {
        EXPECT_EQ(f.EditRestante, "0,00");
        f.FormKeyDown(Qt::Key_Escape, Qt::NoModifier);
        EXPECT_TRUE(f.fechado());
    });
    t.tecla(Qt::Key_F5);
    t.op.verifyDone();
    EXPECT_EQ(t.valor("select cupsta || ':' || cupnum from cupom where cupcod=:0", cup).toString(),
              "FECHADO:" + QString::number(antes + 1));
}

// Stopped after the closing committed and before the free state: the next
// start finishes the receipt without a payment screen and without drawing
// another number.
TEST(Falhas, RetomadaNaoFechaDeNovo)
{
    int cup = 0, numero = 0;
    {
        Terminal t;
        t.iniciar();
        vender(t, {"1"});
        cup = t.cupom();
        t.op.expectForm<TFormPagamento>("TFormPagamento", [](TFormPagamento& f) {
            f.FormKeyDown(Qt::Key_F1, Qt::NoModifier);
        });
        t.tecla(Qt::Key_F5);
        numero = t.valor("select cupnum from cupom where cupcod=:0", cup).toInt();
        ASSERT_GT(numero, 0);
        // as a stop between the closing and the free state leaves it
        t.sql.exec("update estado set estdes='PAGAMENTO'");
        t.form.DM.FDQueryEstado->refresh();
        t.form.MeuColocarCaixaLivre();
        t.op.verifyDone();
        EXPECT_EQ(t.form.estadoGravado(), "LIVRE");
        EXPECT_EQ(t.valor("select cupnum from cupom where cupcod=:0", cup).toInt(), numero);
        EXPECT_EQ(t.valor("select pdvseqdoc from pdv").toInt(), numero);
    }
}

// While the terminal waits on a document or a peer, the keys, the activation
// sequence and the contingency resend do nothing, and the status bar says
// what it waits for.
TEST(Falhas, EsperandoNadaEntraDeNovo)
{
    Terminal t;
    t.iniciar();
    const QString status = t.form.tela().statusBar;
    {
        const PortaVenda::Ocupado o(t.form, "SEFAZ");
        EXPECT_EQ(t.form.tela().statusBar, "Aguardando: SEFAZ");
        t.form.tela().EditMens = "1";
        EXPECT_TRUE(t.form.FormKeyDown(Qt::Key_Return, Qt::NoModifier));
        EXPECT_TRUE(t.form.FormKeyDown(Qt::Key_F1, Qt::ControlModifier));
        EXPECT_EQ(t.form.estadoGravado(), "LIVRE");
        EXPECT_EQ(t.valor("select count(*) from cupom").toInt(), 0);
        t.form.tela().MemoPainel = "CAIXA LIVRE";
        t.form.MeuAtivar();
        EXPECT_EQ(t.form.tela().MemoPainel, "CAIXA LIVRE");
        t.form.ctx.cont = "S";
        t.form.TimerContigenciaTimer();
        EXPECT_EQ(t.form.tela().EditMens, "1");
    }
    EXPECT_EQ(t.form.tela().statusBar, status);
    t.op.verifyDone();
}

// The cancelled receipt and the free state are written together: a refusal
// leaves the receipt open and in progress; a slip that does not print after
// the cancellation never brings the cancelled receipt back as the sale.
TEST(Falhas, CancelarCupomGravaOEstadoJunto)
{
    Terminal t;
    t.iniciar();
    vender(t, {"1", "2"});
    const int cup = t.cupom();
    recusar(t.sql, "estado", "new.estdes = 'LIVRE'");
    t.fiscal();
    t.op.expectMessage("gravacao recusada", mrOk);
    t.tecla(Qt::Key_F4, Qt::ControlModifier);
    t.op.verifyDone();
    EXPECT_EQ(t.valor("select cupsta from cupom where cupcod=:0", cup).toString(), "ABERTO");
    EXPECT_EQ(t.form.estadoGravado(), "VENDA");
    EXPECT_EQ(t.cupom(), cup);
    aceitar(t.sql, "estado");

    // the slip's printer is gone: the receipt is cancelled and the screen free
    t.sql.exec("update pdv set pdvimpressoranfce='" + t.dir.filePath("nao-existe/impressora.prn") + "'");
    t.form.DM.ACBrPosPrinter1.Desativar();
    t.fiscal();
    t.op.expectMessage("", mrOk);
    t.tecla(Qt::Key_F4, Qt::ControlModifier);
    t.op.verifyDone();
    EXPECT_EQ(t.valor("select cupsta from cupom where cupcod=:0", cup).toString(), "CANCELADO");
    EXPECT_EQ(t.form.estadoGravado(), "LIVRE");
    EXPECT_EQ(t.form.tela().MemoPainel, "CAIXA LIVRE");
}
