// A fiscal sale through the sale screen against the local authority: the
// outcome in the sale row, the receipt on the printer, contingency and the
// later transmission of the backlog.
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QThread>
#include <mutex>

#include "TerminalNFCe.h"
#include "fiscal/nfce/Danfce.h"
#include "payment/TFormPagamento.h"
#include "sefaz/CertificadosTLS.h"
#include "sefaz/SefazSimulador.h"


TEST(EmissaoNFCe, AutorizadaImprimeUmaViaComQRCodeEReenvioDuplicadoContinuaAutorizado)
{
    TerminalNFCe t;
    const int cup = t.vender({"1", "2X7891234000026"});
    t.op.verifyDone();
    EXPECT_EQ(t.form.estadoGravado(), "LIVRE");

    const auto l = t.linha(cup);
    EXPECT_EQ(l.situacao, "AUTORIZADO");
    ASSERT_TRUE(QRegularExpression("^[0-9]{44}$").match(l.chave).hasMatch()) << l.chave.toStdString();
    EXPECT_EQ(l.chave.mid(34, 1), "1");  // normal emission
    const auto nota = t.sim->nota(l.chave);
    ASSERT_TRUE(nota.has_value());
    EXPECT_EQ(nota->cStat, 100);
    EXPECT_EQ(l.protocolo, nota->nProt);
    EXPECT_FALSE(l.protocolo.isEmpty());
    EXPECT_EQ(l.digval, nota->digVal);
    EXPECT_TRUE(l.xml.contains("<DigestValue>" + l.digval + "</DigestValue>"));
    EXPECT_TRUE(l.xml.contains("Id=\"NFe" + l.chave + "\""));
    EXPECT_TRUE(l.retorno.contains("<cStat>100</cStat>")) << l.retorno.toStdString();
    EXPECT_EQ(l.usuario, t.ctx.CodigoOperadLogado);
    EXPECT_GT(l.usuario, 0);
    EXPECT_LE(qAbs(l.horario.secsTo(QDateTime::currentDateTime())), 60);

    // the status window during the call
    const auto& st = t.op.statusCalls();
    ASSERT_FALSE(st.empty());
    EXPECT_EQ(st.front().titulo, "Comunicando com SEFAZ");
    EXPECT_EQ(st.front().linha, "Enviando dados da NFe...");
    EXPECT_TRUE(st.back().hide);

    // one consumer copy with the protocol and the QR code of the document
    const DadosDANFCe doc = LerDadosDANFCe(l.xml.toUtf8());
    const QStringList imp = t.impresso();
    const QString texto = imp.join('\n');
    EXPECT_EQ(ocorrencias(texto, "Documento Auxiliar da Nota Fiscal"), 1) << texto.toStdString();
    EXPECT_EQ(imp.filter("[QR:" + doc.qrCode + "]").size(), 1) << texto.toStdString();
    EXPECT_TRUE(doc.qrCode.contains("?p=" + l.chave + "|2|2|1|")) << doc.qrCode.toStdString();
    for (const QString& s : {QString("CNPJ: 12.345.678/0001-95"), QString("ARROZ TIPO 1 1KG VELMORA"),
                             QString("FEIJAO CARIOCA 500G VELMORA"), QString("Consulte pela Chave de Acesso em"),
                             FormatarChaveNFCe(l.chave), QString("CONSUMIDOR NÃO IDENTIFICADO"),
                             "Protocolo de autorização: " + l.protocolo, QString("Via Consumidor"),
                             QString("EMITIDA EM AMBIENTE DE HOMOLOGAÇÃO"), QString("Val aprox Trib Fed R$")})
        EXPECT_TRUE(texto.contains(s)) << s.toStdString() << "\n" << texto.toStdString();
    const QRegularExpression total("Valor total R\\$ +11,97");
    EXPECT_TRUE(total.match(texto).hasMatch()) << texto.toStdString();
    EXPECT_TRUE(QRegularExpression("Dinheiro +100,00").match(texto).hasMatch()) << texto.toStdString();
    EXPECT_TRUE(QRegularExpression("Troco R\\$ +88,03").match(texto).hasMatch()) << texto.toStdString();
    EXPECT_FALSE(texto.contains("CONTINGÊNCIA"));

    // The answer got lost (the row still says "NAO ENVIADO"): the same XML
    // goes again, the authority says 204 and the sale is authorised.
    t.sql.exec("update cupom set cupsefazsituacao='NAO ENVIADO', cupsefazprotocolo=null, cupsefazxml=null "
               "where cupcod=" + QString::number(cup));
    QFile(t.impressora).remove();
    t.form.MeuImprimirNFCe(cup, false);
    const auto d = t.linha(cup);
    EXPECT_EQ(d.situacao, "AUTORIZADO");
    EXPECT_EQ(d.chave, l.chave);
    EXPECT_EQ(d.protocolo, l.protocolo);
    EXPECT_TRUE(d.mens.contains("Duplicidade")) << d.mens.toStdString();
    EXPECT_TRUE(t.impresso().isEmpty());
    t.op.verifyDone();
    t.semSegredos();
}

