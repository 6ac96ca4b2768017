// PIX payments against the PSP simulator over HTTPS: the charge, the QR
// window and its polling, the operator's cancellation, refusals; booked only
// when paid.
#include <QJsonDocument>
#include <QJsonObject>

#include "Caixa.h"
#include "LeituraQr.h"
#include "payment/CobrancasPix.h"
#include "payment/QrCode.h"
#include "printer/EscPosDecoder.h"
#include "psp/PspSimulador.h"

namespace {

struct CaixaPix : Caixa {
    PspSimulador psp{[] {
        OpcoesPspSim o;
        o.chave = "loja@velmora.example";
        return o;
    }()};
    explicit CaixaPix(const char* total = "37.40", int clicod = 0) : Caixa(total, clicod)
    {
        psp.start();
        ComponentePIX& p = dm.ACBrPixCD1;
        p.PSP.UrlToken = psp.urlToken();
        p.PSP.UrlApi = psp.urlApi();
        p.PSP.ClientID = "velmora-pdv";
        p.PSP.ClientSecret = "segredo-psp";
        p.PSP.ChavePIX = "loja@velmora.example";
        p.PSP.CAFile = psp.caCertificado();
        p.Recebedor.Nome = "MERCADO VELMORA";
        p.Recebedor.Cidade = "SAO PAULO";
        p.TimeOut = 10000;
        dm.ACBrPosPrinter1.Ativar();
        TFormPagamento::EsperaEntreConsultasMs = 0;
    }
    // Pays with F7 (PIX); `janela` plays the QR window.
    void pagarPix(const char* valor, std::function<void(TFormQrCode&, TFormPagamento&)> janela,
                  std::function<void(TFormPagamento&)> depois = {})
    {
        pagar([&](TFormPagamento& f) {
            f.EsperaAposCancelarMs = 0;
            op.expectForm<TFormQrCode>("TFormQrCode", [&](TFormQrCode& q) { janela(q, f); });
            tecla(f, valor, Qt::Key_F7);
            if (depois) depois(f);
            if (!f.fechado()) f.fechar(mrCancel);
        });
    }
    QString painel() const { return frm.tela().MemoPainel; }
    // The charge's record as another connection sees it (committed rows
    // only): receipt, amount, status, payment row (0: none), end-to-end id.
    Variante registro(const QString& txid)
    {
        Connection outra;
        db.conectar(outra);
        return EncontraValor(outra,
                             "select pixcobcupcod, pixcobvalor, pixcobstatus, coalesce(pixcobpagcod, 0), "
                             "coalesce(pixcobe2eid, '') from pixcob where pixcobtxid = :0",
                             txid);
    }
    // A PIX attempt on the open screen that ends unpaid: `janela` plays the
    // QR window (and leaves it closed), `mensagem` is the message that
    // follows, if any. The charge's txid.
    QString tentarPix(TFormPagamento& f, const char* valor, std::function<void(TFormQrCode&)> janela,
                      const char* mensagem = nullptr)
    {
        QString txid;
        op.expectForm<TFormQrCode>("TFormQrCode", [&](TFormQrCode& q) {
            txid = f.FluxoDados.TxID;
            janela(q);
        });
        if (mensagem) op.expectMessage(mensagem, mrOk);
        tecla(f, valor, Qt::Key_F7);
        return txid;
    }
    int pagcodPix() { return valor("select max(pagcod) from pag where pagcupcod = :0 and pagfintipo = 'PIX'").toInt(); }
};

}  // namespace

