// The terminal's fiscal and device settings as the data module applies them.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "Terminal.h"

namespace {
// The data module alone (no sale screen) on the demo database.
struct Modulo : BancoTeste {
    // Members are built in declaration order, so ctx exists before dm{ctx} takes it, and op exists
    // before porta{op}.
    QTemporaryDir dir;
    Contexto ctx;
    TDM dm{ctx};
    ScriptedOperator op;
    ScopedOperatorPort porta{op};

    Modulo()
    {
        ctx.pastaPrograma = dir.path();
        db.conectar(dm.FDConnection1);
        QDir(dir.path()).mkpath("certificados");
        // The test certificate's serial, 0xC0FFEE, is written in hex into pdvcertnumserie, so
        // loading finds it. Its password must never appear in an error, as the last test checks.
        CriarCertificadoTeste(dir.filePath("certificados/loja.pfx"), 0xC0FFEE, 200, "s3nh@-do-pfx");
        sql.exec("update pdv set pdvcertnumserie='C0FFEE', pdvimpressoranfce='" + dir.filePath("imp.prn") + "'");
    }
    // The assignment is pasted into the statement as given, so callers quote string values
    // themselves.
    void set(const QString& atribuicao) { sql.exec("update pdv set " + atribuicao); }
};
}  // namespace

TEST(ConfiguracaoNFCe, AplicaOTerminalEALoja)
{
    Modulo m;
    // pdvusasat is a lowercase "s", and the row holds '01x' as the printer model. The Pix timeout
    // is in seconds here, while the component holds milliseconds (45 to 45000).
    m.set("pdvidcsc='000002', pdvcsc='CSCDATERMINAL0123456789', pdvusasat='s', pdvtefrede='REDE1', "
          "pdvimpressoramodelo='01x', pdvpreviewdanfe='S', pdvenvcont='S', pdvpixambiente='H', pdvpixtimeout=45");
    m.dm.CarregarACBR();
    // No prompt was queued, so this checks that a fully filled row raises no warning.
    m.op.verifyDone();
    const ConfigNFCe& c = m.dm.ACBrNFe1.Configuracoes;
    EXPECT_EQ(c.idCSC, "000002");
    EXPECT_EQ(c.csc, "CSCDATERMINAL0123456789");
    EXPECT_EQ(c.numeroSerieCertificado, "C0FFEE");
    // The row sets no state. "SP" comes from the store's data in the demo database.
    EXPECT_EQ(c.uf, "SP");
    EXPECT_EQ(c.ambiente, 2);
    ASSERT_TRUE(m.dm.certificado().valido());
    EXPECT_EQ(m.dm.ACBrNFe1.certificado.numeroSerie(), "C0FFEE");
    EXPECT_FALSE(m.ctx.UsaSat);  // "s" is not "S"
    EXPECT_EQ(m.ctx.cont, "S");
    EXPECT_EQ(m.ctx.FTefRede, "REDE1");
    EXPECT_TRUE(m.dm.ACBrNFeDANFCeFortes1.MostraPreview);
    EXPECT_EQ(m.dm.ACBrNFeDANFCeFortes1.Impressora, m.dir.filePath("imp.prn"));
    EXPECT_EQ(m.dm.ACBrPosPrinter1.Modelo, 1);
    // The printer's port is the row's NFC-e printer path with "RAW:" added, the file form
    // PosPrinter accepts.
    EXPECT_EQ(m.dm.ACBrPosPrinter1.Porta, "RAW:" + m.dir.filePath("imp.prn"));
    // The row sets no feed count. 5 is what loading leaves in the component.
    EXPECT_EQ(m.dm.ACBrPosPrinter1.LinhasEntreCupons, 5);
    EXPECT_EQ(m.dm.ACBrPixCD1.Ambiente, 2);
    EXPECT_EQ(m.dm.ACBrPixCD1.TimeOut, 45000);
    EXPECT_EQ(m.dm.ACBrPixCD1.Recebedor.UF, "SP");

    // SAT in homologation always issues as the standard's test emitter
    m.set("pdvusasat='S', pdvsatmodelo=2, pdvimpressoramodelo=null");
    m.dm.CarregarACBR();
    EXPECT_TRUE(m.ctx.UsaSat);
    EXPECT_EQ(m.dm.satLida.Modelo, 2);
    EXPECT_EQ(m.dm.satLida.emit_CNPJ, "11111111111111");
    EXPECT_EQ(m.dm.satLida.emit_IE, "111.111.111.111");
    EXPECT_EQ(m.dm.ACBrPosPrinter1.Modelo, 0);
    // and the SAT component takes them, its two secrets asked from the terminal row
    m.set("pdvsatdll='/opt/sat/libsat.so', pdvsatshcnpj='16716114000172', pdvsatcodativacao='CODIGO-SAT-77', "
          "pdvsatshassinatura='ASSINATURA-DO-AC', pdvsatversao=0.08");
    m.dm.CarregarACBR();
    const ConfigSAT& sat = m.dm.ACBrSAT1.Config;
    EXPECT_EQ(sat.Modelo, 2);
    EXPECT_EQ(sat.NomeDLL, "/opt/sat/libsat.so");
    EXPECT_EQ(sat.ide_numeroCaixa, 1);
    EXPECT_EQ(sat.ide_tpAmb, 2);
    EXPECT_EQ(sat.ide_CNPJ, "16716114000172");
    EXPECT_EQ(sat.emit_CNPJ, "11111111111111");
    EXPECT_EQ(sat.emit_cRegTribISSQN, 1);
    EXPECT_EQ(sat.emit_indRatISSQN, "S");
    EXPECT_EQ(m.dm.ACBrSAT1.OnGetcodigoDeAtivacao(), "CODIGO-SAT-77");
    EXPECT_EQ(m.dm.ACBrSAT1.OnGetsignAC(), "ASSINATURA-DO-AC");
    // Building the CFe data takes the version from pdvsatversao but leaves the component not
    // initialized.
    m.dm.ACBrSAT1.InicializaCFe();
    EXPECT_EQ(m.dm.ACBrSAT1.CFe.versaoDadosEnt, "0.08");
    EXPECT_FALSE(m.dm.ACBrSAT1.Inicializado());

    // the printer models the terminal row stores, as data
    const QStringList& modelos = TDM::ModelosImpressora();
    ASSERT_EQ(modelos.size(), 14);
    EXPECT_EQ(modelos.first(), "0 =ppTexto");
    EXPECT_EQ(modelos.at(1), "1 =ppEscPosEpson");
    EXPECT_EQ(modelos.last(), "13=ppExterno");
    // The first two characters hold each model's index, padded with a space below 10. "0 =ppTexto"
    // gives "0 ", trimmed to 0, and "13=ppExterno" gives 13.
    for (int i = 0; i < modelos.size(); ++i) EXPECT_EQ(modelos.at(i).left(2).trimmed().toInt(), i);
}

