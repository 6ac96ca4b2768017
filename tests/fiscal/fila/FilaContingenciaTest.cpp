// The contingency backlog sent in the background: outage and recovery, an
// authority failing again half-way, a send without answer settled by the
// key's query (or the duplicate answer), order kept, one sender per
// document, the status-bar panel against the deadline with a clock that
// jumps, and a large backlog.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>
#include <QSaveFile>
#include <QTimeZone>

#include "Contingencias.h"
#include "fiscal/nfce/Danfce.h"
#include "TerminalNFCe.h"
#include "fiscal/emissao/FilaContingencia.h"

namespace {
struct PastaControle {
    QTemporaryDir pasta;
    QString arquivo() const { return pasta.filePath("controle"); }
};

// The terminal with its authority driven by a control file, and a hook on
// each line the authority logs (it may change the next request's scenario).
struct TerminalFila : PastaControle, TerminalNFCe {
    std::function<void(const QString&)> aoRegistrar;

    TerminalFila() : TerminalNFCe(PastaControle::arquivo())
    {
        cenario("normal");
        ctx.cont = "S";
        sim->log = [this](const QString& l) {
            std::lock_guard<std::mutex> g(mLog);
            logSim << l;
            if (aoRegistrar) aoRegistrar(l);
        };
        registrarTransicoes(sql);
    }
    ~TerminalFila() { form.pararFilaContingencia(); }

    void cenario(const QString& nome)
    {
        QSaveFile f(PastaControle::arquivo());
        if (f.open(QIODevice::WriteOnly)) {
            f.write(("cenario " + nome + "\n").toUtf8());
            f.commit();
        }
    }
    // n documents in contingency, the first one sold through the screen.
    std::vector<int> contingencias(int n)
    {
        sim->stop();
        const int primeiro = vender({"1", "3X7891234000033"});
        std::vector<int> v{primeiro};
        for (int c : CriarContingencias(sql, dm, form, primeiro, n - 1)) v.push_back(c);
        EXPECT_EQ(valor("select count(*) from cupom where cupsefazsituacao='CONTINGENCIA'").toInt(), n);
        return v;
    }
    int autorizados() { return valor("select count(*) from cupom where cupsefazsituacao='AUTORIZADO'").toInt(); }
    int linhasLog(const QString& trecho)
    {
        std::lock_guard<std::mutex> g(mLog);
        return int(logSim.filter(trecho).size());
    }
    // The keys in the order they were authorised.
    QStringList ordemAutorizada()
    {
        QStringList l;
        const Result r = sql_OpenQuery(sql, "select chave from hist_sefaz where situacao='AUTORIZADO' order by n");
        for (int i = 0; i < r.rows(); ++i) l << r.value(i, 0).toString();
        return l;
    }
    QStringList chaves(const std::vector<int>& cupons)
    {
        QStringList l;
        for (int c : cupons) l << linha(c).chave;
        return l;
    }
};

bool aguardar(const std::function<bool()>& f, int ms = 60000)
{
    QElapsedTimer t;
    t.start();
    while (!f()) {
        if (t.elapsed() > ms) return false;
        QThread::msleep(20);
    }
    return true;
}
}  // namespace

// Emission Friday 14 March 2025 10:30 (-03:00): the deadline is the end of
// Monday 17; the panel warns from 18:00 that day and alarms past midnight.
TEST(FilaContingencia, PainelContraOPrazoComRelogioQuePula)
{
    const QDateTime emissao(QDate(2025, 3, 14), QTime(10, 30), QTimeZone(-3 * 3600));
    EXPECT_EQ(PrazoTransmissao(emissao), QDateTime(QDate(2025, 3, 17), QTime(23, 59, 59, 999), emissao.timeZone()));
    EXPECT_EQ(PrazoTransmissao(emissao.addDays(-1)).date(), QDate(2025, 3, 14));   // Thursday: Friday
    struct Caso {
        int quantidade;
        QDateTime agora;
        QString texto;
        NivelFila nivel;
    } casos[] = {
        {0, emissao, "", NivelFila::Vazia},
        {3, emissao.addSecs(2 * 3600 + 59 * 60), "3 em contingência — mais antiga há 2h", NivelFila::Normal},
        // the clock set back before the emission: no negative age
        {3, emissao.addDays(-2), "3 em contingência — mais antiga há 0h", NivelFila::Normal},
        {1, QDateTime(QDate(2025, 3, 17), QTime(17, 59), emissao.timeZone()), "1 em contingência — mais antiga há 79h",
         NivelFila::Normal},
        {1, QDateTime(QDate(2025, 3, 17), QTime(18, 0), emissao.timeZone()), "1 em contingência — mais antiga há 79h",
         NivelFila::Aviso},
        {1, QDateTime(QDate(2025, 3, 18), QTime(0, 0), emissao.timeZone()), "1 em contingência — mais antiga há 85h",
         NivelFila::Alarme},
        // the same instant seen in UTC
        {1, QDateTime(QDate(2025, 3, 18), QTime(3, 0), QTimeZone::utc()), "1 em contingência — mais antiga há 85h",
         NivelFila::Alarme},
    };
    for (const Caso& c : casos) {
        const AvisoFila a = AvisoContingencia({c.quantidade, emissao}, c.agora);
        EXPECT_EQ(a.texto, c.texto) << c.agora.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(a.nivel, c.nivel) << c.agora.toString(Qt::ISODate).toStdString();
    }
}