TEST(Pix, PagoNaQuartaConsultaFechaAJanelaEGrava)
{
    CaixaPix cx;
    cx.psp.pagarAposConsultas(4);
    QString txid;
    cx.pagarPix("37,40", [&](TFormQrCode& q, TFormPagamento& f) {
        txid = f.FluxoDados.TxID;
        EXPECT_FALSE(txid.isEmpty());
        EXPECT_TRUE(q.CopiaECola.startsWith("000201"));
        EXPECT_GT(q.Matriz.lado, 21);
        EXPECT_TRUE(q.TimerAtivo);
        // the charge is on record, committed, before its QR code is up:
        // another connection sees it
        const Variante r = cx.registro(txid);
        EXPECT_EQ(r[0].toInt(), cx.cupcod);
        EXPECT_EQ(r[1].toDecimal(), D("37.40"));
        EXPECT_EQ(r[2].toString(), "ATIVA");
        EXPECT_EQ(r[3].toInt(), 0);
        // the code on the screen reads as the PSP's BR Code, nothing before it
        const QByteArray lido = LerModulos(q.Matriz.lado, [&](int x, int y) { return q.Matriz.preto(x, y); });
        EXPECT_EQ(lido.toStdString(), q.CopiaECola.toStdString());
        EXPECT_EQ(lido.toStdString(), cx.psp.cobranca(txid)->pixCopiaECola.toStdString());
        EXPECT_EQ(ErroBrCode(lido).toStdString(), "");
        for (int s = 0; s < 3; ++s) {
            q.passar(5000);
            EXPECT_FALSE(q.fechado());
            EXPECT_EQ(cx.painel(), "AGUARDANDO PAGAMENTO");
        }
        q.passar(5000);
        EXPECT_TRUE(q.fechado());
        EXPECT_EQ(f.FluxoDados.QtdConsultas, 4);
    });
    const auto c = cx.psp.cobranca(txid);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->status, "CONCLUIDA");
    EXPECT_EQ(c->valorOriginal, "37.40");
    EXPECT_EQ(cx.painel(), "PAGAMENTO FINALIZADO");
    EXPECT_EQ(cx.contar("pag where pagcupcod = :0 and pagfintipo = 'PIX'"), 1);
    // the record points at the payment row, with the PIX's end-to-end id
    const Variante r = cx.registro(txid);
    EXPECT_EQ(r[2].toString(), "CONCLUIDA");
    EXPECT_NE(r[3].toInt(), 0);
    EXPECT_EQ(r[3].toInt(), cx.pagcodPix());
    EXPECT_EQ(r[4].toString(), c->endToEndId);
    // the PIX receipt of the payment screen
    QFile arq(cx.dir.filePath("impressora.prn"));
    ASSERT_TRUE(arq.open(QIODevice::ReadOnly));
    EXPECT_TRUE(DecodificarEscPos(arq.readAll()).join('\n').contains("* RECIBO DE PAGAMENTO PIX *"));
    // the request: key, expiry, amount; no payer without a customer
    const QJsonObject corpo = QJsonDocument::fromJson(cx.psp.ultimoCorpoJson()).object();
    EXPECT_EQ(corpo["chave"].toString(), "loja@velmora.example");
    EXPECT_EQ(corpo["calendario"].toObject()["expiracao"].toInt(), 3600);
    EXPECT_EQ(corpo["valor"].toObject()["original"].toString(), "37.40");
    EXPECT_FALSE(corpo.contains("devedor"));
}

TEST(Pix, EscCancelarMantemAJanelaEConsultando)
{
    CaixaPix cx;
    cx.pagarPix("37,40", [&](TFormQrCode& q, TFormPagamento& f) {
        cx.op.expectMessage("Deseja realmente Cancelar a Cobrança?", mrCancel, tmOkCancelar);
        q.esc();
        EXPECT_FALSE(q.fechado());
        EXPECT_TRUE(q.TimerAtivo);
        // then paid by the customer: the next poll sees it
        cx.psp.pagar(f.FluxoDados.TxID);
        q.passar(5000);
        EXPECT_TRUE(q.fechado());
    });
    EXPECT_EQ(cx.contar("pag where pagcupcod = :0"), 1);
}

