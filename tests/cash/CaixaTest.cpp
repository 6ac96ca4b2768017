// The cash session: opening, supply, withdrawal with its limit, the balance,
// the vouchers with the drawer, the end-of-sale change and the management
// menu's keys, on the demo database with the printer writing to a file.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "Terminal.h"
#include "cash/TFormAbrirCX.h"
#include "cash/TFormMenuGeral.h"
#include "cash/TFormSangria.h"
#include "cash/TFormSuprimento.h"
#include "util/Formatos.h"

namespace {

using Campo = TFormOperacaoCaixa::Campo;

// Fixture for the cash tests: each test starts logged in, with fiscal code 3, and the terminal row
// pointing at the printer file. The vouchers are later checked against that code as "Usuario: 3",
// and the movements as mvfiscalcod 3.
class Caixa : public ::testing::Test, public PdvTeste {
protected:
    // Offset into the printer file, handed by address to LerImpressora through impresso(). Several
    // tests call impresso() once before the step under test only to skip output that came before
    // it.
    qsizetype lidos = 0;   // printer bytes already looked at

    // The printer column must be set before the first voucher is printed, since the vouchers take
    // the port from the terminal row, not from the fixture.
    void SetUp() override
    {
        // the vouchers find the printer's port in the terminal row
        sql.exec("update pdv set pdvimpressoranfce='" + impressora + "'");
        entrar();
        // Code 3 is what every later check of mvfiscalcod, abertinifiscalcod and the "Usuario: 3 -
        // operador" voucher line expects.
        ctx.CodigoFiscalLogado = 3;
    }

    // Only the exact value 'S' turns the drawer on: UsaGavetaEUsaTEF shows that null and a
    // lowercase 's' both read as off.
    void gaveta(bool usa) { sql.exec(QString("update pdv set pdvusagaveta='%1'").arg(usa ? "S" : "N")); }

    // Code of the session the opening dataset currently holds, so a test can check that the row
    // written is the one the form considers current.
    int abertcod() { return dm.FDQueryAbertura->field("abertcod").toInt(); }

    // A session opened straight in the database with its float, as the
    // current one.
    int sessao(const char* fundo)
    {
        // The session row comes first, then its ABERTURA movement carrying the float. Reopening
        // FDQueryAbertura makes the form treat this session as current; without it, balances and
        // limits would read the previous session.
        const int cod = AbrirSessao(sql);
        movimento(cod, "ABERTURA", fundo);
        dm.FDQueryAbertura->open();
        return cod;
    }
    // A null findes is stored as a null Value, as for an opening. With cancelado set, the movement
    // exists but must be left out of balances, as SaldoContaSoMovimentosValidosDaSessao checks
    // with its cancelled 999 supply.
    void movimento(int sessao, const char* tipo, const char* v, const char* findes = nullptr, bool cancelado = false)
    {
        InserirMovimento(sql, {.sessao = sessao, .tipo = tipo, .valor = D(v),
                               .findes = findes ? Value(findes) : Value(), .cancelado = cancelado});
    }
    // A closed receipt of the session paid with one tender; the payment's
    // movement is the database's own. Returns cupcod.
    int venda(int sessao, const char* total, const char* pago, const char* findes = "DINHEIRO",
              bool pagamentoCancelado = false, int itens = 0)
    {
        // Any tender but "CHEQUE" is written as cash: fincod 1, type DH, index 01. A cheque gets
        // fincod 2, CH and 02.
        const bool cheque = QString(findes) == "CHEQUE";
        const int cup = InserirCupom(sql, {.total = D(total), .pago = D(pago), .sessao = sessao});
        // Change is paid minus total, floored at zero: venda(s, "30", "50") records troco 20, and
        // a sale paid exactly records 0. The payment's value is the total, not the amount handed
        // over.
        const Decimal troco = D(pago) - D(total);
        const int pag = InserirPagamento(sql, {.cupom = cup, .valor = D(total), .pago = D(pago),
                                               .troco = troco > Decimal() ? troco : Decimal(), .fincod = cheque ? 2 : 1,
                                               .findes = findes, .fintipo = cheque ? "CH" : "DH",
                                               .finindice = cheque ? "02" : "01"});
        // Stamping the cancel time and fiscal code on the payment row after it is inserted makes
        // it a cancelled payment, which the balance and the bleed limit must ignore.
        if (pagamentoCancelado)
            ExecutaQuery(sql, "update pag set pagcanchorario=now(), pagcancfiscalcod=3 where pagcod=:0", pag);
        // Items are numbered from 1. The default of zero leaves the receipt without items.
        for (int i = 0; i < itens; ++i) InserirItem(sql, {.cupom = cup, .seq = i + 1});
        return cup;
    }

