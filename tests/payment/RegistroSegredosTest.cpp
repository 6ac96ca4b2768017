// The program's log through a whole sale with every peer: the NFC-e
// authorised by the local authority, part paid by PIX at the PSP simulator
// and the rest by a card typed on the terminal. Each peer call leaves its
// line; no secret does: not the CSC, the certificate's password, the PSP's
// client secret or tokens, the card typed, its code or its voucher, nor the
// database password.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "Terminal.h"
#include "payment/TFormPagamento.h"
#include "payment/TefJanelas.h"
#include "payment/TFormCob.h"
#include "payment/QrCode.h"
#include "psp/PspSimulador.h"
#include "sefaz/CertificadosTLS.h"
#include "sefaz/SefazSimulador.h"
#include "util/RegistroArquivo.h"

namespace {
const QString kCSC = "VELMORA-CSC-REGISTRO-8K2M4P6R";
const QString kSenhaPfx = "Pfx#Senha-Do-Registro-63";
const QString kSegredoPsp = "psp-Segredo-Do-Cliente-5521";
const QString kCartao = "5105105105105100";
const QString kCodigo = "7391";
}  // namespace

TEST(RegistroSemSegredos, VendaComNFCePixECartao)
{
    Terminal t(true);
    OpcoesRegistro opcoes;
    opcoes.paraStderr = false;
    ASSERT_TRUE(InstalarRegistro(t.dir.path(), opcoes)) << erroRegistro().toStdString();

    // the authority, the store's certificate and CSC
    QTemporaryDir pastaSims;
    const CertificadosTLS tls = GerarCertificadosTLS(pastaSims.filePath("sefaz"));
    OpcoesSefazSim os;
    os.certificado = tls.certificado;
    os.chave = tls.chave;
    SefazSimulador sefaz(os);
    const int portaSefaz = sefaz.start();
    GravarConfiguracao(t.ctx.caminho("nfce-servicos.json"),
                       QString(R"({"substituir": {"url": "https://127.0.0.1:%1/ws/", "ca": "%2"}})")
                           .arg(portaSefaz)
                           .arg(tls.ca));
    CriarCertificadoTeste(t.dir.filePath("certificados/nfce.pfx"), 0xBEEF01, 365, kSenhaPfx);
    t.sql.exec("update pdv set pdvcertnumserie='BEEF01', pdvidcsc='000001', pdvcsc='" + kCSC + "', pdvusatef='S'");

    // the PSP, keeping its tokens in a file the test reads afterwards
    OpcoesPspSim op;
    op.segredo = kSegredoPsp;
    op.chave = "loja@velmora.example";
    op.arquivoEstado = pastaSims.filePath("psp.json");
    PspSimulador psp(op);
    psp.start();
    psp.pagarAposConsultas(1);

    // the card terminal: a card number and its code typed by the operator
    const QString pastaTef = t.dir.filePath("PGWebLib");
    QDir().mkpath(pastaTef);
    GravarConfiguracao(pastaTef + "/cenario.json", R"({"venda": {"capturas": [
        {"tipo": "digitado", "info": 193, "prompt": "DIGITE O NUMERO DO CARTAO", "mascara": "@@@@@@@@@@@@@@@@",
         "min": 13, "max": 16},
        {"tipo": "digitado", "info": 192, "prompt": "CODIGO DE SEGURANCA", "mascara": "@@@@", "min": 3, "max": 4,
         "oculto": true}],
        "resultado": "aprovada", "bandeira": "MASTERCARD", "pan": "510510******5100"}})");

    QFile ini(t.ctx.caminho(kArquivoConfig));
    ASSERT_TRUE(ini.open(QIODevice::Append));
    QString secoes = "\n[PIX]\n";
    for (const QString amb : {"", "_homologacao"})
        secoes += "url_token" + amb + "=" + psp.urlToken() + "\nurl_api" + amb + "=" + psp.urlApi() + "\n";
    secoes += "client_id=velmora-pdv\nclient_secret=" + kSegredoPsp + "\nchave=loja@velmora.example\nca=" +
              psp.caCertificado() + "\n";
    secoes += "\n[TEF]\nbiblioteca=" + QString(VELMORA_PGWEBSIM) + "\npasta=" + pastaTef + "\n";
    ini.write(secoes.toUtf8());
    ini.close();

    t.form.cartao().TempoDestaqueViaMs = 0;
    TFormPagamento::EsperaEntreConsultasMs = 0;
    t.iniciar();
    t.op.verifyDone();
    ASSERT_TRUE(t.dm.ACBrTEFD1.Inicializado()) << t.dm.erroTEF.toStdString();

    // the sale: 11,97; 5,00 by PIX, the rest by card
    t.op.expectMessage("Nota legal?", mrNo, tmConfirmacao);
    t.digitar("1");
    t.digitar("2X7891234000026");
    const int cup = t.cupom();
    t.op.expectForm<TFormPagamento>("TFormPagamento", [&](TFormPagamento& f) {
        f.EsperaAposCancelarMs = 0;
        t.op.expectForm<TFormQrCode>("TFormQrCode", [](TFormQrCode& q) { q.passar(5000); });
        f.EditRestante = "5,00";
        f.FormKeyDown(Qt::Key_F7, Qt::NoModifier);
        t.op.expectForm<TFormObtemCampo>("TFormObtemCampo", [](TFormObtemCampo& c) {
               c.digitar(kCartao);
               c.ok();
           })
            .expectForm<TFormObtemCampo>("TFormObtemCampo", [](TFormObtemCampo& c) {
                c.digitar(kCodigo);
                c.ok();
            });
        f.FormKeyDown(Qt::Key_F5, Qt::NoModifier);
        EXPECT_TRUE(f.fechado());
    });
    t.tecla(Qt::Key_F5);
    t.op.verifyDone();
    ASSERT_EQ(t.valor("select cupsefazsituacao from cupom where cupcod=:0", cup).toString(), "AUTORIZADO");
    ASSERT_EQ(t.valor("select count(*) from pag where pagcupcod=:0 and pagfintipo in ('PIX','TEF')", cup).toInt(), 2);
    const QString nsu =
        t.valor("select trim(pagtefnsu) from pag where pagcupcod=:0 and pagfintipo='TEF'", cup).toString();
    DesinstalarRegistro();

    QFile arquivo(t.dir.filePath("log/velmora-pdv.log"));
    ASSERT_TRUE(arquivo.open(QIODevice::ReadOnly));
    const QString log = QString::fromUtf8(arquivo.readAll());

    // every peer left its line
    const QString chave = t.valor("select cupsefazchave from cupom where cupcod=:0", cup).toString();
    const QString txid = psp.ultimoTxid();
    for (const QString& esperado :
         {QString("I pdv.fiscal.nfce: NFeAutorizacao4 SP: "), "HTTP 200, cStat 104/100, chave " + chave,
          QString("I pdv.payment.pix: POST ") + psp.urlToken(), QString("I pdv.payment.pix: POST ") + psp.urlApi() + "/cob",
          "I pdv.payment.pix: GET " + psp.urlApi() + "/cob/" + txid, QString("I pdv.payment.tef: venda (0x21)"),
          "aprovada, NSU " + nsu, "confirmação NSU " + nsu, QString("I pdv.devices: impressora "),
          "situação fiscal NAO ENVIADO -> AUTORIZADO, chave " + chave, QString("estado da venda PAGAMENTO -> ")})
        EXPECT_TRUE(log.contains(esperado)) << esperado.toStdString() << "\n" << log.toStdString();

    // and no secret did; nothing had to be masked either
    QStringList segredos{kCSC, kSenhaPfx, kSegredoPsp, kCartao, kCodigo, "ESTAB: 1234567890", "CARTAO: 510510"};
    if (qEnvironmentVariable("PGPASSWORD").size() >= 4) segredos << qEnvironmentVariable("PGPASSWORD");
    QFile estadoPsp(op.arquivoEstado);
    ASSERT_TRUE(estadoPsp.open(QIODevice::ReadOnly));
    const QJsonObject tokens = QJsonDocument::fromJson(estadoPsp.readAll()).object().value("tokens").toObject();
    ASSERT_FALSE(tokens.isEmpty());
    for (const QString& token : tokens.keys()) segredos << token;
    for (const QString& s : segredos) EXPECT_FALSE(log.contains(s, Qt::CaseInsensitive)) << s.toStdString();
    EXPECT_FALSE(log.contains("***")) << log.toStdString();
}