TEST(Pix, OperadorCancelaACobranca)
{
    CaixaPix cx;
    QString txid;
    cx.pagarPix(
        "37,40",
        [&](TFormQrCode& q, TFormPagamento& f) {
            txid = f.FluxoDados.TxID;
            cx.op.expectMessage("Deseja realmente Cancelar a Cobrança?", mrOk, tmOkCancelar)
                .expectMessage("Cobrança cancelada com sucesso", mrOk);
            q.esc();
            EXPECT_TRUE(q.fechado());
        },
        [&](TFormPagamento& f) { EXPECT_FALSE(f.fechado()); });
    EXPECT_EQ(cx.psp.cobranca(txid)->status, "REMOVIDA_PELO_USUARIO_RECEBEDOR");
    EXPECT_EQ(cx.painel(), "PAGAMENTO CANCELADO");
    EXPECT_EQ(cx.contar("pag where pagcupcod = :0"), 0);
    EXPECT_EQ(cx.valor("select cuppago from cupom where cupcod = :0").toDecimal(), Decimal());
}

TEST(Pix, JaPagoNaoCancelaEFalhaDeRevisao)
{
    {
        CaixaPix cx;
        cx.pagarPix("37,40", [&](TFormQrCode& q, TFormPagamento& f) {
            cx.psp.pagar(f.FluxoDados.TxID);
            cx.op.expectMessage("Cobrança já foi PAGA. Impossível cancelar", mrOk);
            q.esc();
            EXPECT_TRUE(q.fechado());
        });
        EXPECT_EQ(cx.contar("pag where pagcupcod = :0"), 1);
    }
    CaixaPix cx;
    cx.psp.recusarRevisao(true);
    cx.pagarPix("37,40", [&](TFormQrCode& q, TFormPagamento&) {
        cx.op.expectMessage("Deseja realmente Cancelar a Cobrança?", mrOk, tmOkCancelar)
            .expectMessage("Falha ao Cancelar. Reiniciando Fluxo de Pagamento", mrOk);
        q.esc();
        EXPECT_TRUE(q.fechado());
    });
    EXPECT_EQ(cx.contar("pag where pagcupcod = :0"), 0);
}

TEST(Pix, CopiaEColaVazioVemDaLocalizacao)
{
    CaixaPix cx;
    cx.psp.copiaEColaVazio(true);
    cx.psp.pagarAposConsultas(1);
    cx.pagarPix("37,40", [&](TFormQrCode& q, TFormPagamento&) {
        const auto c = cx.psp.cobranca(cx.psp.ultimoTxid());
        ASSERT_TRUE(c);
        EXPECT_EQ(q.CopiaECola, cx.dm.ACBrPixCD1.GerarQRCodeDinamico(c->location));
        EXPECT_TRUE(q.CopiaECola.contains(c->location));
        q.passar(5000);
    });
    EXPECT_EQ(cx.contar("pag where pagcupcod = :0"), 1);
}

TEST(Pix, AposTrintaESeteConsultasParaDeConsultar)
{
    CaixaPix cx;
    cx.pagarPix("37,40", [&](TFormQrCode& q, TFormPagamento& f) {
        for (int i = 0; i < 40 && q.TimerAtivo; ++i) q.passar(5000);
        EXPECT_EQ(f.FluxoDados.QtdConsultas, 37);
        EXPECT_FALSE(q.TimerAtivo);
        EXPECT_FALSE(q.fechado());
        q.fechar(mrCancel);   // the operator closes it: not paid
    });
    EXPECT_EQ(cx.contar("pag where pagcupcod = :0"), 0);
}