    // What was printed since the last look.
    QStringList impresso() { return LerImpressora(impressora, &lidos); }
    // Counts lines that contain the piece, not occurrences: a line holding it twice counts once.
    static int contar(const QStringList& linhas, const QString& trecho)
    {
        int n = 0;
        for (const QString& l : linhas) n += l.contains(trecho);
        return n;
    }
    // The two copies of a voucher and the drawer pulse after them.
    void conferirComprovante(const QStringList& linhas, const QString& acao, const QString& valorLinha)
    {
        // On any failure below, the whole printout is shown.
        SCOPED_TRACE(linhas.join('\n').toStdString());
        // Exactly two cuts: each copy of the voucher ends with one.
        ASSERT_EQ(contar(linhas, "[CORTE]"), 2);
        // The first copy runs up to and including the first line with the cut marker; the second
        // copy is everything after it.
        const int corte1 = int(linhas.indexOf(QRegularExpression(".*\\[CORTE\\].*")));
        QStringList via1 = linhas.mid(0, corte1 + 1), via2 = linhas.mid(corte1 + 1);
        // The drawer pulse must be the very last line, after the second cut. Removing it leaves
        // two copies that can be compared line by line.
        ASSERT_TRUE(via2.last().contains("[GAVETA]"));
        via2.removeLast();
        // Neither copy may pulse the drawer anywhere else.
        EXPECT_EQ(contar(via1, "[GAVETA]"), 0);
        EXPECT_EQ(contar(via2, "[GAVETA]"), 0);
        // the two copies differ at most in the minute printed
        for (QStringList* v : {&via1, &via2})
            for (QString& l : *v) l.replace(QRegularExpression("Data: \\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d"), "Data:");
        // With the dd/mm/yyyy hh:mm stamp blanked, the copies must match exactly, so a copy
        // printed across a minute boundary still passes.
        EXPECT_EQ(via1, via2);
        EXPECT_EQ(contar(via1, "* COMPROVANTE " + acao), 1);
        EXPECT_EQ(contar(via1, "PDV: 001"), 1);
        EXPECT_EQ(contar(via1, "Usuario: 3 - operador"), 1);
        EXPECT_EQ(contar(via1, valorLinha), 1);
        EXPECT_EQ(contar(via1, "Data:"), 1);
        // At least three dashed rulers separate the voucher's sections.
        EXPECT_GE(contar(via1, "-----"), 3);
    }
    // The tape expected on screen for a non-fiscal movement: a 45-dash ruler, two heading lines,
    // the caller's movement line and the ruler again.
    QStringList nota(const QString& linha4) const
    {
        const QString traco(45, '-');
        return {traco, "NÃO É UM DOCUMENTO FISCAL", "COMPROVANTE NÃO-FISCAL", linha4, traco};
    }
};

// Opening a session through the menu: F1 on page 0 closes the menu with mrOk and leads to the
// opening dialog. What that dialog writes is checked below.
TEST_F(Caixa, AberturaPeloMenuGravaSessaoMovimentoComprovantesEGaveta)
{
    EXPECT_FALSE(form.MeuCaixaEstaAberto());
    op.expectForm<TFormMenuGeral>("TFormMenuGeral",
                                  [](TFormMenuGeral& m) {
                                      EXPECT_EQ(m.PageControl1, 0);
                                      EXPECT_TRUE(m.FormKeyDown(Qt::Key_F1));
                                      // F1 is reported as handled, and it closes the menu with
                                      // mrOk.
                                      EXPECT_EQ(m.ModalResult, mrOk);
                                  })
        .expectForm<TFormAbrirCX>("TFormAbrirCX", [this](TFormAbrirCX& f) {
            EXPECT_EQ(f.Caption, "Abrir Caixa");
            EXPECT_EQ(f.Banner, "ABRIR CAIXA");
            // The value is typed with a decimal comma and stored as 150. The observation "troco
            // inicial" is stored uppercased as "TROCO INICIAL".
            f.EditValor = "150,00";
            f.EditObs = "troco inicial";
            f.Ok();
            EXPECT_EQ(f.ModalResult, mrOk);
            // The tape line shows the value with a comma and two decimals, followed by the
            // movement type.
            EXPECT_EQ(fita(), nota("ABERTURA:  150,00    ABERTURA"));
        });
    form.MeuAbrirMenu();
    op.verifyDone();

    EXPECT_TRUE(form.MeuCaixaEstaAberto());
    EXPECT_EQ(form.tela().MemoPainel, "CAIXA LIVRE");   // the free state ran after the menu
    Result a = sql.exec("select * from abertura");
    ASSERT_EQ(a.rows(), 1);
    // The row written is the one the opening dataset now holds as current.
    EXPECT_EQ(a.value(0, "abertcod").toInt(), abertcod());
    EXPECT_EQ(a.value(0, "abertpdvcod").toInt(), 1);
    EXPECT_EQ(a.value(0, "abertpdvnum").toString(), "001");
    EXPECT_EQ(a.value(0, "abertinifiscalcod").toInt(), 3);
    EXPECT_EQ(a.value(0, "abertoperadcod").toInt(), 1);
    EXPECT_FALSE(a.value(0, "abertinihorario").isNull());
    EXPECT_TRUE(a.value(0, "abertfimhorario").isNull());
    Result mv = sql.exec("select * from mv");
    ASSERT_EQ(mv.rows(), 1);
    EXPECT_EQ(mv.value(0, "mvtipo").toString(), "ABERTURA");
    EXPECT_EQ(mv.value(0, "mvvalor").toDecimal(), D("150"));
    EXPECT_EQ(mv.value(0, "mvabertcod").toInt(), abertcod());
    EXPECT_EQ(mv.value(0, "mvpdvcod").toInt(), 1);
    EXPECT_EQ(mv.value(0, "mvpdvnum").toString(), "001");
    EXPECT_EQ(mv.value(0, "mvoperadcod").toInt(), 1);
    EXPECT_EQ(mv.value(0, "mvfiscalcod").toInt(), 3);
    EXPECT_EQ(mv.value(0, "mvobs").toString(), "TROCO INICIAL");
    // The opening movement carries no tender, although its voucher line says DINHEIRO.
    EXPECT_TRUE(mv.value(0, "mvfincod").isNull());
    EXPECT_TRUE(mv.value(0, "mvfindes").isNull());
    EXPECT_FALSE(mv.value(0, "mvcadhorario").isNull());
    // The voucher is titled ABRIR CAIXA, and the fixture's drawer is on, so a pulse follows the
    // second copy.
    conferirComprovante(impresso(), "ABRIR CAIXA", "Valor: R$ 150,00 - DINHEIRO");

    // a second opening is refused by the menu
    op.expectForm<TFormMenuGeral>("TFormMenuGeral",
                                  [](TFormMenuGeral& m) {
                                      m.FormKeyDown(Qt::Key_F1);
                                      EXPECT_FALSE(m.fechado());
                                      m.FormKeyDown(Qt::Key_Escape);
                                  })
        .expectMessage("Caixa já está aberto.", mrOk, tmInformacao);
    form.MeuAbrirMenu();
    op.verifyDone();
    // The refused second attempt added no session.
    EXPECT_EQ(valor("select count(*) from abertura").toInt(), 1);
}

// An empty value asks for confirmation. Answering No keeps the dialog open, moves focus back to
// Valor even from Obs, and writes and shows nothing.
TEST_F(Caixa, AberturaSemValorPedeConfirmacaoENaoImprimeNemAbreGaveta)
{
    TFormAbrirCX f(form.caixa());
    op.expectMessage("Tem certeza que deseja abrir caixa sem suprimento?", mrNo, tmConfirmacao)
        .expectMessage("Tem certeza que deseja abrir caixa sem suprimento?", mrYes, tmConfirmacao);
    f.EditValor = "";
    f.foco = Campo::Obs;
    f.Ok();
    EXPECT_FALSE(f.fechado());
    EXPECT_EQ(f.foco, Campo::Valor);
    EXPECT_EQ(valor("select count(*) from abertura").toInt(), 0);
    EXPECT_TRUE(fita().isEmpty());

    // "0,00" counts as no supply too: the second confirmation is answered Yes, and the session
    // opens with a zero ABERTURA movement.
    f.EditValor = "0,00";
    f.Ok();
    op.verifyDone();
    EXPECT_EQ(f.ModalResult, mrOk);
    EXPECT_TRUE(form.MeuCaixaEstaAberto());
    EXPECT_EQ(valor("select mvvalor from mv where mvtipo='ABERTURA'").toDecimal(), Decimal());
    EXPECT_EQ(fita(), nota("ABERTURA:  0,00    ABERTURA"));
    // With a zero float, no voucher and no pulse are printed, although MeuUsaGaveta is true in
    // this fixture.
    EXPECT_TRUE(impresso().isEmpty());   // drawer configured, but nothing to put in it
}

// Without a drawer, "80,5" is read as 80.5, nothing is printed, and the panel goes straight to
// CAIXA LIVRE.
TEST_F(Caixa, AberturaSemGavetaLiberaOCaixa)
{
    gaveta(false);
    TFormAbrirCX f(form.caixa());
    f.EditValor = "80,5";
    f.Ok();
    op.verifyDone();
    EXPECT_EQ(f.ModalResult, mrOk);
    EXPECT_EQ(form.tela().MemoPainel, "CAIXA LIVRE");
    EXPECT_EQ(valor("select mvvalor from mv where mvtipo='ABERTURA'").toDecimal(), D("80.5"));
    EXPECT_TRUE(impresso().isEmpty());
}

// The session and its float go in together: a refused opening movement
// leaves no session open without its money, and the dialog can try again.
TEST_F(Caixa, AberturaComMovimentoRecusadoNaoAbreSessaoERestauraAFita)
{
    gaveta(false);
    op.expectForm<TFormMenuGeral>("TFormMenuGeral",
                                  [](TFormMenuGeral& m) {
                                      m.FormKeyDown(Qt::Key_F1);
                                      EXPECT_TRUE(m.fechado());
                                  })
        .expectForm<TFormAbrirCX>("TFormAbrirCX",
                                  [this](TFormAbrirCX& f) {
                                      // A line put on the tape before Ok lets the test check that
                                      // the refused attempt restores the tape to exactly that
                                      // line.
                                      form.addBobina("linha anterior");
                                      // 10000000000 has eleven integer digits. numeric(14,4)
                                      // leaves room for only ten, so the database refuses the
                                      // movement, and the warning expected with empty text at the
                                      // end of the script is shown.
                                      f.EditValor = "10000000000";   // beyond numeric(14,4)
                                      f.Ok();
                                      // nothing was written: the dialog stays for another try
                                      EXPECT_FALSE(f.fechado());
                                      EXPECT_EQ(fita(), QStringList{"linha anterior"});
                                      EXPECT_EQ(valor("select count(*) from abertura").toInt(), 0);
                                      f.EditValor = "100,00";
                                      f.Ok();
                                      EXPECT_EQ(f.ModalResult, mrOk);
                                  })
        .expectMessage("", mrOk, tmAdvertencia);
    form.MeuAbrirMenu();
    op.verifyDone();
    EXPECT_EQ(valor("select count(*) from abertura").toInt(), 1);
    // One movement only: the refused attempt left no ABERTURA row behind, and the retry in the
    // same dialog wrote 100.
    EXPECT_EQ(valor("select string_agg(mvtipo || ' ' || mvvalor::numeric(14,2), ',') from mv").toString(),
              "ABERTURA 100.00");
    EXPECT_EQ(form.tela().MemoPainel, "CAIXA LIVRE");
}

TEST_F(Caixa, SuprimentoConfereCamposGravaMovimentoEImprime)
{
    const int sessaoAtual = sessao("100");
    op.expectForm<TFormMenuGeral>("TFormMenuGeral",
                                  [](TFormMenuGeral& m) {
                                      // Page 2 is chosen to show that F2 opens the supply on a
                                      // page other than the first.
                                      m.PageControl1 = 2;   // keys act on every page
                                      m.FormKeyDown(Qt::Key_F2);
                                      EXPECT_EQ(m.ModalResult, mrOk);
                                  })
        .expectForm<TFormSuprimento>("TFormSuprimento",
                                     [this](TFormSuprimento& f) {
                                         EXPECT_EQ(f.Banner, "SUPRIMENTO");
                                         // Supply offers cash only, with nothing preselected.
                                         EXPECT_EQ(f.CBFinItens, QStringList{"DINHEIRO"});
                                         EXPECT_EQ(f.CBFin, -1);
                                         // Ok with no value gives "Informe o Valor." and moves
                                         // focus back to Valor, even from Obs.
                                         f.foco = Campo::Obs;
                                         f.Ok();
                                         EXPECT_EQ(f.foco, Campo::Valor);
                                         f.EditValor = "50,25";
                                         f.Ok();
                                         // With a value but no tender, Ok gives "Informe a
                                         // Finalizadora." and focuses the tender list.
                                         EXPECT_EQ(f.foco, Campo::Fin);
                                         EXPECT_FALSE(f.fechado());
                                         f.CBFin = 0;
                                         f.EditObs = "moedas";
                                         f.Ok();
                                         EXPECT_EQ(f.ModalResult, mrOk);
                                         EXPECT_EQ(fita(), nota("SUPRIMENTO  50,25    DINHEIRO"));
                                     })
        .expectMessage("Informe o Valor.", mrOk, tmInformacao)
        .expectMessage("Informe a Finalizadora.", mrOk, tmInformacao);
    form.MeuAbrirMenu();
    op.verifyDone();

    Result mv = sql.exec("select * from mv where mvtipo='SUPRIMENTO'");
    ASSERT_EQ(mv.rows(), 1);
    EXPECT_EQ(mv.value(0, "mvvalor").toDecimal(), D("50.25"));
    EXPECT_EQ(mv.value(0, "mvabertcod").toInt(), sessaoAtual);
    // The tender fields copy the cash row: code 1, type DH, index 01.
    EXPECT_EQ(mv.value(0, "mvfincod").toInt(), 1);
    EXPECT_EQ(mv.value(0, "mvfindes").toString(), "DINHEIRO");
    EXPECT_EQ(mv.value(0, "mvfintipo").toString(), "DH");
    EXPECT_EQ(mv.value(0, "mvfinindice").toString(), "01");
    EXPECT_EQ(mv.value(0, "mvobs").toString(), "MOEDAS");
    EXPECT_EQ(mv.value(0, "mvfiscalcod").toInt(), 3);
    conferirComprovante(impresso(), "SUPRIMENTO", "Valor: R$ 50,25 - DINHEIRO");
}

// The overflowing supply is refused: the tape and the mv table stay as they were, nothing is
// printed, and the same dialog then writes a normal supply.
TEST_F(Caixa, SuprimentoRecusadoPeloBancoNadaGravaEDeixaAFitaComoEstava)
{
    sessao("100");
    form.addBobina("linha anterior");
    TFormSuprimento f(form.caixa());
    op.expectMessage("", mrOk, tmAdvertencia);
    f.EditValor = "10000000000";
    f.CBFin = 0;
    f.Ok();
    op.verifyDone();
    EXPECT_FALSE(f.fechado());
    EXPECT_EQ(fita(), QStringList{"linha anterior"});
    EXPECT_EQ(valor("select count(*) from mv where mvtipo='SUPRIMENTO'").toInt(), 0);
    EXPECT_TRUE(impresso().isEmpty());

    // the dataset took the row back: the next supply is written normally
    f.EditValor = "10,00";
    f.Ok();
    EXPECT_EQ(f.ModalResult, mrOk);
    EXPECT_EQ(valor("select count(*) from mv where mvtipo='SUPRIMENTO'").toInt(), 1);
}

// A printer port in a folder that does not exist makes printing fail after the movement is
// written. The supply row and its tape line stay, the warning shows, and the dialog is not closed.
TEST_F(Caixa, ErroDaImpressoraDepoisDoMovimentoDeixaODialogoAberto)
{
    sessao("100");
    sql.exec("update pdv set pdvimpressoranfce='" + dir.filePath("sem-pasta/impressora.prn") + "'");
    TFormSuprimento f(form.caixa());
    op.expectMessage("", mrOk, tmAdvertencia);
    f.EditValor = "20,00";
    f.CBFin = 0;
    f.Ok();
    op.verifyDone();
    EXPECT_FALSE(f.fechado());
    EXPECT_EQ(valor("select count(*) from mv where mvtipo='SUPRIMENTO'").toInt(), 1);
    EXPECT_EQ(fita(), nota("SUPRIMENTO  20,00    DINHEIRO"));   // the movement is there
}

// The figures trace as follows: float 100; supply 50, with the cancelled 999 left out; bleed 10;
// cash sales 30 (the sale of 30 paid with 50 counts 30, while the cancelled 25 and the cheque 40
// are left out); total 100+50-10+30 = 170; and 30-10 = 20, the same sales-minus-bleeds figure the
// bleed dialog offers for withdrawal. The older session's 500 and 70 are not counted.
TEST_F(Caixa, SaldoContaSoMovimentosValidosDaSessao)
{
    const int antiga = sessao("500");
    venda(antiga, "70", "70");
    const int s = sessao("100");
    movimento(s, "SUPRIMENTO", "50", "DINHEIRO");
    movimento(s, "SUPRIMENTO", "999", "DINHEIRO", true);
    movimento(s, "SANGRIA", "10", "DINHEIRO");
    venda(s, "30", "50");                            // change handed back does not stay
    venda(s, "25", "25", "DINHEIRO", true);          // payment cancelled
    venda(s, "40", "40", "CHEQUE");                  // not cash
    // Every sale got a VENDA movement, including the cancelled-payment one and the cheque one, so
    // the filtering happens in the balance, not when rows are inserted.
    EXPECT_EQ(valor("select count(*) from mv where mvtipo='VENDA' and mvabertcod=:0", s).toInt(), 3);

    const Variante v = form.MeuSaldoEmCaixa();
    ASSERT_EQ(v.size(), 6);
    const Decimal esperado[] = {D("100"), D("50"), D("10"), D("30"), D("170"), D("20")};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(v[i].toDecimal(), esperado[i]) << i;

    // a session without any movement reads zeros
    sql.exec("insert into abertura (abertpdvcod, abertpdvnum, abertinihorario) values (1, '001', clock_timestamp())");
    dm.FDQueryAbertura->open();
    const Variante zero = form.MeuSaldoEmCaixa();
    ASSERT_EQ(zero.size(), 6);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(zero[i].toDecimal(), Decimal()) << i;
}

// Each case opens a fresh session with float 100 and supply 50, so the fund panel always reads
// 150,00. Only cash sales minus earlier bleeds may be withdrawn: with no sales, even 0,01 is
// refused.
TEST_F(Caixa, LimitesDaSangria)
{
    struct Venda {
        const char* total;
        const char* findes;
        bool cancelada;
    };
    struct Caso {
        const char* nome;
        std::vector<Venda> vendas;
        const char* sangriaAnterior;   // nullptr: none
        const char* digitado;
        // Index into CBFinItens, which offers DINHEIRO and CHEQUE for a bleed.
        int fin;                       // 0 DINHEIRO, 1 CHEQUE
        bool aceita;
    };
    // Worked limits: sales 30 allow 30,00 but not 30,01; a cancelled 20 or a cheque 40 does not
    // raise that limit, even when withdrawing as cheque; an earlier bleed of 10 lowers it to
    // 20,00.
    const Caso casos[] = {
        {"sem vendas, um centavo", {}, nullptr, "0,01", 0, false},
        {"sem vendas, o fundo todo", {}, nullptr, "100,00", 0, false},
        {"exatamente o disponível", {{"30", "DINHEIRO", false}}, nullptr, "30,00", 0, true},
        {"um centavo a mais", {{"30", "DINHEIRO", false}}, nullptr, "30,01", 0, false},
        {"pagamento cancelado não conta", {{"30", "DINHEIRO", false}, {"20", "DINHEIRO", true}}, nullptr, "30,01", 0,
         false},
        {"cheque vendido não conta", {{"30", "DINHEIRO", false}, {"40", "CHEQUE", false}}, nullptr, "30,01", 1, false},
        {"sangria anterior desconta", {{"30", "DINHEIRO", false}}, "10", "20,00", 1, true},
        {"sangria anterior, um centavo a mais", {{"30", "DINHEIRO", false}}, "10", "20,01", 1, false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        const int s = sessao("100");
        movimento(s, "SUPRIMENTO", "50", "DINHEIRO");
        // Each sale is paid exactly, so no change is involved.
        for (const Venda& v : c.vendas) venda(s, v.total, v.total, v.findes, v.cancelada);
        if (c.sangriaAnterior) movimento(s, "SANGRIA", c.sangriaAnterior, "DINHEIRO");
        // Discards anything already in the printer file, so only this case's voucher is read
        // later.
        impresso();

        // Each case has a script of its own, verified at the end of the case, so a missing or
        // extra message is reported under the case's trace.
        ScriptedOperator roteiro;
        ScopedOperatorPort p(roteiro);
        TFormSangria f(form.caixa());
        // The tender list and the panels are filled when the dialog is shown.
        f.FormShow();
        EXPECT_EQ(f.CBFinItens, (QStringList{"DINHEIRO", "CHEQUE"}));
        ASSERT_EQ(f.paineis.size(), 5);
        EXPECT_EQ(f.paineis[0].rotulo, "Fundo de caixa:");
        // 150,00 is the float of 100 plus the supply of 50.
        EXPECT_EQ(f.paineis[0].valor, "150,00");
        EXPECT_EQ(f.paineis[4].rotulo, "Total disponível p/ saque:");
        if (!c.aceita)
            roteiro.expectMessage("Valor da sangria maior que o valor disponível.", mrOk, tmInformacao);
        f.EditValor = c.digitado;
        f.CBFin = c.fin;
        f.Ok();
        roteiro.verifyDone();
        // The latest bleed of this session. In a refused case with an earlier bleed, this is that
        // earlier one, so value and tender are compared only when the bleed is accepted.
        const Variante gravada =
            EncontraValor(sql, "select mvvalor, mvfindes from mv where mvtipo='SANGRIA' and mvabertcod=:0 "
                               "order by mvcod desc limit 1", s);
        const QString kind = c.fin ? "CHEQUE" : "DINHEIRO";
        if (c.aceita) {
            EXPECT_EQ(f.ModalResult, mrOk);
            // The typed text parsed as a number: "20,00" gives 20.
            EXPECT_EQ(gravada[0].toDecimal(), *LerNumero(c.digitado));
            EXPECT_EQ(gravada[1].toString(), kind);
            EXPECT_EQ(fita(), nota("SANGRIA  " + QString(c.digitado) + "    " + kind));
            conferirComprovante(impresso(), "SANGRIA", "Valor: R$ " + QString(c.digitado) + " - " + kind);
        } else {
            EXPECT_FALSE(f.fechado());
            EXPECT_EQ(f.foco, Campo::Valor);
            // A refused bleed leaves the count at the earlier bleed, or at zero.
            EXPECT_EQ(valor("select count(*) from mv where mvtipo='SANGRIA' and mvabertcod=:0", s).toInt(),
                      c.sangriaAnterior ? 1 : 0);
            EXPECT_TRUE(impresso().isEmpty());
        }
    }
}

// Panels for float 100 plus supply 50, a cash sale of 1234.5 and a bleed of 5: total 150+1234,50-5
// = 1.379,50 and withdrawable 1234,50-5 = 1.229,50, with dots for thousands.
TEST_F(Caixa, SangriaMostraOSaldoEConfereOsCampos)
{
    const int s = sessao("100");
    movimento(s, "SUPRIMENTO", "50", "DINHEIRO");
    movimento(s, "SANGRIA", "5", "DINHEIRO");
    venda(s, "1234.5", "1234.5");
    TFormSangria f(form.caixa());
    f.FormShow();
    QStringList paineis;
    for (const auto& p : f.paineis) paineis << p.rotulo + " " + p.valor;
    EXPECT_EQ(paineis, (QStringList{"Fundo de caixa: 150,00", "Venda em espécie: 1.234,50",
                                    "Sangrias realizadas: 5,00", "Total disponível em caixa: 1.379,50",
                                    "Total disponível p/ saque: 1.229,50"}));

    // The messages follow the presses below: an empty value, the unreadable "12a", a value with no
    // tender, then Escape answered No and Escape answered Yes.
    op.expectMessage("Informe o Valor.", mrOk, tmInformacao)
        .expectMessage("is not a valid floating point value", mrOk, tmAdvertencia)
        .expectMessage("Informe a Finalizadora.", mrOk, tmInformacao)
        .expectMessage("Tem certeza que deseja desistir da operação?", mrNo, tmConfirmacao)
        .expectMessage("Tem certeza que deseja desistir da operação?", mrYes, tmConfirmacao);
    f.Ok();
    EXPECT_EQ(f.foco, Campo::Valor);
    f.EditValor = "12a";
    f.Ok();
    f.EditValor = "10,00";
    f.Ok();
    EXPECT_EQ(f.foco, Campo::Fin);
    f.Escape();
    EXPECT_FALSE(f.fechado());
    f.Escape();
    op.verifyDone();
    // Cancelled: only the bleed inserted directly before the dialog exists, and the tape is
    // untouched.
    EXPECT_EQ(f.ModalResult, mrCancel);
    EXPECT_EQ(valor("select count(*) from mv where mvtipo='SANGRIA'").toInt(), 1);
    EXPECT_TRUE(fita().isEmpty());
}

// With no session open, F2 and F3 on pages 0 and 3 give the four "not open" messages. F4 still
// pulses the drawer, F5 reports no movement, F6 is not handled, and Escape is handled and cancels.
TEST_F(Caixa, TeclasDoMenuComCaixaFechado)
{
    op.expectForm<TFormMenuGeral>("TFormMenuGeral",
                                  [](TFormMenuGeral& m) {
                                      for (int pagina : {0, 3}) {
                                          m.PageControl1 = pagina;
                                          m.FormKeyDown(Qt::Key_F2);
                                          m.FormKeyDown(Qt::Key_F3);
                                      }
                                      m.FormKeyDown(Qt::Key_F4);
                                      m.FormKeyDown(Qt::Key_F5);
                                      EXPECT_FALSE(m.FormKeyDown(Qt::Key_F6));
                                      EXPECT_FALSE(m.fechado());
                                      EXPECT_TRUE(m.FormKeyDown(Qt::Key_Escape));
                                      EXPECT_EQ(m.ModalResult, mrCancel);
                                  })
        .expectMessage("Caixa não está aberto!", mrOk, tmInformacao)
        .expectMessage("Caixa não está aberto!", mrOk, tmInformacao)
        .expectMessage("Caixa não está aberto!", mrOk, tmInformacao)
        .expectMessage("Caixa não está aberto!", mrOk, tmInformacao)
        .expectMessage("Caixa não possui movimento!", mrOk, tmInformacao);
    form.MeuAbrirMenu();
    op.verifyDone();
    // F4 with a drawer: the voucher of the drawer, with nothing in it
    conferirComprovante(impresso(), "ABRIR GAVETA", "Valor: R$ 0,00 - DINHEIRO");
    EXPECT_EQ(form.tela().MemoPainel, "CAIXA FECHADO");
    EXPECT_EQ(form.tela().EditMens, "CTRL+F1 P/ ABRIR CAIXA");
}

// With the drawer off, F4 prints nothing at all.
TEST_F(Caixa, GavetaDoMenuSemGavetaNaoFazNada)
{
    gaveta(false);
    op.expectForm<TFormMenuGeral>("TFormMenuGeral", [](TFormMenuGeral& m) {
        m.FormKeyDown(Qt::Key_F4);
        m.FormKeyDown(Qt::Key_Escape);
    });
    form.MeuAbrirMenu();
    op.verifyDone();
    EXPECT_TRUE(impresso().isEmpty());
}

// The panel is set to something else first, so the check shows that CAIXA LIVRE is written again
// even though the menu threw and the exception reached the caller.
TEST_F(Caixa, MenuDevolveOCaixaLivreTambemDepoisDeUmErro)
{
    sessao("10");
    form.setPainel("qualquer");
    op.expectForm<TFormMenuGeral>("TFormMenuGeral", [](TFormMenuGeral&) { throw std::runtime_error("falha"); });
    EXPECT_THROW(form.MeuAbrirMenu(), std::runtime_error);
    op.verifyDone();
    EXPECT_EQ(form.tela().MemoPainel, "CAIXA LIVRE");
}

// The change is paid minus total: 50-42.5 shows 7,50, and 2000-1234.56 shows 765,44. The recorded
// state is GAVETA when the drawer is used, LIVRE otherwise.
TEST_F(Caixa, TrocoNoFimDaVenda)
{
    struct Caso {
        bool usaGaveta;
        const char* total;
        const char* pago;
        const char* troco;
        const char* estado;
    };
    const Caso casos[] = {
        {true, "42.5", "50", "7,50", "GAVETA"},
        {false, "42.5", "42.5", "0,00", "LIVRE"},
        {false, "1234.56", "2000", "765,44", "LIVRE"},
    };
    const int s = sessao("0");
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.total + std::string(" / ") + c.pago);
        gaveta(c.usaGaveta);
        // An earlier receipt with five items, so VOLUME must count only the receipt being closed.
        venda(s, "1", "1", "DINHEIRO", false, 5);   // an earlier receipt
        const int cup = venda(s, c.total, c.pago, "DINHEIRO", false, 3);
        // A cancelled item added to the receipt; VOLUME still reads 3, so cancelled items are not
        // counted.
        ExecutaQuery(sql, "insert into item (itemlojacod, itempdvcod, itemcupcod, itemcanchorario) "
                          "values (1, 1, :0, now())", cup);
        dm.AbrirCupom(cup);
        // Total, quantity and tape are filled first, so the checks below show that closing the
        // sale clears them.
        form.tela().lbTotalVisivel = true;
        form.tela().EditTotal = form.tela().EditQtde = "9";
        form.addBobina("ITEM");
        impresso();

        form.MeuAbrirGaveta();

        EXPECT_EQ(form.tela().MemoPainel, QString("TROCO: ") + c.troco);
        EXPECT_FALSE(form.tela().lbTotalVisivel);
        EXPECT_TRUE(form.tela().EditTotal.isEmpty());
        EXPECT_TRUE(form.tela().EditQtde.isEmpty());
        const QStringList esperado{"VOLUME: 3", "TOTAL: " + FormatarValor(D(c.total)),
                                   "PAGO: " + FormatarValor(D(c.pago)), QString("TROCO: ") + c.troco, ""};
        EXPECT_EQ(fita(), esperado);
        // Every tape line is bold and size 34; only the change line is red.
        for (const LinhaBobina& l : form.tela().MemoBobina) {
            EXPECT_TRUE(l.negrito);
            EXPECT_EQ(l.tamanho, 34);
            EXPECT_EQ(l.cor, l.texto.startsWith("TROCO") ? "red" : "");
        }
        EXPECT_EQ(form.tela().EditMens, "F1 p/ próximo cliente");
        EXPECT_TRUE(form.tela().EditMensSomenteLeitura);
        // Both datasets of the receipt are closed after the change is shown.
        EXPECT_FALSE(dm.FDQueryCup->active());
        EXPECT_FALSE(dm.FDQueryItem->active());
        EXPECT_EQ(form.estadoGravado(), c.estado);
        EXPECT_EQ(valor("select estdes from estado").toString(), c.estado);
        const QStringList impressas = impresso();
        // With the drawer on, the only output is a bare pulse, with no voucher.
        if (c.usaGaveta) EXPECT_EQ(impressas, QStringList{"[GAVETA]"});
        else EXPECT_TRUE(impressas.isEmpty());
    }
}