TEST(EmissaoNFCe, NcmDesconhecidoDoItem2RejeitaEEmiteEmContingenciaComOMotivoEstendido)
{
    TerminalNFCe t;
    registrarTransicoes(t.sql);
    t.sim->ncmInexistentes({"07133399"});
    t.form.tela().cbExibirErroNFCe = true;
    const int cup = t.vender({"1", "7891234000026"}, [&] {
        t.op.expectMessage(": Rejeicao: Informado NCM inexistente [nItem: 2]", mrOk, tmAdvertencia);
    });
    t.op.verifyDone();
    const QString n = QString::number(t.linha(cup).cupnum);
    EXPECT_EQ(t.op.prompts().back().text, "--> " + n + ": Rejeicao: Informado NCM inexistente [nItem: 2]");

    const Result h = sql_OpenQuery(t.sql, "select situacao, chave, mens from hist_sefaz order by n");
    ASSERT_EQ(h.rows(), 2);
    EXPECT_EQ(h.value(0, 0).toString(), "REJEITADO");
    EXPECT_EQ(h.value(0, 2).toString(), "Rejeicao: Informado NCM inexistente [nItem: 2]");
    const QString chaveRejeitada = h.value(0, 1).toString();
    EXPECT_EQ(chaveRejeitada.mid(34, 1), "1");
    EXPECT_EQ(h.value(1, 0).toString(), "CONTINGENCIA");

    const auto l = t.linha(cup);
    EXPECT_EQ(l.situacao, "CONTINGENCIA");
    EXPECT_EQ(l.mens, "Rejeicao: Informado NCM inexistente [nItem: 2] Prod: FEIJAO CARIOCA 500G VELMORA "
                      "NCM: 07133399");
    // a new document, offline: tpEmis 9 in the key and in the XML
    EXPECT_NE(l.chave, chaveRejeitada);
    EXPECT_EQ(l.chave.mid(34, 1), "9");
    EXPECT_TRUE(l.xml.contains("<tpEmis>9</tpEmis>"));
    EXPECT_TRUE(l.xml.contains("<xJust>EMISSOR SEM INTERNET</xJust>"));
    EXPECT_EQ(l.naoAutorizado, l.xml);
    EXPECT_FALSE(t.sim->nota(l.chave).has_value());
    // no normal receipt after an error, the two contingency copies
    const QString texto = t.textoImpresso();
    EXPECT_EQ(ocorrencias(texto, "Documento Auxiliar da Nota Fiscal"), 2) << texto.toStdString();

    // The backlog pass: the authority refuses the printed document again. It
    // is not rebuilt; it waits, refused, for the operator.
    t.form.tela().cbExibirErroNFCe = false;
    t.form.emissao().EnviarContigencia("S");
    const auto r = t.linha(cup);
    EXPECT_EQ(r.situacao, "REJEITADO");
    EXPECT_EQ(r.mens, "Rejeicao: Informado NCM inexistente [nItem: 2]");
    EXPECT_EQ(r.chave, l.chave);
    EXPECT_TRUE(r.xml == l.xml) << "the refused document was rebuilt";
    EXPECT_EQ(t.textoImpresso(), texto);
    t.op.verifyDone();
    t.semSegredos();
}