TEST(Pix, RecusasEErros)
{
    {
        // a customer described without a document
        CaixaPix cx("37.40", 1);
        cx.sql("update cupom set cupclicnpjcpf = '' where cupcod = :0", cx.cupcod);
        cx.dm.FDQueryCup->refresh();
        cx.pagar([&](TFormPagamento& f) {
            cx.op.expectMessage("Informe o CPF do Cliente", mrOk);
            tecla(f, "37,40", Qt::Key_F7);
            EXPECT_FALSE(f.fechado());
            f.fechar(mrCancel);
        });
        EXPECT_EQ(cx.psp.ultimoTxid(), "");
    }
    {
        CaixaPix cx;
        cx.psp.recusarCriacao(true);
        cx.pagar([&](TFormPagamento& f) {
            cx.op.expectMessage("Erro ao criar cobrança: \r\n{", mrOk);
            tecla(f, "37,40", Qt::Key_F7);
            EXPECT_TRUE(f.FluxoDados.EmErro);
            f.fechar(mrCancel);
        });
        EXPECT_EQ(cx.contar("pag where pagcupcod = :0"), 0);
    }
    {
        // the PSP cannot be reached while polling: the panel says so and the
        // polling stops; the final query still finds it waiting
        CaixaPix cx;
        cx.pagarPix("37,40", [&](TFormQrCode& q, TFormPagamento& f) {
            cx.psp.falharConsultas(1);
            cx.op.expectMessage("Erro ao consultar cobrança\r\n", mrOk);
            q.passar(5000);
            EXPECT_TRUE(f.FluxoDados.EmErro);
            EXPECT_EQ(cx.painel(), "ERRO AO CONSULTAR");
            EXPECT_FALSE(q.TimerAtivo);
            q.fechar(mrCancel);
        });
        EXPECT_EQ(cx.contar("pag where pagcupcod = :0"), 0);
    }
}

TEST(Pix, ClienteComCpfOuCnpjComoPagador)
{
    struct Caso {
        int clicod;
        const char* documento;
        const char* campo;
        const char* esperado;
    };
    for (const Caso& c : {Caso{1, "11144477735", "cpf", "52998224725"},
                          Caso{21, "98765432000198", "cnpj", "98765432000198"}}) {
        CaixaPix cx("37.40", c.clicod);
        cx.sql("update cupom set cupclicnpjcpf = :0 where cupcod = :1", {c.documento, cx.cupcod});
        cx.dm.FDQueryCup->refresh();
        cx.psp.pagarAposConsultas(1);
        cx.pagarPix("37,40", [&](TFormQrCode& q, TFormPagamento&) { q.passar(5000); });
        const QJsonObject devedor =
            QJsonDocument::fromJson(cx.psp.ultimoCorpoJson()).object()["devedor"].toObject();
        EXPECT_EQ(devedor["nome"].toString(), "Consumidor");
        EXPECT_EQ(devedor[c.campo].toString(), c.esperado);
        EXPECT_EQ(devedor.size(), 2);
        EXPECT_EQ(cx.contar("pag where pagcupcod = :0"), 1) << c.documento;
    }
}

// Once the customer has paid, the payment is booked even when the PSP stops
// answering the final status call.
TEST(Pix, PagaELancadaMesmoSemRespostaNaConsultaFinal)
{
    const struct {
        const char* caso;
        bool vistaPeloPolling;   // else paid just as the window closed
        int falhas;              // status calls answered 503 after that
    } casos[] = {
        {"seen paid, the final call never answers", true, 100},
        {"paid as the window closed, the third try answers", false, 2},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        CaixaPix cx;
        if (c.vistaPeloPolling) cx.psp.pagarAposConsultas(1);
        QString txid;
        cx.pagarPix("37,40", [&](TFormQrCode& q, TFormPagamento& f) {
            txid = f.FluxoDados.TxID;
            if (c.vistaPeloPolling) {
                q.passar(5000);
                EXPECT_TRUE(q.fechado());
            } else {
                ASSERT_TRUE(cx.psp.pagar(txid));
                q.fechar(mrCancel);
            }
            cx.psp.falharConsultas(c.falhas);
        });
        EXPECT_EQ(cx.contar("pag where pagcupcod = :0 and pagfintipo = 'PIX'"), 1);
        EXPECT_EQ(cx.valor("select cuppago from cupom where cupcod = :0").toDecimal(), D("37.40"));
        EXPECT_EQ(cx.registro(txid)[3].toInt(), cx.pagcodPix());
        EXPECT_EQ(cx.painel(), "PAGAMENTO FINALIZADO");
    }
}