// The fixture's row has the drawer on and TEF off. A null drawer flag reads false, a lowercase 's'
// reads false, and a terminal code with no row reads TEF off.
TEST_F(Caixa, UsaGavetaEUsaTEF)
{
    EXPECT_TRUE(form.MeuUsaGaveta());
    EXPECT_FALSE(form.MeuUsaTEF());
    sql.exec("update pdv set pdvusagaveta=null, pdvusatef='S'");
    EXPECT_FALSE(form.MeuUsaGaveta());
    EXPECT_TRUE(form.MeuUsaTEF());
    sql.exec("update pdv set pdvusagaveta='s'");   // compared exactly
    EXPECT_FALSE(form.MeuUsaGaveta());
    ctx.CodigoPDVLogado = 2;   // another terminal's row does not exist here
    EXPECT_FALSE(form.MeuUsaTEF());
}

// Only the most recent session counts: an older open session behind a newer closed one is not
// open, and a newer open session is.
TEST_F(Caixa, SessaoAbertaEhSoAMaisRecente)
{
    EXPECT_FALSE(form.MeuCaixaEstaAberto());
    sql.exec("insert into abertura (abertinihorario, abertfimhorario) values (now() - interval '2 days', "
             "now() - interval '1 day')");
    EXPECT_FALSE(form.MeuCaixaEstaAberto());
    sql.exec("insert into abertura (abertinihorario) values (now() - interval '3 days')");   // older, open
    EXPECT_FALSE(form.MeuCaixaEstaAberto());
    sql.exec("insert into abertura (abertinihorario) values (now())");
    EXPECT_TRUE(form.MeuCaixaEstaAberto());
}