TEST(EmissaoNFCe, SemRedeImprimeDuasViasEmContingenciaEOPassoSeguinteAutorizaAMesmaChave)
{
    TerminalNFCe t;
    t.sim->stop();
    const int cup = t.vender({"1", "3X7891234000033"});
    t.op.verifyDone();
    const auto c = t.linha(cup);
    EXPECT_EQ(c.situacao, "CONTINGENCIA");
    ASSERT_EQ(c.chave.mid(34, 1), "9");
    EXPECT_EQ(c.horario, QDateTime(QDate(1899, 12, 30), QTime(0, 0)));  // no answer came

    // establishment's copy first, then the consumer's; both pending, no protocol
    const QStringList imp = t.impresso();
    const QString texto = imp.join('\n');
    EXPECT_EQ(ocorrencias(texto, "Documento Auxiliar da Nota Fiscal"), 2) << texto.toStdString();
    const qsizetype estab = texto.indexOf("Via Estabelecimento"), cons = texto.indexOf("Via Consumidor");
    EXPECT_GE(estab, 0);
    EXPECT_GT(cons, estab);
    EXPECT_EQ(ocorrencias(texto, "EMITIDA EM CONTINGÊNCIA"), 4);
    EXPECT_EQ(ocorrencias(texto, "Pendente de autorização"), 4);
    EXPECT_FALSE(texto.contains("Protocolo de autorização"));
    EXPECT_EQ(ocorrencias(texto, FormatarChaveNFCe(c.chave)), 2);
    const DadosDANFCe doc = LerDadosDANFCe(c.xml.toUtf8());
    EXPECT_EQ(imp.filter("[QR:" + doc.qrCode + "]").size(), 2);
    EXPECT_EQ(doc.qrCode.section("?p=", 1).split('|').size(), 8) << doc.qrCode.toStdString();  // offline form

    // the terminal's setting off: the pass does nothing
    t.form.emissao().EnviarContigencia("N");
    EXPECT_EQ(t.linha(cup).situacao, "CONTINGENCIA");

    // still no network: the pass fails, the document stays exactly as printed
    // (a rebuild a second later would carry another emission time and digest)
    QThread::msleep(1100);
    const qint64 tamanho = QFileInfo(t.impressora).size();
    t.form.emissao().EnviarContigencia("S");
    const auto f = t.linha(cup);
    EXPECT_EQ(f.situacao, "CONTINGENCIA");
    EXPECT_EQ(f.chave, c.chave);
    EXPECT_TRUE(f.xml == c.xml) << "the stored document changed";
    EXPECT_FALSE(f.mens.isEmpty());
    EXPECT_EQ(QFileInfo(t.impressora).size(), tamanho);
    EXPECT_EQ(t.form.estadoGravado(), "LIVRE");

    // the network is back; the timer does nothing during a sale
    ASSERT_EQ(t.sim->start(t.porta), t.porta);
    t.ctx.cont = "S";
    t.form.AtualizarMeuEstado(EstadoVenda::Venda);
    t.form.TimerContigenciaTimer();
    EXPECT_EQ(t.linha(cup).situacao, "CONTINGENCIA");
    EXPECT_FALSE(t.sim->nota(c.chave).has_value());

    // idle: the backlog goes, the same key the consumer holds is authorised
    t.form.AtualizarMeuEstado(EstadoVenda::Livre);
    t.form.TimerContigenciaTimer();
    const auto a = t.linha(cup);
    EXPECT_EQ(a.situacao, "AUTORIZADO");
    EXPECT_EQ(a.chave, c.chave);
    EXPECT_TRUE(a.xml == c.xml) << "the authorised document is not the printed one";
    EXPECT_EQ(LerDadosDANFCe(a.xml.toUtf8()).qrCode, doc.qrCode);
    const auto nota = t.sim->nota(c.chave);
    ASSERT_TRUE(nota.has_value());
    EXPECT_EQ(nota->cStat, 100);
    EXPECT_EQ(a.protocolo, nota->nProt);
    EXPECT_EQ(QFileInfo(t.impressora).size(), tamanho);  // nothing printed by the pass
    EXPECT_EQ(t.form.estadoGravado(), "LIVRE");
    EXPECT_TRUE(t.form.tela().EditMens.isEmpty());
    EXPECT_FALSE(t.form.tela().EditMensSomenteLeitura);
    t.op.verifyDone();
    t.semSegredos();
}

TEST(EmissaoNFCe, Lote104SoAvisaEDeixaAVendaComoEstava)
{
    TerminalNFCe t;
    t.sim->cenario(CenarioSefaz::Lote104);
    int cup = 0;
    cup = t.vender({"5"}, [&] {
        t.op.expectMessage("já autorizado na Receita. Utilize a opção \"Protocolar\" caso necessário.", mrOk,
                           tmInformacao);
    });
    t.op.verifyDone();
    const auto l = t.linha(cup);
    EXPECT_EQ(t.op.prompts().back().text, "--> " + QString::number(l.cupnum) +
                                              " já autorizado na Receita. Utilize a opção \"Protocolar\" caso "
                                              "necessário.");
    EXPECT_EQ(l.situacao, "NAO ENVIADO");
    EXPECT_TRUE(l.xml.isEmpty());
    EXPECT_TRUE(l.protocolo.isEmpty());
    EXPECT_FALSE(l.horario.isValid());
    EXPECT_TRUE(l.chave.startsWith("NFe"));  // what the document build stored
    // the receipt went out before the answer was looked at; no contingency
    const QString texto = t.textoImpresso();
    EXPECT_EQ(ocorrencias(texto, "Documento Auxiliar da Nota Fiscal"), 1);
    EXPECT_FALSE(texto.contains("CONTINGÊNCIA"));
    t.semSegredos();
}

