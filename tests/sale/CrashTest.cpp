// Killing a real terminal process mid-sale: the next start rebuilds the tape
// and the totals from what was written.
#include <gtest/gtest.h>

#include <QProcess>

#include "Terminal.h"
#include "payment/TFormPagamento.h"
#include "psp/PspSimulador.h"

namespace {
// Runs the driver until it reports it stopped where asked, then SIGKILL.
void venderEMatar(Terminal& t, const QString& modo)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QString(VELMORA_BIN_DIR) + "/crash_driver", {t.dir.path(), modo});
    ASSERT_TRUE(p.waitForStarted());
    QByteArray saida;
    while (!saida.contains("PRONTO") && p.waitForReadyRead(20000)) saida += p.readAllStandardOutput();
    ASSERT_TRUE(saida.contains("PRONTO")) << "driver did not get there";
    p.kill();  // SIGKILL: no clean-up of any kind
    p.waitForFinished();
}

QStringList fitaEsperada(Terminal& t, int cup)
{
    const QString traco(48, '-');
    return {traco,
            "CNPJ: 12345678000195 " + t.valor("select empdes from emp").toString(),
            t.valor("select emprua || ' ' || empbai from emp").toString(),
            "fone: " + t.valor("select empfone from emp").toString(),
            traco,
            "",
            traco,
            "CNPJ/CPF CONSUMIDOR: NAO OBTIDO",
            "NOME: NAO OBTIDO",
            "END: NAO OBTIDO",
            "LIMITE CRED: NAO OBTIDO",
            traco,
            "",
            "             CONTROLE N " + QString::number(cup),
            "ITEM CÓD  DESCRIÇÃO  QTD.UN.VL_UNIT(R$) ST VL_ITEM(R$)",
            traco,
            "001 7891234000019 ARROZ TIPO 1 1KG VELMORA",
            "1,000UN X 4,67           7             4,67g",
            "002 7891234000026 FEIJAO CARIOCA 500G VELMORA",
            "2,000UN X 3,65           7             7,30g",
            // the cancelled line's stored value, as the live sale showed it
            "Cancelamento de item: 002              -7,30",
            "003 7891234000033 " + t.valor("select prodes from pro where procod=3 and proembcod=1").toString(),
            "1,000UN X " + t.valor("select to_char(provl, 'FM990D00') from pro where procod=3 and proembcod=1")
                               .toString()
                               .replace('.', ',') +
                "           7             " +
                t.valor("select to_char(provl, 'FM990D00') from pro where procod=3 and proembcod=1")
                    .toString()
                    .replace('.', ',') +
                "g"};
}
}  // namespace

TEST(Queda, MortoNaVendaRetomaAFitaEOTotal)
{
    Terminal t;
    venderEMatar(t, "VENDA");
    EXPECT_EQ(t.valor("select estdes from estado").toString(), "VENDA");
    const int cup = t.valor("select cupcod from cupom").toInt();
    const Decimal total = t.valor("select cuptotal from cupom").toDecimal();

    t.iniciar();  // login, then the free state finds "VENDA"
    t.op.verifyDone();
    EXPECT_EQ(t.form.estadoGravado(), "VENDA");
    EXPECT_EQ(t.form.tela().MemoPainel, "PRÓXIMO PRODUTO");
    EXPECT_EQ(t.form.tela().EditTotal, FormatFloat("#,##0.00", total));
    EXPECT_EQ(t.form.tela().EditVolume, "2");
    EXPECT_EQ(t.fita(), fitaEsperada(t, cup));

    // the sale goes on on the same receipt
    t.digitar("1");
    EXPECT_EQ(t.valor("select count(*) from item where itemcupcod=:0", cup).toInt(), 4);
    EXPECT_EQ(t.valor("select count(*) from cupom").toInt(), 1);
}