// ---------------------------------------------------------------- management menu: other entries

TEST_F(Caixa, ProcessarTributacaoAcertaItensDeCuponsNaoAutorizados)
{
    // product 1/1 is taxed by row 3: NCM 10063021, CFOP 5102, CST 00, CSOSN 102
    const int s = sessao("0");
    // Receipts whose situation is empty, NAO ENVIADO or CONTINGENCIA are the ones to reprocess;
    // the authorized receipt must keep its items as they are.
    QList<int> naoEnviados;
    for (const char* situacao : {"", "NAO ENVIADO", "CONTINGENCIA"}) {
        const int cup = venda(s, "10.00", "10.00", "DINHEIRO", false, 1);
        ExecutaQuery(sql, "update cupom set cupsefazsituacao = :0 where cupcod = :1", {situacao, cup});
        naoEnviados << cup;
    }
    const int autorizado = venda(s, "10.00", "10.00", "DINHEIRO", false, 1);
    ExecutaQuery(sql, "update cupom set cupsefazsituacao = 'AUTORIZADO' where cupcod = :0", autorizado);
    // Every item is first given stale tax values, so any rewrite shows in the comparison.
    sql.exec("update item set itemprocod = 1, itemproembcod = 1, itemncm = 'velho', itemtribcfopcod = 1, "
             "itemtribcsosncod = 1, itemtribcst = '99'");
    // The tax fields of a receipt's items, joined into one comparable string per item.
    const auto tributacao = [&](int cup) {
        return valor("select string_agg(itemncm || '|' || itemtribcfopcod || '|' || itemtribcsosncod || '|' || "
                     "itemtribcst, ',') from item where itemcupcod = :0",
                     cup)
            .toString();
    };

    struct Caso {
        bool marcado, exibirSQL;
        QStringList memo;
        QString depois;   // the unsent receipts' items afterwards
    };
    // Unchecked, only the heading is shown and nothing changes. Checked with the SQL shown, the
    // SQL message appears, "ok (0)" is reported and nothing changes. Checked alone, "ok (1)" is
    // reported and the unsent items take row 3's values.
    for (const Caso& c : {Caso{false, false, {"* PROCESSAMENTO *"}, "velho|1|1|99"},
                          Caso{true, true, {"* PROCESSAMENTO *", "- Tributação...", " ok (0)"}, "velho|1|1|99"},
                          Caso{true, false, {"* PROCESSAMENTO *", "- Tributação...", " ok (1)"},
                               "10063021|5102|102|00"}}) {
        // A fresh menu for each case, so the Tributação entry starts unchecked.
        TFormMenuGeral m(form.caixa());
        m.FormShow();
        ASSERT_EQ(m.CheckListBoxAdm, QStringList{"Tributação"});
        EXPECT_FALSE(m.CheckListBoxAdmMarcado[0]);
        m.CheckListBoxAdmMarcado[0] = c.marcado;
        m.CBExibirSQLAdm = c.exibirSQL;
        int avisos = 0;
        // Counts the notifications raised while processing; the checked case must raise at least
        // one.
        m.observer = [&] { ++avisos; };
        if (c.exibirSQL)
            op.expectMessage("SUM(1) OVER (ORDER BY 1) as numreg,\n\tprocod, \n", mrOk, tmInformacao);
        m.comando([&] { m.BitBtn3Click(); });
        op.verifyDone();
        EXPECT_EQ(m.MemoProcessar, c.memo);
        for (int cup : naoEnviados) EXPECT_EQ(tributacao(cup), c.depois) << c.marcado << c.exibirSQL;
        // The authorized receipt is never rewritten, in any case.
        EXPECT_EQ(tributacao(autorizado), "velho|1|1|99");
        if (c.marcado && !c.exibirSQL) {
            EXPECT_EQ(m.Gauge1.MaxValue, 1);
            EXPECT_EQ(m.Gauge1.Progress, 1);
            EXPECT_GT(avisos, 0);
        }
    }
}

