// The closing screen, the blind closing, the menu's closing entry and the
// report viewer's command line, on the demo database.
#include <gtest/gtest.h>

#include "Terminal.h"
#include "cash/RelatorioJasper.h"
#include "cash/TFormFechCX.h"
#include "cash/TFormFechCego.h"
#include "cash/TFormMenuGeral.h"
#include "util/Formatos.h"

namespace {

struct Chamada {
    QString programa;
    QStringList argumentos;
};

class Fechamento : public ::testing::Test, public PdvTeste {
protected:
    QList<Chamada> lancados;
    bool lancadorFalha = false;

    void SetUp() override
    {
        sql.exec("update pdv set pdvimpressoranfce='" + impressora +
                 "', pdvpermitefecharcaixa='N', pdvvlmaxsobrafalta=5");
        entrar();
        ctx.CodigoFiscalLogado = 3;
        TRelatorioVisualizador::lancador = [this](const QString& p, const QStringList& a) {
            lancados.append({p, a});
            return !lancadorFalha;
        };
    }
    void TearDown() override { TRelatorioVisualizador::lancador = nullptr; }

    // A session started `dias` days ago (closed a day later when asked),
    // with its float as an opening movement.
    int sessao(const char* fundo, int dias = 0, bool fechada = false)
    {
        const int cod = AbrirSessao(sql, {.dias = dias, .fechada = fechada});
        movimento(cod, "ABERTURA", fundo);
        dm.FDQueryAbertura->open();
        return cod;
    }
    void movimento(int sessao, const char* tipo, const char* v)
    {
        InserirMovimento(sql, {.sessao = sessao, .tipo = tipo, .valor = D(v), .findes = "DINHEIRO",
                               .operador = 1, .fiscal = 3, .fincod = 1, .fintipo = "DH"});
    }
    // A closed receipt paid with one tender (its movement is the database's).
    int venda(int sessao, const char* total, int fincod = 1, const char* situacao = nullptr, int opnf = 900)
    {
        const int cup = InserirCupom(sql, {.opnf = opnf, .total = D(total), .pago = D(total), .sessao = sessao,
                                           .numero = valor("select coalesce(max(cupnum),0)+1 from cupom")[0],
                                           .sefaz = situacao ? Value(situacao) : Value()});
        const Variante fin = valor("select findes, fintipo from fin where fincod = :0", fincod);
        InserirPagamento(sql, {.cupom = cup, .opnf = opnf, .valor = D(total), .pago = D(total), .troco = 0,
                               .fincod = fincod, .findes = fin[0], .fintipo = fin[1],
                               .finindice = QString::number(fincod).rightJustified(2, '0'),
                               .cobdes = fincod == 1 ? Value("DINHEIRO") : fin[0]});
        return cup;
    }
    void item(int cup, int seq, const char* qt, const char* tab, const char* ven, bool cancelado = false)
    {
        InserirItem(sql, {.cupom = cup, .seq = seq, .qt = D(qt), .vltab = D(tab), .vlven = D(ven),
                          .vltotal = D(qt) * D(ven), .cancelado = cancelado});
    }

    static QStringList nota(const QString& linha4)
    {
        const QString traco(45, '-');
        return {traco, "NÃO É UM DOCUMENTO FISCAL", "COMPROVANTE NÃO-FISCAL", linha4, traco};
    }
    QStringList argsRelatorio(const QString& rel, int abert) const
    {
        return {"-jar", dir.path() + "/jasperviewer/jasperviewer.jar", "Velmora", dir.path() + "/relatorios/" + rel,
                "VIS", "N", "P_ABERT=" + QString::number(abert)};
    }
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
        op.expectForm<TFormAcesso>("TFormAcesso", [this](TFormAcesso& f) {
            EXPECT_EQ(ctx.CodigoOperadLogado, 0);
            f.Usuario = "operador2";
            f.Senha = "1234";
            f.Ok();
        });
    }
};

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
                                       f.bbCancelarClick();
                                       EXPECT_FALSE(f.fechado());
                                       f.Valores[0] = "150,00";
                                       f.Valores[1] = "abc";   // unreadable: nothing counted
                                       f.comando([&] { f.bbFecharClick(); });
                                       EXPECT_FALSE(f.fechado());
                                       f.comando([&] { f.bbFecharClick(); });
                                       EXPECT_EQ(f.ModalResult, mrOk);
                                       EXPECT_FALSE(f.perguntarAoSair);
                                   })
        .expectMessage("Tem certeza que deseja desistir da operação?", mrNo, tmConfirmacao)
        .expectMessage("Tem certeza que deseja fechar Caixa?", mrNo, tmConfirmacao)
        .expectMessage("Tem certeza que deseja fechar Caixa?", mrYes, tmConfirmacao);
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
    EXPECT_EQ(exportado, ab);
    EXPECT_TRUE(lancados.isEmpty());
    EXPECT_EQ(form.tela().MemoPainel, "CAIXA FECHADO");
}