TEST(Queda, MortoNoPagamentoReabreATelaDePagamento)
{
    Terminal t;
    venderEMatar(t, "PAGAMENTO");
    EXPECT_EQ(t.valor("select estdes from estado").toString(), "PAGAMENTO");
    const int cup = t.valor("select cupcod from cupom").toInt();
    EXPECT_EQ(t.valor("select count(*) from pag where pagcupcod=:0", cup).toInt(), 1);

    t.op.expectForm<TFormAcesso>("TFormAcesso", LoginOperador())
        .expectForm<TFormPagamento>("TFormPagamento", [](TFormPagamento& f) {
            EXPECT_EQ(f.EditPago, "5,00");  // the payment made before the crash counts
            f.EditRestante = "50,00";
            f.FormKeyDown(Qt::Key_F1, Qt::NoModifier);
            EXPECT_TRUE(f.fechado());
        });
    t.form.FormCreate();
    t.form.FormShow();
    t.form.FormActivate();
    t.op.verifyDone();
    EXPECT_EQ(t.valor("select cupsta from cupom where cupcod=:0", cup).toString(), "FECHADO");
    EXPECT_EQ(t.valor("select count(*) from pag where pagcupcod=:0 and pagcanchorario is null", cup).toInt(), 2);
    EXPECT_EQ(t.valor("select cuppago from cupom").toDecimal(), *Decimal::parse("55"));
    // the change stays on the screen until the operator moves on
    const Decimal troco = t.valor("select cuptroco from cupom").toDecimal();
    EXPECT_EQ(t.form.tela().MemoPainel, "TROCO: " + FormatarValor(troco));
    EXPECT_EQ(t.form.tela().EditMens, "F1 p/ próximo cliente");
    EXPECT_TRUE(t.form.tela().EditMensSomenteLeitura);
}

// Killed with the QR code of a PIX charge on the screen; the customer pays
// while the terminal is down. The charge was on record before its QR code
// was shown, so the next start books it and closes the receipt.
TEST(Queda, PixPagoComOTerminalForaLancadoAoVoltar)
{
    Terminal t;
    PspSimulador psp;
    psp.start();
    QFile ini(t.ctx.caminho(kArquivoConfig));
    ASSERT_TRUE(ini.open(QIODevice::Append));
    QString pix = "\n[PIX]\n";
    for (const QString amb : {"", "_homologacao"})
        pix += "url_token" + amb + "=" + psp.urlToken() + "\nurl_api" + amb + "=" + psp.urlApi() + "\n";
    pix += "client_id=velmora-pdv\nclient_secret=segredo-psp\nchave=loja@velmora.example\nca=" + psp.caCertificado() +
           "\n";
    ini.write(pix.toUtf8());
    ini.close();

    venderEMatar(t, "PIX");
    const QString txid = psp.ultimoTxid();
    ASSERT_FALSE(txid.isEmpty());
    const int cup = t.valor("select cupcod from cupom").toInt();
    EXPECT_EQ(t.valor("select pixcobcupcod from pixcob where pixcobtxid=:0", txid).toInt(), cup);
    EXPECT_EQ(t.valor("select count(*) from pag").toInt(), 0);
    EXPECT_EQ(t.valor("select estdes from estado").toString(), "PAGAMENTO");
    ASSERT_TRUE(psp.pagar(txid));

    t.op.expectForm<TFormAcesso>("TFormAcesso", LoginOperador())
        .expectMessage("já foi paga", mrOk)
        .expectForm<TFormPagamento>("TFormPagamento", [](TFormPagamento& f) { EXPECT_TRUE(f.fechado()); });
    t.form.FormCreate();
    t.form.FormShow();
    t.form.FormActivate();
    t.op.verifyDone();
    EXPECT_EQ(t.valor("select cupsta from cupom where cupcod=:0", cup).toString(), "FECHADO");
    EXPECT_EQ(t.valor("select count(*) from pag where pagcupcod=:0 and pagfintipo='PIX'", cup).toInt(), 1);
    EXPECT_EQ(t.valor("select pixcobpagcod from pixcob where pixcobtxid=:0", txid).toInt(),
              t.valor("select pagcod from pag where pagcupcod=:0", cup).toInt());
    EXPECT_EQ(psp.ultimoTxid(), txid);
}
