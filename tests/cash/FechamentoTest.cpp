// The closing screen, the blind closing, the menu's closing entry and the
// report viewer's command line, on the demo database.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QThread>

#include "Terminal.h"
#include "cash/RelatorioJasper.h"
#include "cash/TFormFechCX.h"
#include "cash/TFormFechCego.h"
#include "cash/TFormMenuGeral.h"
#include "util/Formatos.h"

namespace {

// One recorded launch of the report viewer.
struct Chamada {
    QString programa;
    QStringList argumentos;
};

class Fechamento : public ::testing::Test, public PdvTeste {
protected:
    // `lancados` collects each launch the stub sees; `lancadorFalha` makes the stub report the
    // launch as failed.
    QList<Chamada> lancados;
    bool lancadorFalha = false;

    void SetUp() override
    {
        // The cash printer, no closing while documents are unsent, and a limit of R$5,00 for
        // over/short, which the refused-settlement test quotes.
        sql.exec("update pdv set pdvimpressoranfce='" + impressora +
                 "', pdvpermitefecharcaixa='N', pdvvlmaxsobrafalta=5");
        entrar();
        // The fiscal that `conferirFechada` expects on the closing movement, the session end and
        // the history.
        ctx.CodigoFiscalLogado = 3;
        // The viewer is replaced by a recorder, so no java starts; only the argument test puts the
        // real launcher back.
        TRelatorioVisualizador::lancador = [this](const QString& p, const QStringList& a) {
            lancados.append({p, a});
            return !lancadorFalha;
        };
        // Sending the blind closing's differences does nothing unless a test sets it.
        form.caixa().ExportarFechamento = [](int) {};
        visualizador(true, true);
    }
    void TearDown() override
    {
        // The launcher is static, so it is reset here and cannot reach later tests; PATH is
        // restored too.
        TRelatorioVisualizador::lancador = nullptr;
        qputenv("PATH", pathAntes);
    }