// The authority away: the documents wait and the panel counts them, the
// clock may jump either way. Back: they go in emission order, the stored
// XML as it is, each with the authority's protocol; the panel empties.
TEST(FilaContingencia, ForaDoArEsperaEVoltandoEnviaEmOrdem)
{
    TerminalFila t;
    const std::vector<int> cupons = t.contingencias(5);
    QStringList xmls;
    for (int c : cupons) xmls << t.linha(c).xml;

    t.form.iniciarFilaContingencia(100);
    auto* fila = t.form.filaContingencia();
    ASSERT_NE(fila, nullptr);
    ASSERT_TRUE(aguardar([&] { return fila->resumo().quantidade == 5; }));
    QThread::msleep(300);   // a few passes against an authority that does not answer
    EXPECT_EQ(t.autorizados(), 0);

    const QDateTime emissao = QDateTime::fromString(LerDadosDANFCe(xmls[0].toUtf8()).dhEmi, Qt::ISODate);
    ASSERT_TRUE(emissao.isValid());
    EXPECT_EQ(fila->resumo().maisAntiga, emissao);
    for (const auto& [desvio, texto, nivel] :
         {std::tuple{qint64(3 * 3600 + 10), "5 em contingência — mais antiga há 3h", 1},
          std::tuple{qint64(-86400), "5 em contingência — mais antiga há 0h", 1},
          std::tuple{qint64(10 * 86400), "5 em contingência — mais antiga há 240h", 3}}) {
        t.form.relogioContingencia = [&, d = desvio] { return emissao.addSecs(d); };
        t.form.atualizarStatusContingencia();
        EXPECT_EQ(t.form.tela().statusContingencia, texto);
        EXPECT_EQ(t.form.tela().nivelContingencia, nivel);
    }
    t.form.relogioContingencia = [] { return QDateTime::currentDateTime(); };

    ASSERT_EQ(t.sim->start(t.porta), t.porta);
    t.form.filaContingencia()->verificarAgora();
    ASSERT_TRUE(aguardar([&] { return t.autorizados() == 5; })) << t.autorizados();
    EXPECT_EQ(t.ordemAutorizada(), t.chaves(cupons));
    for (size_t i = 0; i < cupons.size(); ++i) {
        const auto l = t.linha(cupons[i]);
        EXPECT_TRUE(l.xml == xmls[int(i)]) << "the stored document changed";
        const auto nota = t.sim->nota(l.chave);
        ASSERT_TRUE(nota.has_value());
        EXPECT_EQ(l.protocolo, nota->nProt);
        EXPECT_EQ(l.digval, nota->digVal);
        EXPECT_EQ(l.usuario, t.ctx.CodigoOperadLogado);
    }
    EXPECT_EQ(t.linhasLog("-> 204"), 0);
    ASSERT_TRUE(aguardar([&] { return fila->resumo().quantidade == 0; }));
    t.form.atualizarStatusContingencia();
    EXPECT_EQ(t.form.tela().statusContingencia, "");
    EXPECT_EQ(t.form.tela().nivelContingencia, 0);
    t.semSegredos();
}