// The back office failing to take the differences: the session is already
// closed, so the operator is told and the closing screen still ends.
TEST_F(Fechamento, CegoComRetaguardaForaAvisaEFechaMesmoAssim)
{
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
    const int ab = sessao("100,00");
    venda(ab, "10,00");
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.situacao);
        sql.exec("delete from histfech");
        ExecutaQuery(sql, "update pdv set pdvpermitefecharcaixa = :0", c.permite);
        ExecutaQuery(sql, "update abertura set abertvlsobra = :0, abertvlfalta = :1", {D(c.sobra), D(c.falta)});
        const int cup = venda(ab, "1,00", 1, c.situacao, c.opnf);
        TFormFechCX f(form.caixa());
        op.expectMessage("Tem certeza que deseja fechar Caixa?", mrYes, tmConfirmacao)
            .expectMessage(c.mensagem, mrOk, tmInformacao);
        f.FormShow();
        EXPECT_TRUE(f.FormKeyDown(Qt::Key_F4));
        op.verifyDone();
        EXPECT_FALSE(f.fechado());
        EXPECT_EQ(valor("select count(*) from histfech where histfechabertcod = :0 and histfechvlsobra = :1 and "
                        "histfechvlfalta = :2", {ab, D(c.sobra), D(c.falta)}).toInt(), 1);
        EXPECT_TRUE(form.MeuCaixaEstaAberto());
        EXPECT_EQ(valor("select count(*) from mv where mvtipo = 'FECHAMENTO' or mvdtacerto is not null").toInt(), 0);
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
    sql.exec("update pdv set pdvpermitefecharcaixa = 'S'");
    const int ab = sessao("100,00");
    venda(ab, "10,00");
    for (const Caso& c : casos) {
        SCOPED_TRACE(std::string(c.gatilho) + (c.cego ? " (cego)" : ""));
        sql.exec(QString("create or replace function pg_temp.recusa() returns trigger language plpgsql as "
                         "$$ begin if %1 then raise exception 'fechamento recusado'; end if; return new; end $$")
                     .arg(c.quando));
        sql.exec(QString("create trigger recusa before %1 for each row execute function pg_temp.recusa()")
                     .arg(c.gatilho));
        ctx.UsaFechCego = c.cego;
        ctx.CodigoOperadLogado = 1;
        if (c.cego) {
            TFormFechCego f(form.caixa());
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
        sql.exec(QString("drop trigger recusa on %1").arg(QString(c.gatilho).section(' ', 2)));
    }
}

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

            f.selecionar(1);   // the closed one
            EXPECT_EQ(f.AbertCod, antiga);
            EXPECT_FALSE(f.bbAcertarVisivel || f.bbAbrirGavetaVisivel);
            EXPECT_EQ(f.EditFimFiscal, "fiscal");
            EXPECT_EQ(f.PainelTotais[0].valor, "R$ 10,00");
            f.FormKeyDown(Qt::Key_F2);
            f.FormKeyDown(Qt::Key_Escape);
            EXPECT_FALSE(f.fechado());
            f.FormKeyDown(Qt::Key_F4);   // settles the current session all the same
            EXPECT_EQ(f.ModalResult, mrOk);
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
    ASSERT_EQ(lancados.size(), 2);
    EXPECT_EQ(lancados[0].programa, "java");
    EXPECT_EQ(lancados[0].argumentos, argsRelatorio("pdv_dem_fech_operacao_80mm", antiga));
    EXPECT_EQ(lancados[1].argumentos, argsRelatorio("pdv_dem_fech_operacao_80mm", ab));
    // the older session was settled long ago: nothing of it changes
    EXPECT_EQ(valor("select count(*) from mv where mvabertcod = :0 and mvdtacerto is not null", antiga).toInt(), 0);
}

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
    EXPECT_EQ(lancados[0].argumentos, argsRelatorio("pdv_dem_fech_80mm", ab));
}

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