// Certificate and key-set texts add "Certificado não encontrado." before the raw text. "argument
// out of range", in either case, adds a settings hint. Timeouts ("TIME OUT", "time out", "Tempo
// esgotado") become only the service-down text, and when both kinds appear, the two hints come
// without the raw text. Anything else is shown as it came.
TEST(MenuGeral, MensagensDoStatusComErro)
{
    const QString sefaz = "Servidor da Sefaz inativo ou inoperante, aguarde alguns segundos e tente novamente. \r\n"
                          "Acesse site da sefaz para acompanhar status de operação e tente novamente. \r\n"
                          "https://www.nfe.fazenda.gov.br/portal/disponibilidade.aspx)";
    struct Caso {
        QString erro;
        QStringList mensagens;
    };
    const QList<Caso> casos{
        {"O CONJUNTO DE CHAVES NÃO ESTÁ DEFINIDO", {"Certificado não encontrado.", "O CONJUNTO DE CHAVES NÃO ESTÁ DEFINIDO"}},
        {"Certificado série 123 não encontrado", {"Certificado não encontrado.", "Certificado série 123 não encontrado"}},
        {"argument out of range", {"Verifique as configurações de certificado.", "argument out of range"}},
        {"Falha: TIME OUT na conexão", {sefaz}},
        {"Tempo esgotado (20000 ms) no serviço", {sefaz}},
        {"Argument out of range; time out", {"Verifique as configurações de certificado.", sefaz}},
        {"Rejeição: qualquer", {"Rejeição: qualquer"}},
    };
    for (const Caso& c : casos) EXPECT_EQ(TFormMenuGeral::MensagensErroStatus(c.erro), c.mensagens) << c.erro.toStdString();
}