// The authority answers three documents, then fails: those three stay
// authorised, the rest wait in contingency; at the next recovery the rest
// go, in order.
TEST(FilaContingencia, AutoridadeQueCaiNoMeioDoEnvio)
{
    TerminalFila t;
    const std::vector<int> cupons = t.contingencias(6);
    int enviados = 0;
    t.aoRegistrar = [&](const QString& l) {
        if (l.contains(" -> 100 protocolo") && ++enviados == 3) t.cenario("erro500");
    };
    ASSERT_EQ(t.sim->start(t.porta), t.porta);
    t.form.iniciarFilaContingencia(60000);
    ASSERT_TRUE(aguardar([&] { return t.autorizados() == 3; }));
    ASSERT_TRUE(aguardar([&] { return t.form.filaContingencia()->resumo().quantidade == 3; }));
    QThread::msleep(200);
    EXPECT_EQ(t.autorizados(), 3);
    for (int i = 3; i < 6; ++i) EXPECT_EQ(t.linha(cupons[size_t(i)]).situacao, "CONTINGENCIA");
    t.form.atualizarStatusContingencia();
    EXPECT_TRUE(t.form.tela().statusContingencia.startsWith("3 em contingência — mais antiga há "));

    t.aoRegistrar = nullptr;
    t.cenario("normal");
    t.form.filaContingencia()->verificarAgora();
    ASSERT_TRUE(aguardar([&] { return t.autorizados() == 6; }));
    EXPECT_EQ(t.ordemAutorizada(), t.chaves(cupons));
    EXPECT_EQ(t.linhasLog("-> 204"), 0);
}

// A send whose answer is cut: the authority holds the document. The same
// sender queries the key and records the protocol without sending again; a
// sender that does not know (a restart) gets the duplicate answer and
// records the same protocol. Never a second authorisation.
TEST(FilaContingencia, SemRespostaConsultaAChaveAntesDeReenviar)
{
    for (const bool reinicia : {false, true}) {
        SCOPED_TRACE(reinicia ? "restarted" : "same sender");
        TerminalFila t;
        const std::vector<int> cupons = t.contingencias(2);
        const QString chave = t.linha(cupons[0]).chave;
        bool cortou = false;
        t.aoRegistrar = [&](const QString& l) {
            if (cortou) return;
            // the request after the status query (the first document's send) is cut
            if (l.startsWith("NFeStatusServico4")) t.cenario("interrompido");
            if (l.contains(chave + " -> 100")) {
                t.cenario("normal");
                cortou = true;
            }
        };
        ASSERT_EQ(t.sim->start(t.porta), t.porta);
        t.form.iniciarFilaContingencia(60000);
        ASSERT_TRUE(aguardar([&] { return t.sim->nota(chave).has_value(); }));
        QThread::msleep(300);
        EXPECT_EQ(t.linha(cupons[0]).situacao, "CONTINGENCIA");
        EXPECT_EQ(t.linha(cupons[1]).situacao, "CONTINGENCIA");   // order: it waits behind the first
        const QString nProt = t.sim->nota(chave)->nProt;

        if (reinicia) {
            t.form.pararFilaContingencia();
            t.form.iniciarFilaContingencia(60000);
        } else {
            t.form.filaContingencia()->verificarAgora();
        }
        ASSERT_TRUE(aguardar([&] { return t.autorizados() == 2; }));
        const auto l = t.linha(cupons[0]);
        EXPECT_EQ(l.protocolo, nProt);
        EXPECT_EQ(t.linhasLog(chave + " -> 100 protocolo"), 1);   // one authorisation; the query logs "-> 100" too
        EXPECT_EQ(t.linhasLog(chave + " -> 204"), reinicia ? 1 : 0);
        EXPECT_EQ(t.ordemAutorizada(), t.chaves(cupons));
    }
}

// A document another sender holds (the screen's resend, the document
// manager) is left alone; the screen's resend leaves alone the one the
// background sender holds.
TEST(FilaContingencia, UmEnvioPorDocumento)
{
    TerminalFila t;
    const std::vector<int> cupons = t.contingencias(3);
    ASSERT_EQ(t.sim->start(t.porta), t.porta);

    // the screen's connection holds the second one
    Connection outra;
    t.db.conectar(outra);
    ASSERT_TRUE(ReivindicarEnvio(outra, cupons[1]));
    t.form.iniciarFilaContingencia(60000);
    ASSERT_TRUE(aguardar([&] { return t.autorizados() == 2; }));
    QThread::msleep(200);
    EXPECT_EQ(t.linha(cupons[1]).situacao, "CONTINGENCIA");
    EXPECT_FALSE(t.sim->nota(t.linha(cupons[1]).chave).has_value());

    // the 30-minute resend skips a document claimed elsewhere
    t.form.pararFilaContingencia();
    LiberarEnvio(outra, cupons[1]);
    EXPECT_TRUE(ReivindicarEnvio(t.sql, cupons[1]));
    t.form.emissao().EnviarContigencia("S");
    EXPECT_EQ(t.linha(cupons[1]).situacao, "CONTINGENCIA");
    LiberarEnvio(t.sql, cupons[1]);
    t.form.emissao().EnviarContigencia("S");
    EXPECT_EQ(t.linha(cupons[1]).situacao, "AUTORIZADO");
    EXPECT_EQ(t.linhasLog("-> 204"), 0);
    t.op.verifyDone();
}