    // The report viewer beside the program: its jar, and a "java" on the
    // PATH that writes the arguments it got to bin/argumentos, one a line.
    const QByteArray pathAntes = qgetenv("PATH");
    // Creates or removes the viewer jar and the fake java independently, so each of the viewer's
    // prerequisites can be tested missing.
    void visualizador(bool jar, bool java)
    {
        QDir(dir.path()).mkpath("jasperviewer");
        QDir(dir.path()).mkpath("bin");
        QFile j(dir.path() + "/jasperviewer/jasperviewer.jar");
        if (jar) ASSERT_TRUE(j.open(QIODevice::WriteOnly));
        else j.remove();
        QFile s(dir.path() + "/bin/java");
        if (java) {
            ASSERT_TRUE(s.open(QIODevice::WriteOnly));
            // Each argument goes on its own line into a temp file, which is then moved into place,
            // so a test polling for "argumentos" never reads a partly written file.
            s.write("#!/bin/sh\n"
                    "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"${0%/*}/argumentos.tmp\"\n"
                    "/bin/mv \"${0%/*}/argumentos.tmp\" \"${0%/*}/argumentos\"\n");
            s.close();
            // Executable by the owner only.
            s.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        } else {
            s.remove();
        }
        // only this folder: the machine's own java must not count
        qputenv("PATH", QFile::encodeName(dir.path() + "/bin"));
    }

    // A session started `dias` days ago (closed a day later when asked),
    // with its float as an opening movement.
    int sessao(const char* fundo, int dias = 0, bool fechada = false)
    {
        // Opens the session, writes its float as an opening cash movement, and reopens the session
        // query so the data module sees the new session.
        const int cod = AbrirSessao(sql, {.dias = dias, .fechada = fechada});
        movimento(cod, "ABERTURA", fundo);
        dm.FDQueryAbertura->open();
        return cod;
    }
    void movimento(int sessao, const char* tipo, const char* v)
    {
        // Every movement here is cash (code 1) by operator 1 under fiscal 3.
        InserirMovimento(sql, {.sessao = sessao, .tipo = tipo, .valor = D(v), .findes = "DINHEIRO",
                               .operador = 1, .fiscal = 3, .fincod = 1, .fintipo = "DH"});
    }
    // A payment of one charge option on a receipt of its own; a cancelled
    // one takes its movement along (the database's trigger).
    void pagamento(int sessao, const char* v, int fincod, const char* cobdes, bool cancelado = false)
    {
        // A new receipt numbered one above the highest so far. The payment copies the charge
        // option's description, type and index from its `fin` row.
        const int cup = InserirCupom(sql, {.total = D(v), .pago = D(v), .sessao = sessao,
                                           .numero = valor("select coalesce(max(cupnum),0)+1 from cupom")[0]});
        const Variante fin = valor("select findes, fintipo, finindice from fin where fincod = :0", fincod);
        const int pag = InserirPagamento(sql, {.cupom = cup, .valor = D(v), .pago = D(v), .troco = 0, .fincod = fincod,
                                               .findes = fin[0], .fintipo = fin[1], .finindice = fin[2],
                                               .cobdes = cobdes});
        // Cancelling a payment is stamping its cancellation time.
        if (cancelado) ExecutaQuery(sql, "update pag set pagcanchorario = now() where pagcod = :0", pag);
    }
    // A closed receipt paid with one tender (its movement is the database's).
    int venda(int sessao, const char* total, int fincod = 1, const char* situacao = nullptr, int opnf = 900)
    {
        // The operation defaults to 900. `situacao` null leaves the SEFAZ situation empty.
        const int cup = InserirCupom(sql, {.opnf = opnf, .total = D(total), .pago = D(total), .sessao = sessao,
                                           .numero = valor("select coalesce(max(cupnum),0)+1 from cupom")[0],
                                           .sefaz = situacao ? Value(situacao) : Value()});
        const Variante fin = valor("select findes, fintipo from fin where fincod = :0", fincod);
        // The index is the code padded to two digits (7 becomes "07"). Cash payments are charged
        // as "DINHEIRO"; others use the option's description.
        InserirPagamento(sql, {.cupom = cup, .opnf = opnf, .valor = D(total), .pago = D(total), .troco = 0,
                               .fincod = fincod, .findes = fin[0], .fintipo = fin[1],
                               .finindice = QString::number(fincod).rightJustified(2, '0'),
                               .cobdes = fincod == 1 ? Value("DINHEIRO") : fin[0]});
        return cup;
    }
    void item(int cup, int seq, const char* qt, const char* tab, const char* ven, bool cancelado = false)
    {
        // Line total is quantity times sale price: 2 × 8,00 = 16,00.
        InserirItem(sql, {.cupom = cup, .seq = seq, .qt = D(qt), .vltab = D(tab), .vlven = D(ven),
                          .vltotal = D(qt) * D(ven), .cancelado = cancelado});
    }

    // The non-fiscal voucher the closing prints: a 45-dash rule, two title lines, the given line
    // and a closing rule.
    static QStringList nota(const QString& linha4)
    {
        const QString traco(45, '-');
        return {traco, "NÃO É UM DOCUMENTO FISCAL", "COMPROVANTE NÃO-FISCAL", linha4, traco};
    }
    // The viewer command line expected for viewing a closing report of session `abert`.
    QStringList argsRelatorio(const QString& rel, int abert) const
    {
        return {"-jar", dir.path() + "/jasperviewer/jasperviewer.jar", "Velmora", dir.path() + "/relatorios/" + rel,
                "VIS", "N", "P_ABERT=" + QString::number(abert)};
    }
    // Checks the closing: exactly one closing movement in the whole table, carrying the balance;
    // the session ended by fiscal 3; every movement of the session settled by fiscal 3; and one
    // history row for PDV 001.
    void conferirFechada(int abert, const char* saldo)
    {
        Result m = sql.exec("select * from mv where mvtipo = 'FECHAMENTO'");
        ASSERT_EQ(m.rows(), 1);
        EXPECT_EQ(m.value(0, "mvvalor").toDecimal(), D(saldo));
        EXPECT_EQ(m.value(0, "mvabertcod").toInt(), abert);
        EXPECT_EQ(m.value(0, "mvobs").toString(), "REFERENTE AO FECHAMENTO DE CAIXA");
        EXPECT_EQ(m.value(0, "mvfiscalcod").toInt(), 3);
        EXPECT_EQ(m.value(0, "mvoperadcod").toInt(), 1);
        Result a = sql.exec("select abertfimhorario, abertfimfiscalcod from abertura where abertcod = " +
                            QString::number(abert));
        EXPECT_FALSE(a.value(0, "abertfimhorario").isNull());
        EXPECT_EQ(a.value(0, "abertfimfiscalcod").toInt(), 3);
        EXPECT_EQ(valor("select count(*) from mv where mvabertcod = :0 and (mvdtacerto is null or "
                        "mvacertofiscalcod is distinct from 3)", abert).toInt(), 0);
        EXPECT_EQ(valor("select count(*) from histfech where histfechabertcod = :0 and histfechfiscalcod = 3 "
                        "and histfechoperadcod = 1 and histfechabertpdvnum = '001'", abert).toInt(), 1);
    }
    // The sale screen asks for an operator once the closing logged the last one out.
    void esperarLogin()
    {
        // Queues the login form. It must find no operator logged in and then logs in operador2.
        op.expectForm<TFormAcesso>("TFormAcesso", [this](TFormAcesso& f) {
            EXPECT_EQ(ctx.CodigoOperadLogado, 0);
            f.Usuario = "operador2";
            f.Senha = "1234";
            f.Ok();
        });
    }
};

// Blind closing with cash counted: cancelling once (answered No) leaves the screen open; "abc"
// counts nothing; the first confirmation is declined, the second accepted. Only cash gets a row,
// expecting 165, and the closing balance also takes in the 40,00 PIX sale.
TEST_F(Fechamento, CegoComSoDinheiroGravaContadoEEsperadoEFechaSemRelatorio)
{
    ctx.UsaFechCego = true;
    const int ab = sessao("100,00");
    movimento(ab, "SUPRIMENTO", "20,00");
    movimento(ab, "SANGRIA", "30,00");
    venda(ab, "50,00");
    venda(ab, "25,00");
    venda(ab, "40,00", 7);   // PIX: counts in the balance, not in the cash expected
    int exportado = 0;
    form.caixa().ExportarFechamento = [&](int a) { exportado = a; };

    op.expectForm<TFormMenuGeral>("TFormMenuGeral", [](TFormMenuGeral& m) { m.FormKeyDown(Qt::Key_F5); })
        .expectForm<TFormFechCego>("TFormFechCego",
                                   [](TFormFechCego& f) {
                                       // The desist question is answered No, so the screen stays
                                       // open.
                                       f.bbCancelarClick();
                                       EXPECT_FALSE(f.fechado());
                                       f.Valores[0] = "150,00";
                                       f.Valores[1] = "abc";   // unreadable: nothing counted
                                       // The first "fechar Caixa?" is answered No, so nothing
                                       // closes yet.
                                       f.comando([&] { f.bbFecharClick(); });
                                       EXPECT_FALSE(f.fechado());
                                       f.comando([&] { f.bbFecharClick(); });
                                       EXPECT_EQ(f.ModalResult, mrOk);
                                       // A finished closing no longer asks before leaving.
                                       EXPECT_FALSE(f.perguntarAoSair);
                                   })
        .expectMessage("Tem certeza que deseja desistir da operação?", mrNo, tmConfirmacao)
        .expectMessage("Tem certeza que deseja fechar Caixa?", mrNo, tmConfirmacao)
        .expectMessage("Tem certeza que deseja fechar Caixa?", mrYes, tmConfirmacao);
    // Closing logs the operator out, so the sale screen asks for a login.
    esperarLogin();
    form.MeuAbrirMenu();
    op.verifyDone();

    Result f = sql.exec("select * from fech");
    ASSERT_EQ(f.rows(), 1);
    EXPECT_EQ(f.value(0, "fechabertcod").toInt(), ab);
    EXPECT_EQ(f.value(0, "fechfincod").toInt(), 1);
    EXPECT_EQ(f.value(0, "fechvlf").toDecimal(), D("150"));
    EXPECT_EQ(f.value(0, "fechvlorig").toDecimal(), D("165"));   // 75 cash + 100 + 20 - 30
    EXPECT_EQ(f.value(0, "fechfiscalcod").toInt(), 3);
    EXPECT_EQ(f.value(0, "fechoperadcod").toInt(), 1);
    EXPECT_EQ(f.value(0, "fechabertpdvnum").toString(), "001");
    conferirFechada(ab, "205");   // 100 + 20 + 115 - 30
    // The back office is sent the closed session's code.
    EXPECT_EQ(exportado, ab);
    // No report viewer is launched for this blind closing.
    EXPECT_TRUE(lancados.isEmpty());
    EXPECT_EQ(form.tela().MemoPainel, "CAIXA FECHADO");
}

// What the blind count expects per payment type: every charge option of the
// type, cancelled payments left out; cash holds the opening float, and each
// supply or withdrawal counts in the kind it was made in. The difference the
// back office gets is counted - expected.
TEST_F(Fechamento, CegoEsperaTodasAsCobrancasDoTipoEOFundoNaEspecie)
{
    ctx.UsaFechCego = true;
    struct Mov {
        const char* tipo;
        const char* valor;
        int fincod;   // 0: none, as the opening is written
        bool cancelado = false;
    };
    struct Pag {
        int fincod;
        const char* cobdes;
        const char* valor;
        bool cancelado = false;
    };
    struct Conferido {
        int fincod;
        const char* contado;
        const char* esperado;
        const char* diferenca;
    };
    struct Caso {
        const char* nome;
        QVector<Mov> movimentos;
        QVector<Pag> pagamentos;
        QVector<Conferido> conferidos;   // in screen order; nothing else is written
    };
    // Worked cases. First: 100 + 50 − 30 = 120 expected, counted 118, difference −2. Second: cash
    // 50 + 30 = 80 (cancelled withdrawal ignored); cheques 80 + 120 = 200 (cancelled 40 left out),
    // counted 190, difference −10. Third: cash 100 + 10 + 25 + 15 = 150; POS credit 100 + 60 =
    // 160; card credit 70 + 30 + 25 = 125, counted 130, difference +5; cheque 150 − 50 = 100; PIX
    // was not counted, so it gets no row.
    const Caso casos[] = {
        {"so o fundo, sem vendas",
         {{"ABERTURA", "100,00", 0}, {"SUPRIMENTO", "50,00", 1}, {"SANGRIA", "30,00", 1}},
         {},
         {{1, "118,00", "120", "-2"}}},
        {"cheques a vista e pre-datados",
         {{"ABERTURA", "50,00", 0}, {"SANGRIA", "20,00", 1, true}},
         {{2, "CHEQUE A VISTA", "80,00"}, {2, "CHEQUE PRE-DATADO", "120,00"}, {2, "CHEQUE A VISTA", "40,00", true},
          {1, "DINHEIRO", "30,00"}},
         {{1, "80,00", "80", "0"}, {2, "190,00", "200", "-10"}}},
        {"credito no POS e no cartao em varias cobrancas, sangria de cheque",
         {{"ABERTURA", "100,00", 0}, {"SUPRIMENTO", "10,00", 1}, {"SANGRIA", "50,00", 2}},
         {{1, "DINHEIRO", "25,00"}, {1, "DINHEIRO", "15,00"}, {2, "CHEQUE A VISTA", "150,00"},
          {4, "POS CRED", "100,00"}, {4, "POS CRED PARCELADO", "60,00"}, {6, "CARTAO CRED", "70,00"},
          {6, "CARTAO CRED PARCELADO", "30,00"}, {6, "CARTAO CRED 3X", "25,00"}, {7, "PIX", "9,00"}},
         {{1, "150,00", "150", "0"}, {4, "160,00", "160", "0"}, {6, "130,00", "125", "5"}, {2, "100,00", "100", "0"}}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        // The previous case's closing logged the operator out.
        ctx.CodigoOperadLogado = 1;
        // Each case opens a new session; the previous case's session is already closed.
        const int ab = AbrirSessao(sql);
        for (const Mov& m : c.movimentos) {
            const Variante fin = m.fincod ? valor("select findes, fintipo from fin where fincod = :0", m.fincod)
                                          : Variante({Value(), Value()});
            InserirMovimento(sql, {.sessao = ab, .tipo = m.tipo, .valor = D(m.valor), .findes = fin[0], .operador = 1,
                                   .fiscal = 3, .fincod = m.fincod ? Value(m.fincod) : Value(), .fintipo = fin[1],
                                   .cancelado = m.cancelado});
        }
        for (const Pag& p : c.pagamentos) pagamento(ab, p.valor, p.fincod, p.cobdes, p.cancelado);
        // The session query is reopened so the closing screen sees this case's session.
        dm.FDQueryAbertura->open();

        TFormFechCego f(form.caixa());
        for (const Conferido& x : c.conferidos) {
            const QString findes = valor("select findes from fin where fincod = :0", x.fincod).toString();
            // The counted amount goes to the screen position of that charge option's description
            // in `kFinalizadoras`.
            f.Valores[int(TFormFechCego::kFinalizadoras.indexOf(findes))] = x.contado;
        }
        op.expectMessage("Tem certeza que deseja fechar Caixa?", mrYes, tmConfirmacao);
        f.comando([&] { f.bbFecharClick(); });
        op.verifyDone();
        EXPECT_EQ(f.ModalResult, mrOk);

        Result r = sql.exec("select fechfincod, fechvlf, fechvlorig from fech where fechabertcod = " +
                            QString::number(ab) + " order by fechfincod");
        ASSERT_EQ(r.rows(), c.conferidos.size());
        // Sorted by code to match the query's `order by`, since the cases list rows in screen
        // order.
        QVector<Conferido> ordem = c.conferidos;
        std::sort(ordem.begin(), ordem.end(), [](const Conferido& a, const Conferido& b) { return a.fincod < b.fincod; });
        for (int i = 0; i < r.rows(); ++i) {
            SCOPED_TRACE(ordem[i].fincod);
            EXPECT_EQ(r.value(i, "fechfincod").toInt(), ordem[i].fincod);
            // compared as shown, so a failure reads as amounts
            const Decimal contado = r.value(i, "fechvlf").toDecimal(), esperado = r.value(i, "fechvlorig").toDecimal();
            EXPECT_EQ(FormatarValor(contado), FormatarValor(D(ordem[i].contado)));
            EXPECT_EQ(FormatarValor(esperado), FormatarValor(D(ordem[i].esperado)));
            EXPECT_EQ(FormatarValor(contado - esperado), FormatarValor(D(ordem[i].diferenca)));
        }
    }
}

// The back office failing to take the differences: the session is already
// closed, so the operator is told and the closing screen still ends.
TEST_F(Fechamento, CegoComRetaguardaForaAvisaEFechaMesmoAssim)
{
    // Sending the differences throws after the session is closed. The operator sees a warning with
    // that reason, and the screen and closing still finish.
    ctx.UsaFechCego = true;
    const int ab = sessao("100,00");
    form.caixa().ExportarFechamento = [](int) { throw Erro("A retaguarda não respondeu"); };
    op.expectForm<TFormMenuGeral>("TFormMenuGeral", [](TFormMenuGeral& m) { m.FormKeyDown(Qt::Key_F5); })
        .expectForm<TFormFechCego>("TFormFechCego",
                                   [](TFormFechCego& f) {
                                       f.Valores[0] = "90,00";
                                       f.comando([&] { f.bbFecharClick(); });
                                       EXPECT_EQ(f.ModalResult, mrOk);
                                   })
        .expectMessage("Tem certeza que deseja fechar Caixa?", mrYes, tmConfirmacao)
        .expectMessage("Caixa fechado, mas as diferenças não foram enviadas à retaguarda:\r\rA retaguarda não respondeu",
                       mrOk, tmAdvertencia);
    esperarLogin();
    form.MeuAbrirMenu();
    op.verifyDone();
    conferirFechada(ab, "100");
    EXPECT_EQ(form.tela().MemoPainel, "CAIXA FECHADO");
}

// Settlement refused. Unsent or rejected documents under operation 214 block it when closing with
// them is not allowed. Operation 900 in contingency blocks only through the over/short limit: 5,01
// exceeds 5,00. With closing allowed, a shortage of 10 still exceeds the limit. Each attempt is
// recorded, and the session stays open.
TEST_F(Fechamento, AcertoRecusadoDeixaSessaoAbertaEGravaSoATentativa)
{
    struct Caso {
        const char* situacao;
        int opnf;
        const char* permite;
        const char* sobra;
        const char* falta;
        const char* mensagem;
    };
    const char* docs = "Caixa não pode ser fechado pois existem DOCs não enviados para SEFAZ.";
    const char* limite = "Caixa não pode ser fechado pois os valores de Sobra/Falta ultrapassam R$5,00.";
    const Caso casos[] = {
        {"NAO ENVIADO", 214, "N", "0", "0", docs},
        {"REJEITADO", 214, "N", "0", "0", docs},
        {"CONTINGENCIA", 900, "N", "5,01", "0", limite},   // operation "G" never blocks
        {"NAO ENVIADO", 214, "S", "0", "10", limite},
    };
    // One session for all cases; each case cancels its own receipt at the end.
    const int ab = sessao("100,00");
    venda(ab, "10,00");
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.situacao);
        // History is cleared so each case counts only its own attempt.
        sql.exec("delete from histfech");
        ExecutaQuery(sql, "update pdv set pdvpermitefecharcaixa = :0", c.permite);
        ExecutaQuery(sql, "update abertura set abertvlsobra = :0, abertvlfalta = :1", {D(c.sobra), D(c.falta)});
        const int cup = venda(ab, "1,00", 1, c.situacao, c.opnf);
        TFormFechCX f(form.caixa());
        op.expectMessage("Tem certeza que deseja fechar Caixa?", mrYes, tmConfirmacao)
            .expectMessage(c.mensagem, mrOk, tmInformacao);
        f.FormShow();
        // F4 settles; `true` means the key was handled.
        EXPECT_TRUE(f.FormKeyDown(Qt::Key_F4));
        op.verifyDone();
        EXPECT_FALSE(f.fechado());
        // The refused attempt still leaves one history row with the over/short amounts it had.
        EXPECT_EQ(valor("select count(*) from histfech where histfechabertcod = :0 and histfechvlsobra = :1 and "
                        "histfechvlfalta = :2", {ab, D(c.sobra), D(c.falta)}).toInt(), 1);
        EXPECT_TRUE(form.MeuCaixaEstaAberto());
        EXPECT_EQ(valor("select count(*) from mv where mvtipo = 'FECHAMENTO' or mvdtacerto is not null").toInt(), 0);
        // The operator stays logged in after a refusal.
        EXPECT_EQ(ctx.CodigoOperadLogado, 1);
        ExecutaQuery(sql, "update cupom set cupsta = 'CANCELADO' where cupcod = :0", cup);
    }
}

// A write refused anywhere along the closing (the closing movement, the end
// of the session, settling the movements, a counted amount) leaves the
// session open with nothing settled and no counted rows, shows the refusal,
// and never says "Caixa fechado.".
TEST_F(Fechamento, EscritaRecusadaNaoFechaNadaNemDizFechado)
{
    struct Caso {
        bool cego;
        const char* gatilho;   // "before <event> on <table>" and when it refuses
        const char* quando;
    };
    const Caso casos[] = {
        {false, "insert on mv", "new.mvtipo = 'FECHAMENTO'"},
        {false, "update on abertura", "new.abertfimhorario is not null"},
        {false, "update on mv", "new.mvdtacerto is not null"},
        {true, "update on abertura", "new.abertfimhorario is not null"},
        {true, "update on mv", "new.mvdtacerto is not null"},
    };
    // Closing is allowed even with unsent documents, so only the trigger can refuse.
    sql.exec("update pdv set pdvpermitefecharcaixa = 'S'");
    const int ab = sessao("100,00");
    venda(ab, "10,00");
    for (const Caso& c : casos) {
        SCOPED_TRACE(std::string(c.gatilho) + (c.cego ? " (cego)" : ""));
        // A temporary-schema function that raises only when the case's condition matches the row
        // being written.
        sql.exec(QString("create or replace function pg_temp.recusa() returns trigger language plpgsql as "
                         "$$ begin if %1 then raise exception 'fechamento recusado'; end if; return new; end $$")
                     .arg(c.quando));
        sql.exec(QString("create trigger recusa before %1 for each row execute function pg_temp.recusa()")
                     .arg(c.gatilho));
        ctx.UsaFechCego = c.cego;
        ctx.CodigoOperadLogado = 1;
        if (c.cego) {
            TFormFechCego f(form.caixa());
            // 100 float plus the 10 sale: the cash the blind count expects.
            f.Valores[0] = "110,00";
            op.expectMessage("Tem certeza que deseja fechar Caixa?", mrYes, tmConfirmacao)
                .expectMessage("fechamento recusado", mrOk);
            f.comando([&] { f.bbFecharClick(); });
            EXPECT_FALSE(f.fechado());
        } else {
            TFormFechCX f(form.caixa());
            op.expectMessage("Tem certeza que deseja fechar Caixa?", mrYes, tmConfirmacao)
                .expectMessage("fechamento recusado", mrOk);
            f.FormShow();
            f.FormKeyDown(Qt::Key_F4);
            EXPECT_FALSE(f.fechado());
        }
        op.verifyDone();
        EXPECT_TRUE(form.MeuCaixaEstaAberto());
        EXPECT_EQ(valor("select count(*) from mv where mvtipo = 'FECHAMENTO' or mvdtacerto is not null").toInt(), 0);
        EXPECT_EQ(valor("select count(*) from fech").toInt(), 0);
        EXPECT_TRUE(dm.FDQueryAbertura->field("abertfimhorario").isNull());
        EXPECT_EQ(ctx.CodigoOperadLogado, 1);
        // `section(' ', 2)` takes the table from the event text, as "insert on mv" gives "mv".
        sql.exec(QString("drop trigger recusa on %1").arg(QString(c.gatilho).section(' ', 2)));
    }
}

// The screen lists sessions newest first: the open one started 3 days ago, and the closed one
// ended 3 days ago. Totals: sales 50 + 40 = 90, with cancelled receipt 12 left out; settlement 100
// + 20 + 90 − 30 = 180; cash 100 + 20 + 50 − 30 = 140. Discounts 2 × 2,00 + 3 × 0,50 = 5,50 over
// two items. Cancellations 12 + 6 = 18.
TEST_F(Fechamento, TelaListaSessoesMostraTotaisEAcertaASessaoAtual)
{
    const int antiga = sessao("10,00", 4, true);
    const int ab = sessao("100,00", 3);
    movimento(ab, "SUPRIMENTO", "20,00");
    movimento(ab, "SANGRIA", "30,00");
    const int c1 = venda(ab, "50,00");
    item(c1, 1, "2", "10,00", "8,00");        // 4,00 off
    item(c1, 2, "1", "5,00", "5,00");
    item(c1, 3, "1", "7,00", "6,00", true);   // cancelled: neither discount nor sale
    const int c2 = venda(ab, "40,00", 7);
    item(c2, 1, "3", "2,00", "1,50");         // 1,50 off
    const int c3 = venda(ab, "12,00");
    ExecutaQuery(sql, "update cupom set cupcanchorario = now(), cupsta = 'CANCELADO' where cupcod = :0", c3);
    const int num1 = valor("select cupnum from cupom where cupcod = :0", c1).toInt();
    const int num3 = valor("select cupnum from cupom where cupcod = :0", c3).toInt();
    QStringList fitaNoFechamento;
    auto quando = [&](const char* col, int cod) {
        return valor(QString("select %1 from abertura where abertcod = :0").arg(col), cod)
            .toDateTime()
            .toString("dd/MM/yyyy HH:mm:ss");
    };

    op.expectForm<TFormMenuGeral>("TFormMenuGeral",
                                  [](TFormMenuGeral& m) {
                                      m.FormKeyDown(Qt::Key_F5);
                                      EXPECT_EQ(m.ModalResult, mrOk);
                                  })
        .expectForm<TFormFechCX>("TFormFechCX", [&](TFormFechCX& f) {
            EXPECT_EQ(f.ListaAberturas,
                      QStringList({"ABERTO em " + quando("abertinihorario", ab) + " (3 dias) - Mov: " +
                                       QString::number(ab),
                                   "FECHADO em " + quando("abertfimhorario", antiga) + " (3 dias) - Mov: " +
                                       QString::number(antiga)}));
            EXPECT_EQ(f.ListaAberturasIndice, 0);
            EXPECT_EQ(f.AbertCod, ab);
            EXPECT_EQ(f.EditIniFiscal, "fiscal");
            EXPECT_EQ(f.EditOperador, "operador");
            EXPECT_TRUE(f.EditFimHorario.isEmpty());
            EXPECT_TRUE(f.bbAcertarVisivel && f.bbAbrirGavetaVisivel);
            QStringList totais, canc;
            for (const auto& p : f.PainelTotais) totais << p.rotulo + " " + p.valor;
            for (const auto& p : f.PainelCancelamentos) canc << p.rotulo + " " + p.valor;
            EXPECT_EQ(totais, QStringList({"Abertura (+): R$ 100,00", "Suprimento (+): R$ 20,00",
                                           "Venda (+): R$ 90,00", "Sangria (-): R$ 30,00",
                                           "Total acerto (=): R$ 180,00"}));
            EXPECT_EQ(f.GridFinalizadoras, QVector<QStringList>({{"DINHEIRO - DINHEIRO", "140,00"},
                                                                 {"PIX - PIX", "40,00"}}));
            EXPECT_EQ(canc, QStringList({"Cancelamento de cupons: 1 (R$ 12,00)", "Cancelamento de itens: 1 (R$ 6,00)",
                                         "Total de cancelamentos: 2 (R$ 18,00)"}));
            EXPECT_EQ(f.GridCancelamentos,
                      QVector<QStringList>({{"CUPOM", QString::number(num3), "12,00"},
                                            {"ITEM", "003-" + QString::number(num1), "6,00"}}));
            ASSERT_EQ(f.PainelDescontos.size(), 1);
            EXPECT_EQ(f.PainelDescontos[0].valor, "2 (R$ 5,50)");

            // The closed session shows its own figures and hides settle and drawer.
            f.selecionar(1);   // the closed one
            EXPECT_EQ(f.AbertCod, antiga);
            EXPECT_FALSE(f.bbAcertarVisivel || f.bbAbrirGavetaVisivel);
            EXPECT_EQ(f.EditFimFiscal, "fiscal");
            EXPECT_EQ(f.PainelTotais[0].valor, "R$ 10,00");
            // F2 launches the closed session's report. Escape asks to desist, is answered No, and
            // the screen stays.
            f.FormKeyDown(Qt::Key_F2);
            f.FormKeyDown(Qt::Key_Escape);
            EXPECT_FALSE(f.fechado());
            f.FormKeyDown(Qt::Key_F4);   // settles the current session all the same
            EXPECT_EQ(f.ModalResult, mrOk);
            // The voucher printed by the settlement, captured before the screen closes.
            fitaNoFechamento = fita();
        })
        .expectMessage("Tem certeza que deseja desistir da operação?", mrNo, tmConfirmacao)
        .expectMessage("Tem certeza que deseja fechar Caixa?", mrYes, tmConfirmacao)
        .expectMessage("Caixa fechado.", mrOk, tmInformacao);
    esperarLogin();
    form.MeuAbrirMenu();
    op.verifyDone();

    conferirFechada(ab, "180");
    EXPECT_EQ(fitaNoFechamento, nota("FECHAMENTO:  180,00    FECHAMENTO"));
    EXPECT_EQ(form.tela().MemoPainel, "CAIXA FECHADO");
    // Two launches: the F2 report for the older session, and the automatic one after settling the
    // current session.
    ASSERT_EQ(lancados.size(), 2);
    EXPECT_EQ(lancados[0].programa, "java");
    EXPECT_EQ(lancados[0].argumentos, argsRelatorio("pdv_dem_fech_operacao_80mm", antiga));
    EXPECT_EQ(lancados[1].argumentos, argsRelatorio("pdv_dem_fech_operacao_80mm", ab));
    // the older session was settled long ago: nothing of it changes
    EXPECT_EQ(valor("select count(*) from mv where mvabertcod = :0 and mvdtacerto is not null", antiga).toInt(), 0);
}

// A session with only a zero float: the menu refuses to close it and stays open, but the closing
// screen itself closes it "sem movimento". A second screen then finds no open session.
TEST_F(Fechamento, SemMovimentoMenuRecusaETelaFechaSemMovimento)
{
    const int ab = sessao("0,00");
    op.expectForm<TFormMenuGeral>("TFormMenuGeral",
                                  [](TFormMenuGeral& m) {
                                      m.FormKeyDown(Qt::Key_F5);
                                      EXPECT_FALSE(m.fechado());
                                      m.FormKeyDown(Qt::Key_Escape);
                                  })
        .expectMessage("Caixa não possui movimento!", mrOk, tmInformacao);
    form.MeuAbrirMenu();
    op.verifyDone();

    // the screen itself closes such a session, and then finds none open
    ctx.UsaFechCego = true;   // the blind closing's report
    // The viewer launch fails, so its warning, naming the java command, is shown.
    lancadorFalha = true;
    TFormFechCX f(form.caixa());
    f.FormShow();
    op.expectMessage("Tem certeza que deseja fechar Caixa?", mrYes, tmConfirmacao)
        .expectMessage("Caixa fechado sem movimento.", mrOk, tmInformacao)
        .expectMessage("java -jar", mrOk, tmAdvertencia)
        .expectMessage("Caixa não está aberto!", mrOk, tmInformacao);
    f.FormKeyDown(Qt::Key_F4);
    EXPECT_EQ(f.ModalResult, mrOk);
    TFormFechCX outra(form.caixa());
    outra.FormKeyDown(Qt::Key_F4);
    op.verifyDone();
    conferirFechada(ab, "0");
    EXPECT_EQ(ctx.CodigoOperadLogado, 0);
    EXPECT_EQ(fita(), nota("FECHAMENTO:  0,00    FECHAMENTO"));
    ASSERT_EQ(lancados.size(), 1);
    // This blind closing launches a different report from the screen in the earlier test.
    EXPECT_EQ(lancados[0].argumentos, argsRelatorio("pdv_dem_fech_80mm", ab));
}

// Without the viewer (no jar beside the program, or no java) F2 and the end
// of a settlement print the closing report on the receipt printer, with the
// figures the screen shows; with it, the viewer alone is started.
TEST_F(Fechamento, SemVisualizadorRelatorioSaiNaImpressora)
{
    // The same session figures as the listing test, except the cancelled item is the second line,
    // so the only discount is 2 × (10,00 − 8,00) = 4,00.
    const int ab = sessao("100,00");
    movimento(ab, "SUPRIMENTO", "20,00");
    movimento(ab, "SANGRIA", "30,00");
    const int c1 = venda(ab, "50,00");
    item(c1, 1, "2", "10,00", "8,00");        // 4,00 off
    item(c1, 2, "1", "7,00", "6,00", true);   // cancelled
    venda(ab, "40,00", 7);
    const int c3 = venda(ab, "12,00");
    ExecutaQuery(sql, "update cupom set cupcanchorario = now(), cupsta = 'CANCELADO' where cupcod = :0", c3);
    const QString n1 = valor("select cupnum from cupom where cupcod = :0", c1).toString();
    const QString n3 = valor("select cupnum from cupom where cupcod = :0", c3).toString();
    auto quando = [&](const char* col) {
        return valor(QString("select %1 from abertura where abertcod = :0").arg(col), ab)
            .toDateTime()
            .toString("dd/MM/yyyy HH:mm:ss");
    };
    // The expected report text. `fim` is "ABERTO" while the session is open, and the closing
    // supervisor stays blank until settlement.
    auto relatorio = [&](const QString& fim, const QString& fiscalFim) {
        return QStringList{"FECHAMENTO DE CAIXA",
                           "Movimento: " + QString::number(ab),
                           "PDV: 001",
                           "Abertura: " + quando("abertinihorario"),
                           "Supervisor abertura: fiscal",
                           "Operador: operador",
                           "Fechamento: " + fim,
                           fiscalFim.isEmpty() ? "Supervisor fechamento:" : "Supervisor fechamento: " + fiscalFim,
                           "MOVIMENTO",
                           "Abertura (+): R$ 100,00",
                           "Suprimento (+): R$ 20,00",
                           "Venda (+): R$ 90,00",
                           "Sangria (-): R$ 30,00",
                           "FINALIZADORAS",
                           "DINHEIRO - DINHEIRO R$ 140,00",
                           "PIX - PIX R$ 40,00",
                           "CANCELAMENTOS",
                           "CUPOM " + n3 + " R$ 12,00",
                           "ITEM 002-" + n1 + " R$ 6,00",
                           "Cancelamento de cupons: 1 (R$ 12,00)",
                           "Cancelamento de itens: 1 (R$ 6,00)",
                           "Total de cancelamentos: 2 (R$ 18,00)",
                           "DESCONTOS",
                           "CUPOM " + n1 + " R$ 4,00",
                           "Total de desconto: 1 (R$ 4,00)",
                           "Total acerto (=): R$ 180,00"};
    };
    // what came out since the last look, without the printer's markers,
    // rules, cuts and blank lines
    qsizetype lidos = 0;
    // Reads only what the printer got since the last call, since `lidos` keeps the position.
    // Layout markers are stripped, and rules, cuts and blank lines are dropped.
    auto impressoAgora = [&] {
        QStringList linhas;
        for (QString l : LerImpressora(impressora, &lidos)) {
            for (const char* m : {"[CE]", "[N]", "[/N]"}) l.remove(m);
            l = l.simplified();
            if (!l.isEmpty() && !l.startsWith("---") && l != "[CORTE]") linhas << l;
        }
        return linhas;
    };

    struct Caso {
        bool jar, java, viewer;
    };
    // No jar, or no java, sends F2 to the printer; with both, only the viewer starts.
    for (const Caso c : {Caso{false, true, false}, Caso{true, false, false}, Caso{true, true, true}}) {
        SCOPED_TRACE(QString("jar %1 java %2").arg(c.jar).arg(c.java).toStdString());
        lancados.clear();
        visualizador(c.jar, c.java);
        TFormFechCX f(form.caixa());
        f.FormShow();
        EXPECT_TRUE(f.FormKeyDown(Qt::Key_F2));
        op.verifyDone();
        EXPECT_EQ(lancados.size(), c.viewer ? 1 : 0);
        EXPECT_EQ(impressoAgora(), c.viewer ? QStringList() : relatorio("ABERTO", ""));
    }

    // the report after a settlement tells the end and who closed
    visualizador(false, false);
    lancados.clear();
    TFormFechCX f(form.caixa());
    f.FormShow();
    op.expectMessage("Tem certeza que deseja fechar Caixa?", mrYes, tmConfirmacao)
        .expectMessage("Caixa fechado.", mrOk, tmInformacao);
    f.FormKeyDown(Qt::Key_F4);
    op.verifyDone();
    EXPECT_EQ(f.ModalResult, mrOk);
    EXPECT_TRUE(lancados.isEmpty());
    EXPECT_EQ(impressoAgora(), relatorio(quando("abertfimhorario"), "fiscal"));
}

// A printer that fails after the session was closed loses the report, not
// the closing: the operator is told and logged out all the same.
TEST_F(Fechamento, ImpressoraForaDepoisDoAcertoAvisaEFechaMesmoAssim)
{
    const int ab = sessao("10,00");
    visualizador(false, false);
    // The printer route points into folders that do not exist, and the printer is deactivated.
    sql.exec("update pdv set pdvimpressoranfce = '" + dir.path() + "/sem/pasta/impressora'");
    dm.ACBrPosPrinter1.Desativar();
    TFormFechCX f(form.caixa());
    f.FormShow();
    op.expectMessage("Tem certeza que deseja fechar Caixa?", mrYes, tmConfirmacao)
        .expectMessage("Caixa fechado.", mrOk, tmInformacao)
        .expectMessage("Caixa fechado, mas o relatório não foi impresso:", mrOk, tmAdvertencia);
    f.FormKeyDown(Qt::Key_F4);
    op.verifyDone();
    EXPECT_EQ(f.ModalResult, mrOk);
    // The closing stands even though the report failed: the operator is logged out and the session
    // checks pass.
    EXPECT_EQ(ctx.CodigoOperadLogado, 0);
    conferirFechada(ab, "10");
}

// The viewer really started: a report name and a parameter value full of
// blanks, quotes and shell characters reach it as one argument each, and
// nothing of them runs.
TEST_F(Fechamento, VisualizadorRecebeCadaArgumentoInteiro)
{
    // The real launcher, so the fake java script actually runs.
    TRelatorioVisualizador::lancador = nullptr;
    const QString injetado = dir.path() + "/injetado";
    TRelatorioJasper r("fech 'a' \"b\" $(touch " + injetado + ");x");
    r.addParametro("P_OBS", "O'Brien \"x\" `touch " + injetado + "` & | ; $HOME *");
    r.addParametro("P_ABERT", 7);
    TRelatorioVisualizador v(dir.path());
    ASSERT_TRUE(v.instalado());
    v.executar(r, tsPDF);
    op.verifyDone();

    QFile saida(dir.path() + "/bin/argumentos");
    // Waits up to 200 × 25 ms, 5 seconds, for the script to move its output into place.
    for (int i = 0; i < 200 && !saida.exists(); ++i) QThread::msleep(25);
    ASSERT_TRUE(saida.open(QIODevice::ReadOnly));
    QStringList recebidos = QString::fromUtf8(saida.readAll()).split('\n');
    // The script ends each argument with a newline, so the split leaves one empty last element.
    ASSERT_EQ(recebidos.takeLast(), "");
    EXPECT_EQ(recebidos, QStringList({"-jar", dir.path() + "/jasperviewer/jasperviewer.jar", "Velmora",
                                      dir.path() + "/relatorios/fech 'a' \"b\" $(touch " + injetado + ");x", "PDF",
                                      "N", "P_OBS=O'Brien \"x\" `touch " + injetado + "` & | ; $HOME *",
                                      "P_ABERT=7"}));
    // None of the shell text ran: the file it would have touched is absent.
    EXPECT_FALSE(QFile::exists(injetado));
}

// Viewer command line by output format: a format token after the report path (none for the
// printer), "N", then each parameter as name=value. Dates are written as yyyy-MM-dd. The empty
// text parameter becomes "P_OBS=0" in the cases passed `true` and "P_OBS=" in the one passed
// `false`.
TEST(RelatorioJasper, LinhaDeComandoDoVisualizador)
{
    TRelatorioJasper r = TRelatorioJasper::Create("vendas");
    r.addParametro("P_DE", QDate(2026, 3, 7));
    r.addParametro("P_LOJA", 12);
    r.addParametro("P_OBS", "");
    TRelatorioVisualizador v("/opt/velmora");
    const QStringList base{"-jar", "/opt/velmora/jasperviewer/jasperviewer.jar", "Velmora",
                           "/opt/velmora/relatorios/vendas"};
    struct Caso {
        TFormatoSaida formato;
        bool valida;
        QStringList resto;
    };
    const Caso casos[] = {
        {tsVisualizacao, true, {"VIS", "N", "P_DE=2026-03-07", "P_LOJA=12", "P_OBS=0"}},
        {tsPDF, true, {"PDF", "N", "P_DE=2026-03-07", "P_LOJA=12", "P_OBS=0"}},
        {tsXLS, false, {"XLS", "N", "P_DE=2026-03-07", "P_LOJA=12", "P_OBS="}},
        {tsHTML, true, {"HTML", "N", "P_DE=2026-03-07", "P_LOJA=12", "P_OBS=0"}},
        {tsImpressora, true, {"N", "P_DE=2026-03-07", "P_LOJA=12", "P_OBS=0"}},
    };
    for (const Caso& c : casos) EXPECT_EQ(v.argumentos(r.Arquivo, r.Parametros, c.formato, c.valida), base + c.resto);
    EXPECT_EQ(TFormatoSaidaToStr(tsImpressora), "");
}

}  // namespace