TEST(ConfiguracaoNFCe, AmbienteEImpressoraAusentesAvisamUmaVez)
{
    struct Caso {
        const char* ambiente;
        bool semImpressora;
        const char* mensagem;  // nullptr: none
        int tpAmb;
    };
    const Caso casos[] = {
        {"'H'", false, nullptr, 2},
        {"'P'", false, nullptr, 1},
        {"'h'", false, "-Informe se ambiente homologação ou produção!\r\n", 1},
        {"null", false, "-Informe se ambiente homologação ou produção!\r\n", 1},
        {"'P'", true, "-Informe o caminho da impressora NFCe!\r\n", 1},
        // both wrong: the environment's text replaces the printer's
        {"null", true, "-Informe se ambiente homologação ou produção!\r\n", 1},
    };
    // One module serves every case, so each pass rewrites both columns and earlier values never
    // carry over.
    Modulo m;
    for (const Caso& c : casos) {
        SCOPED_TRACE(std::string(c.ambiente) + (c.semImpressora ? " sem impressora" : ""));
        m.set(QString("pdvsefazambiente=%1, pdvimpressoranfce=%2")
                  .arg(c.ambiente, c.semImpressora ? "null" : "'" + m.dir.filePath("imp.prn") + "'"));
        // Queues one informational prompt answered with OK. verifyDone then checks that exactly
        // the queued prompts were shown.
        if (c.mensagem) m.op.expectMessage(c.mensagem, mrOk, tmInformacao);
        try {
            m.dm.CarregarACBR();
        } catch (const std::exception& e) {
            // no printer: the port reads "RAW:" and the run goes on to the fallback
            ADD_FAILURE() << e.what();
        }
        m.op.verifyDone();
        if (c.mensagem) EXPECT_EQ(m.op.prompts().back().text, c.mensagem);
        // Any environment other than 'H' or 'P', including lowercase 'h' and null, leaves tpAmb at
        // 1.
        EXPECT_EQ(m.dm.ACBrNFe1.Configuracoes.ambiente, c.tpAmb);
    }
}