// 500 documents: walked by pages, all sent in order, the panel empties.
TEST(FilaContingencia, FilaGrandeCompleta)
{
    TerminalFila t;
    const int n = qEnvironmentVariableIntValue("VELMORA_FILA_TESTE") > 0 ? qEnvironmentVariableIntValue("VELMORA_FILA_TESTE")
                                                                          : 500;
    const std::vector<int> cupons = t.contingencias(n);
    ASSERT_EQ(t.sim->start(t.porta), t.porta);
    t.form.iniciarFilaContingencia(60000);
    ASSERT_TRUE(aguardar([&] { return t.autorizados() == n; }, 600000)) << t.autorizados();
    EXPECT_EQ(t.ordemAutorizada(), t.chaves(cupons));
    EXPECT_EQ(t.form.filaContingencia()->enviados(), n);
}

// A terminal that does not transmit its backlog by itself (pdvenvcont "N"):
// the panel still counts it against the deadline, nothing is sent.
TEST(FilaContingencia, SemEnvioAutomaticoSoConta)
{
    TerminalFila t;
    t.contingencias(2);
    ASSERT_EQ(t.sim->start(t.porta), t.porta);
    t.ctx.cont = "N";
    t.form.iniciarFilaContingencia(100);
    ASSERT_TRUE(aguardar([&] { return t.form.filaContingencia()->resumo().quantidade == 2; }));
    QThread::msleep(300);
    EXPECT_EQ(t.autorizados(), 0);
    EXPECT_EQ(t.linhasLog("NFeStatusServico4"), 0);
    t.form.atualizarStatusContingencia();
    EXPECT_EQ(t.form.tela().statusContingencia, "2 em contingência — mais antiga há 0h");
    EXPECT_EQ(t.form.tela().nivelContingencia, 1);
}

// The background sender follows the sale screen's rules: a number the
// authority holds under another key (539, a document sent before going
// offline) is the sale's document, recorded with that key, not refused.
TEST(FilaContingencia, NumeroJaAutorizadoComOutraChaveEODaVenda)
{
    TerminalFila t;
    const int cont = t.contingencias(1)[0];
    const QString chaveCont = t.linha(cont).chave;
    ASSERT_EQ(t.sim->start(t.porta), t.porta);
    // the same number sent online before the terminal went offline
    const int online = EncontraValor(t.sql, "select nextval('cupom_cupcod_seq')").toInt();
    ExecutaQuery(t.sql,
                 "insert into cupom select (jsonb_populate_record(null::cupom, to_jsonb(c) || jsonb_build_object("
                 "'cupcod', :0::int, 'cupcnf', null, 'cupsefazsituacao', 'NAO ENVIADO', 'cupsefazxml', null, "
                 "'cupsefazxmlnaoautorizado', null, 'cupsefazchave', null, 'cupsefazprotocolo', null, "
                 "'cupsefazmens', null))).* from cupom c where c.cupcod=:1",
                 {online, cont});
    ExecutaQuery(t.sql,
                 "insert into item select (jsonb_populate_record(null::item, to_jsonb(i) || jsonb_build_object("
                 "'itemcod', nextval('item_itemcod_seq'), 'itemcupcod', :0::int))).* from item i "
                 "where i.itemcupcod=:1 order by i.itemcod",
                 {online, cont});
    ExecutaQuery(t.sql,
                 "insert into pag select (jsonb_populate_record(null::pag, to_jsonb(p) || jsonb_build_object("
                 "'pagcod', nextval('pag_pagcod_seq'), 'pagcupcod', :0::int))).* from pag p "
                 "where p.pagcupcod=:1 order by p.pagcod",
                 {online, cont});
    t.form.MeuImprimirNFCe(online, false);
    const auto a = t.linha(online);
    ASSERT_EQ(a.situacao, "AUTORIZADO");
    const QString outra = a.chave.right(44);
    ASSERT_NE(outra, chaveCont.right(44));

    t.form.iniciarFilaContingencia(60000);
    ASSERT_TRUE(aguardar([&] { return t.linha(cont).situacao != "CONTINGENCIA"; }));
    const auto c = t.linha(cont);
    EXPECT_EQ(c.situacao, "AUTORIZADO") << c.mens.toStdString();
    EXPECT_TRUE(c.chave.endsWith(outra)) << c.chave.toStdString();
    EXPECT_EQ(c.protocolo, t.sim->nota(outra)->nProt);
    EXPECT_EQ(t.linhasLog(chaveCont.right(44) + " -> 539"), 1);
}