// Paid after the polling gave up: the next PIX key books that charge (its
// own amount, whatever was typed) and never makes a second one over it.
TEST(Pix, PagaDepoisDaJanelaLancadaNaProximaTentativaUmaVezSo)
{
    CaixaPix cx;
    QString primeira;
    cx.pagar([&](TFormPagamento& f) {
        primeira = cx.tentarPix(f, "20,00", [&](TFormQrCode& q) {
            for (int i = 0; i < 40 && q.TimerAtivo; ++i) q.passar(5000);
            EXPECT_EQ(f.FluxoDados.QtdConsultas, 37);
            q.fechar(mrCancel);
        });
        EXPECT_EQ(cx.contar("pag where pagcupcod = :0"), 0);

        ASSERT_TRUE(cx.psp.pagar(primeira));
        cx.op.expectMessage("já foi paga", mrOk);
        tecla(f, "37,40", Qt::Key_F7);
        EXPECT_EQ(cx.psp.ultimoTxid(), primeira);
        EXPECT_EQ(f.EditRestante, "17,40");

        // the rest is a charge of its own
        cx.psp.pagarAposConsultas(1);
        cx.op.expectForm<TFormQrCode>("TFormQrCode", [&](TFormQrCode& q) {
            EXPECT_NE(f.FluxoDados.TxID, primeira);
            q.passar(5000);
        });
        tecla(f, "17,40", Qt::Key_F7);
        EXPECT_TRUE(f.fechado());
    });
    EXPECT_EQ(cx.valor("select string_agg(pagseq || ':' || pagvalor::numeric(14, 2) || ':' || "
                       "pagtroco::numeric(14, 2), ',' order by pagseq) from pag where pagcupcod = :0")
                  .toString(),
              "1:20.00:0.00,2:17.40:0.00");
    // the installment follows the amount booked, not the one typed
    EXPECT_EQ(cx.valor("select string_agg(parcvalor::numeric(14, 2)::text, ',' order by parcpagcod) from parc "
                       "where parccupcod = :0")
                  .toString(),
              "20.00,17.40");
    EXPECT_EQ(cx.valor("select count(distinct pixcobpagcod) from pixcob where pixcobcupcod = :0").toInt(), 2);
    EXPECT_EQ(cx.registro(primeira)[3].toInt(),
              cx.valor("select pagcod from pag where pagcupcod = :0 and pagseq = 1").toInt());
}

// A waiting charge left behind is removed at the PSP before a new one, so
// the customer can no longer pay it by mistake.
TEST(Pix, CobrancaAnteriorAguardandoERemovidaAntesDaNova)
{
    CaixaPix cx;
    QString primeira;
    cx.pagar([&](TFormPagamento& f) {
        primeira = cx.tentarPix(f, "37,40", [&](TFormQrCode& q) { q.fechar(mrCancel); });
        EXPECT_EQ(cx.psp.cobranca(primeira)->status, "ATIVA");

        cx.op.expectForm<TFormQrCode>("TFormQrCode", [&](TFormQrCode& q) {
            EXPECT_NE(f.FluxoDados.TxID, primeira);
            EXPECT_EQ(cx.psp.cobranca(primeira)->status, "REMOVIDA_PELO_USUARIO_RECEBEDOR");
            EXPECT_FALSE(cx.psp.pagar(primeira));
            cx.psp.pagarAposConsultas(1);
            q.passar(5000);
        });
        tecla(f, "37,40", Qt::Key_F7);
        EXPECT_TRUE(f.fechado());
    });
    EXPECT_EQ(cx.registro(primeira)[2].toString(), "REMOVIDA_PELO_USUARIO_RECEBEDOR");
    EXPECT_EQ(cx.registro(primeira)[3].toInt(), 0);
    EXPECT_EQ(cx.contar("pag where pagcupcod = :0"), 1);
}