TEST(ConfiguracaoNFCe, BibliotecasDeSegurancaSoAceitamOVocabulario)
{
    struct Caso {
        const char* coluna;
        const char* valido;
        const char* invalido;
        // A pointer to member lets one loop check and compare each of the five SSL fields.
        QString ConfigNFCe::*campo;
    };
    const Caso casos[] = {
        {"pdvnfessllib", "libOpenSSL", "OpenSSL", &ConfigNFCe::sslLib},
        {"pdvnfesslcryptlib", "cryWinCrypt", "cryopenssl", &ConfigNFCe::sslCryptLib},
        {"pdvnfesslhttplib", "httpIndy", "http", &ConfigNFCe::sslHttpLib},
        {"pdvnfesslxmlsignlib", "xsXmlSec", " xsXmlSec", &ConfigNFCe::sslXmlSignLib},
        {"pdvnfessltype", "LT_TLSv1_3", "LT_all,", &ConfigNFCe::sslType},
    };
    Modulo m;
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.coluna);
        EXPECT_TRUE(TDM::ValoresSSL(c.coluna).contains(c.valido));
        // Values must match the list exactly: a different case, a prefix, a leading space or a
        // trailing comma is refused.
        EXPECT_FALSE(TDM::ValoresSSL(c.coluna).contains(c.invalido));
        m.set(QString("%1='%2'").arg(c.coluna, c.valido));
        m.dm.CarregarACBR();
        EXPECT_EQ(m.dm.ACBrNFe1.Configuracoes.*c.campo, c.valido);
        // no match, or no value: the previous one stays
        m.set(QString("%1='%2'").arg(c.coluna, c.invalido));
        m.dm.CarregarACBR();
        // After a refused value the field keeps what the previous load set.
        EXPECT_EQ(m.dm.ACBrNFe1.Configuracoes.*c.campo, c.valido);
        m.set(QString("%1=null").arg(c.coluna));
        m.dm.CarregarACBR();
        EXPECT_EQ(m.dm.ACBrNFe1.Configuracoes.*c.campo, c.valido);
    }
    // a fresh module starts from the design values
    ComponenteNFCe novo;
    EXPECT_EQ(novo.Configuracoes.sslLib, "libCustom");
    EXPECT_EQ(novo.Configuracoes.sslHttpLib, "httpWinHttp");
}

TEST(ConfiguracaoNFCe, JanelaDeStatusDaSefaz)
{
    Modulo m;
    const std::pair<StatusNFe, const char*> casos[] = {
        {StatusNFe::StatusServico, "Verificando Status do servico..."},
        {StatusNFe::Enviando, "Enviando dados da NFe..."},
        {StatusNFe::Recebendo, "Recebendo dados da NFe..."},
        {StatusNFe::Consultando, "Consultando NFe..."},
        {StatusNFe::Cancelando, "Enviando cancelamento de NFe..."},
        {StatusNFe::Inutilizando, "Enviando pedido de Inutilização..."},
        {StatusNFe::ConsultandoRecibo, "Consultando Recibo de Lote..."},
        {StatusNFe::ConsultandoCadastro, "Consultando Cadastro..."},
        {StatusNFe::Email, "Enviando Email..."},
        {StatusNFe::CartaCorrecao, "Enviando Carta de Correção..."},
        {StatusNFe::Evento, "Enviando Evento..."},
    };
    // idle before the window exists: nothing to hide
    m.dm.ACBrNFe1.OnStatusChange(StatusNFe::Ocioso);
    EXPECT_TRUE(m.op.statusCalls().empty());
    // Each of the 11 statuses makes exactly one call to the status window. The closing idle adds a
    // 12th call, which hides it.
    for (const auto& [status, texto] : casos) m.dm.ACBrNFe1.OnStatusChange(status);
    m.dm.ACBrNFe1.OnStatusChange(StatusNFe::Ocioso);
    const auto& chamadas = m.op.statusCalls();
    ASSERT_EQ(chamadas.size(), std::size(casos) + 1);
    for (size_t i = 0; i < std::size(casos); ++i) {
        EXPECT_FALSE(chamadas[i].hide);
        EXPECT_EQ(chamadas[i].titulo, "Comunicando com SEFAZ");
        EXPECT_EQ(chamadas[i].linha, casos[i].second);
    }
    EXPECT_TRUE(chamadas.back().hide);
}

TEST(ConfiguracaoNFCe, SenhaDoCertificadoNuncaApareceNoErro)
{
    Modulo m;
    // the password file of the only certificate is wrong
    QFile f(m.dir.filePath("certificados/loja.pfx.senha"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("senha-errada-XYZ");
    f.close();
    m.dm.CarregarACBR();
    EXPECT_FALSE(m.dm.certificado().valido());
    const QString erro = m.dm.erroCertificado();
    // The error names the certificate's serial, but neither the wrong password nor the real one.
    EXPECT_TRUE(erro.contains("C0FFEE")) << erro.toStdString();
    EXPECT_FALSE(erro.contains("senha-errada-XYZ"));
    EXPECT_FALSE(erro.contains("s3nh@-do-pfx"));
}