// With no certificate loaded, the service status shows the two certificate messages, and the menu
// stays open.
TEST_F(Caixa, StatusDoServicoSemCertificado)
{
    // the component refuses before any request: no certificate loaded
    TFormMenuGeral m(form.caixa());
    op.expectMessage("Certificado não encontrado.", mrOk, tmInformacao);
    op.expectMessage("conjunto de chaves", mrOk, tmInformacao);
    m.comando([&] { m.bbServicoClick(); });
    op.verifyDone();
    EXPECT_FALSE(m.fechado());
}

// The injected launcher records the program, arguments and environment, and starts a copy of sleep
// named in uppercase in a subfolder, so a real process exists. The second click finds it running
// and starts nothing.
TEST_F(Caixa, CadastroPDVIniciaUmaVezSoESemDiferencaDeCaixa)
{
    // a real process whose name differs from the sub-program's only in case
    ASSERT_TRUE(QDir(dir.path()).mkpath("outro"));
    const QString copia = dir.filePath("outro/OSTREVANE");
    ASSERT_TRUE(QFile::copy("/bin/sleep", copia));
    QProcess processo;
    QStringList iniciados;
    TFormMenuGeral m(form.caixa());
    QStringList argumentos;
    QString senhaNoAmbiente;
    ctx.password = "s3nha de teste";
    m.iniciarPrograma = [&](const QString& programa, const QStringList& args, const QProcessEnvironment& amb) {
        iniciados << programa;
        argumentos = args;
        senhaNoAmbiente = amb.value("PGPASSWORD");
        processo.start(copia, {"60"});
        // The launcher succeeds only if the process really started.
        return processo.waitForStarted();
    };
    // Before anything is launched, no process of that name exists.
    EXPECT_FALSE(TFormMenuGeral::ProcessExists("Ostrevane.exe"));
    m.comando([&] { m.bbCadastroClick(); });
    m.comando([&] { m.bbCadastroClick(); });
    // Launched once, by its path under dir, although the menu was clicked twice.
    EXPECT_EQ(iniciados, QStringList{dir.path() + "/Ostrevane"});
    // the connection as set up, the password only in the child's environment
    const Contexto& c = form.caixa().ctx;
    ASSERT_FALSE(c.password.isEmpty());
    // The first four arguments are the connection's server, port, user and database. The password
    // never appears among them and reaches the child only as PGPASSWORD.
    EXPECT_EQ(argumentos.mid(0, 4), (QStringList{c.server, c.port, c.user_name, c.database}));
    EXPECT_FALSE(argumentos.join(' ').contains(c.password));
    EXPECT_EQ(senhaNoAmbiente, c.password);
    // The lookup ignores case and a trailing ".exe", and also accepts the full path; a name that
    // merely starts the same way does not match.
    for (const QString& nome : QStringList{"Ostrevane.exe", "ostrevane", "OSTREVANE.EXE", copia})
        EXPECT_TRUE(TFormMenuGeral::ProcessExists(nome)) << nome.toStdString();
    EXPECT_FALSE(TFormMenuGeral::ProcessExists("Ostrevane2.exe"));
    // The process is killed and waited for, so it does not outlive the test.
    processo.kill();
    processo.waitForFinished();
    op.verifyDone();

    // the real launcher with no sub-program in the folder: nothing for the
    // operator, one line for the store
    TFormMenuGeral real(form.caixa());
    testing::internal::CaptureStderr();
    real.comando([&] { real.bbCadastroClick(); });
    const std::string erro = testing::internal::GetCapturedStderr();
    EXPECT_NE(erro.find("Ostrevane"), std::string::npos) << erro;
    op.verifyDone();
}

}  // namespace