TEST(Pix, ValorAcimaDoRestanteRecusadoSemTroco)
{
    CaixaPix cx;
    cx.pagar([&](TFormPagamento& f) {
        cx.op.expectMessage("não pode ser maior que o restante a pagar (R$ 37,40)", mrOk);
        tecla(f, "50,00", Qt::Key_F7);
        EXPECT_FALSE(f.fechado());
        EXPECT_EQ(f.EditRestante, "50,00");
        f.fechar(mrCancel);
    });
    EXPECT_EQ(cx.psp.ultimoTxid(), "");
    EXPECT_EQ(cx.contar("pag where pagcupcod = :0"), 0);
    EXPECT_EQ(cx.valor("select cuptroco from cupom where cupcod = :0").toDecimal(), Decimal());
}

// The screen closed (the program went down) with the charge's state
// unknown; the customer paid. Opening the payment screen again books it at
// once, and only once.
TEST(Pix, PagaComATelaFechadaLancadaAoAbrirATela)
{
    CaixaPix cx;
    QString txid;
    cx.pagar([&](TFormPagamento& f) {
        txid = cx.tentarPix(
            f, "37,40",
            [&](TFormQrCode& q) {
                cx.psp.falharConsultas(3);
                q.fechar(mrCancel);
            },
            "fica registrada neste cupom");
        EXPECT_EQ(cx.painel(), "ERRO AO CONSULTAR");
        f.fechar(mrCancel);
    });
    EXPECT_EQ(cx.registro(txid)[2].toString(), "ATIVA");
    ASSERT_TRUE(cx.psp.pagar(txid));

    cx.op.expectMessage("já foi paga", mrOk);
    EXPECT_EQ(cx.pagar([&](TFormPagamento& f) { EXPECT_TRUE(f.fechado()); }), mrOk);
    EXPECT_EQ(cx.contar("pag where pagcupcod = :0 and pagfintipo = 'PIX'"), 1);
    EXPECT_EQ(cx.valor("select cuppago from cupom where cupcod = :0").toDecimal(), D("37.40"));
    EXPECT_EQ(cx.registro(txid)[3].toInt(), cx.pagcodPix());
    EXPECT_EQ(cx.psp.ultimoTxid(), txid);

    // opened once more: nothing left to book
    cx.pagar([&](TFormPagamento& f) {
        EXPECT_FALSE(f.fechado());
        f.fechar(mrCancel);
    });
    EXPECT_EQ(cx.contar("pag where pagcupcod = :0"), 1);
}