// Faults on the authority's side: a sale ends with one document, never two.
// An answer lost after the authority processed the request is found by
// querying the key; a request that never got through goes to contingency,
// and the printed XML is authorised as it is later; a document sent before
// going offline and authorised meanwhile (539 on the contingency one) is
// recorded as the sale's.
TEST(EmissaoNFCe, FalhasDaSefazNuncaDaoDoisDocumentos)
{
    struct Caso {
        const char* nome;
        CenarioSefaz cenario;
        int vezes;             // requests that meet the fault
        const char* situacao;  // right after the sale
    };
    const Caso casos[] = {
        {"tempo esgotado depois de processar", CenarioSefaz::Lento, 1, "AUTORIZADO"},
        {"resposta truncada", CenarioSefaz::Truncado, 1, "AUTORIZADO"},
        {"conexao interrompida", CenarioSefaz::Interrompido, 1, "AUTORIZADO"},
        {"pagina html", CenarioSefaz::PaginaHtml, 1, "CONTINGENCIA"},
        {"erro 500", CenarioSefaz::Erro500, 1, "CONTINGENCIA"},
        {"processada e consulta sem resposta", CenarioSefaz::Interrompido, 2, "CONTINGENCIA"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        TerminalNFCe t;
        t.sim->atrasoMs(2500);
        t.dm.ACBrNFe1.Configuracoes.timeoutMs = 800;
        t.sim->cenario(c.cenario, c.vezes);
        // the sale screen holds its keys while the authority has the request
        std::atomic<int> ocupado{-1};
        t.sim->log = [&](const QString& linha) {
            if (linha.contains("->") && ocupado < 0) ocupado = t.form.estaOcupado();
            std::lock_guard<std::mutex> g(t.mLog);
            t.logSim << linha;
        };
        const int cup = t.vender({"1"});
        EXPECT_GT(ocupado.load(), 0);
        EXPECT_EQ(t.form.estaOcupado(), 0);
        t.op.verifyDone();
        const auto l = t.linha(cup);
        EXPECT_EQ(l.situacao, c.situacao) << l.mens.toStdString();
        const QString texto = t.textoImpresso();
        if (l.situacao == "AUTORIZADO") {
            const auto nota = t.sim->nota(l.chave);
            ASSERT_TRUE(nota.has_value());
            EXPECT_EQ(l.protocolo, nota->nProt);
            EXPECT_EQ(ocorrencias(texto, "Documento Auxiliar da Nota Fiscal"), 1) << texto.toStdString();
            EXPECT_FALSE(texto.contains("CONTINGÊNCIA"));
        } else {
            EXPECT_EQ(ocorrencias(texto, "Documento Auxiliar da Nota Fiscal"), 2) << texto.toStdString();
            // the backlog pass: one document for the sale in the end
            t.form.emissao().EnviarContigencia("S");
            const auto a = t.linha(cup);
            EXPECT_EQ(a.situacao, "AUTORIZADO") << a.mens.toStdString();
            const auto nota = t.sim->nota(a.chave);
            ASSERT_TRUE(nota.has_value());
            EXPECT_EQ(a.protocolo, nota->nProt);
            if (c.vezes == 1) {
                EXPECT_EQ(a.chave, l.chave);
                EXPECT_TRUE(a.xml == l.xml) << "the printed document was rebuilt";
            } else {
                EXPECT_EQ(a.chave.mid(34, 1), "1");   // the one sent before going offline
                EXPECT_FALSE(t.sim->nota(l.chave).has_value());
            }
        }
        std::lock_guard<std::mutex> g(t.mLog);
        EXPECT_EQ(t.logSim.filter(QRegularExpression("-> (100|150) protocolo")).size(), 1) << t.logSim.join('\n').toStdString();
    }
}

// The authority's answer and the write that records it are apart. An
// authorisation the database refuses to record is retried and shown, never
// turned into a contingency document; a contingency document already printed
// whose row is refused is kept aside and reaches the backlog.
TEST(EmissaoNFCe, GravacaoRecusadaDepoisDaSefaz)
{
    {
        TerminalNFCe t;
        t.sql.exec("create function recusa() returns trigger language plpgsql as $$ begin "
                   "if new.cupsefazsituacao = 'AUTORIZADO' then raise exception 'gravacao recusada'; end if; "
                   "return new; end $$");
        t.sql.exec("create trigger recusa before update on cupom for each row execute function recusa()");
        int cup = 0;
        EXPECT_THROW(cup = t.vender({"1"}, [&] {
            t.op.expectMessage("Tentar novamente?", mrYes, tmConfirmacao)
                .expectMessage("Tentar novamente?", mrNo, tmConfirmacao);
        }),
                     DbError);
        t.op.verifyDone();
        cup = t.cupom();
        const QString texto = t.textoImpresso();
        EXPECT_EQ(ocorrencias(texto, "Documento Auxiliar da Nota Fiscal"), 1) << texto.toStdString();
        EXPECT_FALSE(texto.contains("CONTINGÊNCIA"));
        EXPECT_NE(t.linha(cup).situacao, "CONTINGENCIA");
        std::lock_guard<std::mutex> g(t.mLog);
        EXPECT_EQ(t.logSim.filter(QRegularExpression("-> (100|150) protocolo")).size(), 1);
    }
    {
        TerminalNFCe t;
        t.sim->stop();
        t.sql.exec("create function recusa() returns trigger language plpgsql as $$ begin "
                   "if new.cupsefazsituacao = 'CONTINGENCIA' then raise exception 'gravacao recusada'; end if; "
                   "return new; end $$");
        t.sql.exec("create trigger recusa before update on cupom for each row execute function recusa()");
        const int cup = t.vender({"1"}, [&] {
            t.op.expectMessage("Tentar novamente?", mrNo, tmConfirmacao)
                .expectMessage("será gravada e transmitida no próximo envio de contingências", mrOk, tmAdvertencia);
        });
        t.op.verifyDone();
        EXPECT_EQ(ocorrencias(t.textoImpresso(), "Documento Auxiliar da Nota Fiscal"), 2);
        EXPECT_NE(t.linha(cup).situacao, "CONTINGENCIA");
        const QString guardado = t.ctx.caminho("contingencia/" + QString::number(cup) + ".xml");
        ASSERT_TRUE(QFile::exists(guardado));
        QFile f(guardado);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray impresso = f.readAll();

        // the database takes it again and the authority is back
        t.sql.exec("drop trigger recusa on cupom");
        ASSERT_EQ(t.sim->start(t.porta), t.porta);
        t.form.emissao().EnviarContigencia("S");
        const auto a = t.linha(cup);
        EXPECT_EQ(a.situacao, "AUTORIZADO") << a.mens.toStdString();
        EXPECT_TRUE(a.xml.toUtf8() == impresso) << "the printed document was not the one sent";
        EXPECT_FALSE(QFile::exists(guardado));
    }
}

// A write of the issue refused right after the closing (the sale state
// "DANFE" here) leaves the closed sale without its document; the next free
// state issues it instead of leaving it behind.
TEST(EmissaoNFCe, DocumentoNaoGravadoSaiNoProximoCaixaLivre)
{
    TerminalNFCe t;
    t.sql.exec("create function pg_temp.recusa() returns trigger language plpgsql as "
               "$$ begin raise exception 'estado recusado'; end $$");
    t.sql.exec("create trigger recusa before update on estado for each row when (new.estdes = 'DANFE') "
               "execute function pg_temp.recusa()");
    t.op.expectMessage("Nota legal?", mrNo, tmConfirmacao);
    t.digitar("1");
    const int cup = t.cupom();
    t.op.expectForm<TFormPagamento>("TFormPagamento", [](TFormPagamento& f) {
        f.EditRestante = "10,00";
        f.FormKeyDown(Qt::Key_F1, Qt::NoModifier);
    });
    EXPECT_THROW(t.form.FormKeyDown(Qt::Key_F5, Qt::NoModifier), DbError);
    t.op.verifyDone();
    ASSERT_EQ(t.linha(cup).situacao, "NAO ENVIADO");
    EXPECT_EQ(t.valor("select cupsta from cupom where cupcod=:0", cup).toString(), "FECHADO");

    t.sql.exec("drop trigger recusa on estado");
    t.tecla(Qt::Key_F1);
    t.op.verifyDone();
    const auto l = t.linha(cup);
    EXPECT_EQ(l.situacao, "AUTORIZADO");
    EXPECT_TRUE(t.sim->nota(l.chave).has_value());
    EXPECT_EQ(t.form.estadoGravado(), "LIVRE");
    EXPECT_EQ(t.form.tela().MemoPainel, "CAIXA LIVRE");
}