// A charge whose cancellation the PSP refused stays on record and is looked
// at again once its receipt has ended without it (a new object: as after a
// restart). Paid: the operator is told once and it is marked to be given
// back; removed, or expired: forgotten; still waiting: removed at the PSP.
// While its receipt is open, its own payment screen books it instead.
TEST(Pix, CobrancaDeixadaAposFalhaAoCancelar)
{
    enum Caso { Paga, RemovidaPeloPsp, RemovidaAgora, Vencida, CupomAberto };
    const struct {
        const char* nome;
        Caso caso;
        const char* status;   // on record afterwards
        int ficam;            // left to look at afterwards
    } casos[] = {
        {"paid after its receipt ended", Paga, "CONCLUIDA", 0},
        {"removed by the PSP", RemovidaPeloPsp, "REMOVIDA_PELO_PSP", 0},
        {"still waiting, removed now", RemovidaAgora, "REMOVIDA_PELO_USUARIO_RECEBEDOR", 0},
        {"still waiting past its expiry", Vencida, "EXPIRADA", 0},
        {"its receipt still open", CupomAberto, "ATIVA", 0},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        CaixaPix cx;
        cx.psp.recusarRevisao(true);
        QString txid;
        cx.pagar([&](TFormPagamento& f) {
            txid = cx.tentarPix(f, "37,40", [&](TFormQrCode& q) {
                cx.op.expectMessage("Deseja realmente Cancelar a Cobrança?", mrOk, tmOkCancelar)
                    .expectMessage("Falha ao Cancelar. Reiniciando Fluxo de Pagamento", mrOk);
                q.esc();
            });
            f.fechar(mrCancel);
        });
        ASSERT_EQ(cx.registro(txid)[2].toString(), "ATIVA");
        if (c.caso != CupomAberto) cx.sql("update cupom set cupsta = 'CANCELADO' where cupcod = :0", cx.cupcod);
        switch (c.caso) {
        case Paga:
        case CupomAberto: ASSERT_TRUE(cx.psp.pagar(txid)); break;
        case RemovidaPeloPsp: cx.psp.removerPeloPsp(true); break;
        case RemovidaAgora: cx.psp.recusarRevisao(false); break;
        case Vencida: cx.sql("update pixcob set pixcobcadhorario = now() - interval '2 hours' where pixcobtxid = :0", txid); break;
        }
        if (c.caso == Paga) cx.op.expectMessage("foi paga depois que o cupom foi encerrado", mrOk, tmAdvertencia);
        CobrancasPixPendentes depois(cx.frm, cx.dm);
        EXPECT_EQ(depois.verificar(), c.ficam);
        cx.op.verifyDone();
        const Variante r = cx.registro(txid);
        EXPECT_EQ(r[2].toString(), c.status);
        EXPECT_EQ(r[3].toInt(), 0);
        EXPECT_EQ(cx.valor("select pixcobavisado is not null from pixcob where pixcobtxid = :0", txid)[0].toBool(),
                  c.caso == Paga);
        if (c.caso == RemovidaAgora) EXPECT_EQ(cx.psp.cobranca(txid)->status, "REMOVIDA_PELO_USUARIO_RECEBEDOR");
        // told once: nothing left for the next look, the PSP not asked again
        const int consultas = cx.psp.cobranca(txid)->consultas;
        EXPECT_EQ(depois.verificar(), 0);
        EXPECT_EQ(cx.psp.cobranca(txid)->consultas, consultas);
        if (c.caso == CupomAberto) {
            cx.op.expectMessage("já foi paga", mrOk);
            EXPECT_EQ(cx.pagar([&](TFormPagamento& f) { EXPECT_TRUE(f.fechado()); }), mrOk);
            EXPECT_EQ(cx.registro(txid)[3].toInt(), cx.pagcodPix());
        }
    }
}

// The free state looks at the charges left behind at most once a minute.
TEST(Pix, CobrancasDeixadasVistasNoIntervalo)
{
    CaixaPix cx;
    cx.psp.recusarRevisao(true);
    QString txid;
    cx.pagar([&](TFormPagamento& f) {
        txid = cx.tentarPix(f, "37,40", [&](TFormQrCode& q) { q.fechar(mrCancel); });
        f.fechar(mrCancel);
    });
    cx.sql("update cupom set cupsta = 'CANCELADO' where cupcod = :0", cx.cupcod);
    cx.sql("update estado set estdes = 'LIVRE', estdt = now()");
    cx.dm.FDQueryEstado->refresh();
    CobrancasPixPendentes& p = cx.frm.cobrancasPix();
    const int antes = cx.psp.cobranca(txid)->consultas;
    cx.frm.MeuColocarCaixaLivre();
    EXPECT_EQ(cx.painel(), "CAIXA LIVRE");
    EXPECT_EQ(cx.psp.cobranca(txid)->consultas, antes + 1);
    cx.frm.MeuColocarCaixaLivre();
    EXPECT_EQ(cx.psp.cobranca(txid)->consultas, antes + 1);
    EXPECT_EQ(cx.registro(txid)[2].toString(), "ATIVA");
    p.IntervaloSeg = 0;
    p.verificarNoIntervalo();   // the pause set before still runs
    cx.psp.recusarRevisao(false);
    CobrancasPixPendentes outra(cx.frm, cx.dm);
    outra.IntervaloSeg = 0;
    outra.verificarNoIntervalo();
    EXPECT_EQ(cx.registro(txid)[2].toString(), "REMOVIDA_PELO_USUARIO_RECEBEDOR");
}
