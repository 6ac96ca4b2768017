#include "payment/CartaoTEF.h"

#include <QRegularExpression>
#include "payment/Registro.h"
#include <QThread>

#include "db/Query.h"
#include "payment/TFormPagamento.h"
#include "payment/TefJanelas.h"
#include "payment/tef/PGWebApi.h"
#include "util/Formatos.h"
#include "util/FormStatus.h"

namespace {

QString dinheiro(Decimal v) { return QString::fromStdString(v.round(2).toString(2)); }

// Booked cards the library has now confirmed: the start-up leaves them alone.
void marcarConfirmados(Connection& c, const QStringList& nsus)
{
    for (const QString& nsu : nsus) {
        try {
            ExecutaQuery(c,
                         "update pag set pagtefconfirmado=now() where trim(pagtefnsu)=:0 and pagfintipo='TEF' "
                         "and pagtefconfirmado is null",
                         nsu.trimmed());
        } catch (const DbError& e) {
            // confirmed once more at the next start: the library keeps it so
            qCWarning(lcPayment, "TEF %s: %s", qUtf8Printable(nsu), qUtf8Printable(DescreverErro(e)));
        }
    }
}

}  // namespace

CartaoTEF::CartaoTEF(PortaVenda& v, Contexto& c, TDM& dm) : venda(v), ctx(c), DM(dm)
{
    DM.ImprimeTEF = [this] { ImprimeTEF(); };

    ComponenteTEF& t = DM.ACBrTEFD1;
    t.OnAguardaResp = [this](const QString& arquivo, int segundos, bool& interromper) {
        if (arquivo == "23" && DM.ACBrTEFD1.MouseTecladoBloqueado()) {
            DM.ACBrTEFD1.BloquearMouseTeclado(false);
            DM.estadoSimuladoEcf = TDM::stsAguardandoTEF;
            venda.setPainel("Aguardando Resposta do Pinpad.  Pressione <ESC> para Cancelar");
        } else if (arquivo != "23" && segundos != DM.FTempoDeEspera) {
            venda.setPainel("Aguardando: " + arquivo + " " + QString::number(segundos));
            DM.FTempoDeEspera = segundos;
        }
        operatorPort().processEvents();
        if (CancelarPinpad) {
            CancelarPinpad = false;
            interromper = true;
        }
    };
    t.OnExibeMsg = [this](TTefOperacaoMensagem op, const QString& msg) -> int {
        int r = mrOk;
        if (op == opmOK) {
            r = Mensagem(msg, tmInformacao);
        } else if (op == opmYesNo) {
            r = Mensagem(msg, tmConfirmacao);
        } else if (op == opmDestaqueVia) {
            // the copy is torn off while the status window shows the message
            QThread::msleep(ulong(qMin(200, TempoDestaqueViaMs)));
            TFormStatus st;
            st.Titulo = "Status TEF";
            for (int passado = 0; passado < TempoDestaqueViaMs; passado += 200) {
                st.mostrar(msg);
                operatorPort().processEvents();
                QThread::msleep(ulong(qMin(200, TempoDestaqueViaMs - passado)));
            }
            st.esconder();
        }
        operatorPort().processEvents();
        return r;
    };
    t.OnExibeQRCode = [this](const QString& dados) {
        if (DM.estadoSimuladoEcf != TDM::stsAguardandoTEF && DM.estadoSimuladoEcf != TDM::stsOperacaoTEF)
            DM.estadoSimuladoEcf = TDM::stsAguardandoTEF;
        if (dados.isEmpty()) {
            fecharQrCode();
            return;
        }
        AdicionarLinhaImpressao("</zera></ce><qrcode_largura>8</qrcode_largura><qrcode>" + dados + "</qrcode>" +
                                "</lf></lf></corte_total>");
        exibirQrCode(dados);
    };
    t.OnComandaECF = [this](TTefOperacaoECF op, const RespostaTEF*) -> int {
        try {
            switch (op) {
            case opeFechaGerencial:
            case opeFechaCupom:
            case opeFechaVinculado: DM.estadoSimuladoEcf = TDM::stsFinalizada; break;
            case opePulaLinhas: QThread::msleep(200); break;
            case opeSubTotalizaCupom:
                if (DM.estadoSimuladoEcf == TDM::stsIniciada) DM.estadoSimuladoEcf = TDM::stsEmPagamento;
                break;
            case opeCancelaCupom:
                DM.ACBrTEFD1.CancelarTransacoesPendentes();
                DM.estadoSimuladoEcf = TDM::stsCancelada;
                break;
            default: break;
            }
            return 1;
        } catch (...) {
            qCWarning(lcPayment, "TEF: comando %d da automação: %s", int(op), qUtf8Printable(DescreverErroAtual()));
            return 0;
        }
    };
    t.OnComandaECFSubtotaliza = [this](Decimal) {
        if (DM.estadoSimuladoEcf == TDM::stsIniciada) DM.estadoSimuladoEcf = TDM::stsEmPagamento;
        return 1;
    };
    t.OnComandaECFPagamento = [](const QString&, Decimal) { return 1; };
    t.OnComandaECFAbreVinculado = [](const QString&, const QString&, Decimal) { return 1; };
    t.OnComandaECFImprimeVia = [this](int, const QStringList& linhas) {
        AdicionarLinhaImpressao(linhas.join('\n'));
        return 1;
    };
    t.OnInfoECF = [this](TTefInfoECF i) -> QString {
        const Dataset& cup = *DM.FDQueryCup;
        const Decimal total = cup.active() && !cup.isEmpty() ? cup.field("cuptotal").toDecimal() : Decimal();
        switch (i) {
        case ineSubTotal: return dinheiro(total);
        case ineEstadoECF:
            return DM.estadoSimuladoEcf == TDM::stsIniciada      ? "V"
                   : DM.estadoSimuladoEcf == TDM::stsEmPagamento ? "P"
                                                                 : "L";
        case ineTotalAPagar: {
            // what this receipt still owes: its own booked payments, cards
            // included, are in cuppago; another receipt's cards never count
            const Decimal pago =
                cup.active() && !cup.isEmpty() ? cup.field("cuppago").toDecimal() : Decimal();
            return dinheiro(total - pago);
        }
        }
        return QString();
    };
    t.OnAguardaPinPad = [this] {
        // an Esc from before this PIN-pad step is not for it
        descartarEscPendente();
        DM.estadoSimuladoEcf = TDM::stsAguardandoTEF;
        operatorPort().processEvents();
    };
    t.OnAvaliarTransacaoPendente = [this](const RespostaTEF& p) { return avaliarPendente(p); };
    t.OnExibeMensagem = [this](const QString& msg, int tempo) {
        if (msg.isEmpty() && tempo >= 0) return;
        if (tempo < 0) {
            venda.setPainel(msg);
            operatorPort().processEvents();
            return;
        }
        descartarEscPendente();
        TFormExibeMensagem f;
        f.Mensagem = msg;
        f.TempoEspera = tempo;
        operatorPort().executar(f);
    };
    t.OnExibeMenu = [this](const QString& titulo, const QStringList& opcoes, int& escolhido) {
        if (opcoes.isEmpty()) return false;
        descartarEscPendente();
        TFormMenuTEF f;
        f.Titulo = titulo;
        f.Opcoes = opcoes;
        f.UsaBotaoVoltar = false;
        f.UsaTeclasDeAtalho = opcoes.first().startsWith("1 - ");
        f.ItemSelecionado = qBound(0, escolhido, int(opcoes.size()) - 1);
        operatorPort().executar(f);
        if (f.ModalResult != mrOk) return false;
        escolhido = f.ItemSelecionado;
        return true;
    };
    t.OnObtemCampo = [this](const DefinicaoCampo& d, QString& resposta) {
        descartarEscPendente();
        TFormObtemCampo f;
        f.Titulo = d.Titulo;
        f.TamanhoMaximo = d.TamanhoMaximo;
        f.TamanhoMinimo = d.TamanhoMinimo;
        f.ValorInicial = d.ValorInicial;
        f.Ocultar = d.OcultarDadosDigitados;
        f.Mascara = MascaraPayGoParaJanela(d.MascaraDeCaptura);
        f.Tipo = TipoCampoPayGo(d.MascaraDeCaptura, d.TipoDeEntrada);
        f.UsaBotaoVoltar = false;
        operatorPort().executar(f);
        if (f.ModalResult != mrOk) return false;
        resposta = f.Resposta();
        if (f.Tipo == tcoCurrency) resposta.remove(QRegularExpression("[^0-9]"));
        return true;
    };
}

CartaoTEF::~CartaoTEF()
{
    if (qr_ && currentOperatorPort()) currentOperatorPort()->ocultar(*qr_);
}

void CartaoTEF::pedirCancelamento()
{
    CancelarPinpad = true;
    DM.ACBrTEFD1.registrar(QStringLiteral("Esc do operador: cancelamento pedido"));
}

void CartaoTEF::descartarEscPendente()
{
    // keys already typed reach the screen first, then what they asked is dropped
    operatorPort().processEvents();
    if (!CancelarPinpad) return;
    CancelarPinpad = false;
    DM.ACBrTEFD1.registrar(QStringLiteral("Esc anterior a esta etapa descartado"));
}

void CartaoTEF::exibirQrCode(const QString& dados)
{
    if (!qr_) qr_ = std::make_unique<TFormQrCode>();
    qr_->ModalResult = 0;
    qr_->CopiaECola = dados;
    qr_->Matriz = MatrizQRCode(dados);
    qr_->TimerAtivo = false;
    // Esc on the QR window is Esc on the transaction
    qr_->aoEsc = [this] { pedirCancelamento(); };
    try {
        operatorPort().exibir(*qr_);
    } catch (const std::exception& e) {
        // the code is on paper already; the transaction goes on without the window
        qCWarning(lcPayment, "TEF: QR code não exibido: %s", qUtf8Printable(DescreverErro(e)));
        qr_.reset();
        return;
    }
    operatorPort().processEvents();
}

void CartaoTEF::fecharQrCode()
{
    if (!qr_) return;
    std::unique_ptr<TFormQrCode> q = std::move(qr_);
    q->fechar(mrCancel);
    if (OperatorPort* p = currentOperatorPort()) p->ocultar(*q);
}

bool CartaoTEF::passoCartao(TFormPagamento& f, Decimal valor)
{
    ComponenteTEF& t = DM.ACBrTEFD1;
    struct EmAndamento {
        CartaoTEF& f;
        explicit EmAndamento(CartaoTEF& p) : f(p) { f.CartaoEmAndamento = true, f.CancelarPinpad = false; }
        ~EmAndamento()
        {
            f.CartaoEmAndamento = false;
            f.CancelarPinpad = false;
            // a QR code of the transaction never outlives it
            f.fecharQrCode();
        }
    } emAndamento(*this);
    const PortaVenda::Ocupado o(venda, "terminal de cartão (PIN pad)");
    t.BloquearMouseTeclado(true);
    DM.estadoSimuladoEcf = TDM::stsIniciada;
    DM.AtualizaIndiceTEF(f.IndicePagto);
    venda.setPainel("INFORMAÇÃO NO PINPAD.");
    bool aprovada = false;
    try {
        aprovada = t.CRT(valor, "01");
    } catch (const ErroTEF& e) {
        qCWarning(lcPayment, "TEF: %s", qUtf8Printable(DescreverErro(e)));
        t.BloquearMouseTeclado(false);
        Mensagem(e.texto(), tmAdvertencia);
        return false;
    }
    DM.estadoSimuladoEcf = TDM::stsEmPagamento;
    if (!aprovada) {
        t.BloquearMouseTeclado(false);
        Mensagem("Transação Negada", tmAdvertencia);
        t.CancelarTransacoesPendentes();
        return false;
    }
    const RespostaTEF& r = t.RespostasPendentes.back();
    if (!r.TransacaoAprovada) {
        t.BloquearMouseTeclado(false);
        return false;
    }
    Dataset& pag = *f.FDQueryPag;
    const QString cob = pag.field("pagcobdes").toString();
    if (cob != "PIX" && cob != "pix") ctx.imprimeTEF = true;
    pag.setField("pagtefcnpj", r.CNPJCredenciadora);
    pag.setField("pagteftband", r.CodigoRedeAutorizada);
    pag.setField("pagtefcaut", r.CodigoAutorizacaoTransacao);
    pag.setField("pagtefnsu", r.NSU);
    pag.setField("pagtefrede", r.Rede);
    pag.setField("pagtefrefs", ReferenciasTEF(r));
    DM.guardarCartaoAprovado(r);
    // the vouchers go with the row: printed after the fiscal document, kept
    // there when the printer fails
    pag.setField("pagtefvias", ctx.imprimeTEF ? r.QtdVias : 0);
    pag.setField("pagtefviacliente", r.ViaCliente.join('\n'));
    pag.setField("pagtefviaestab", r.ViaEstabelecimento.join('\n'));
    t.BloquearMouseTeclado(false);
    return true;
}

void CartaoTEF::depoisGravarCartao(bool gravou)
{
    ComponenteTEF& t = DM.ACBrTEFD1;
    if (!t.Inicializado()) return;
    if (!gravou) {
        QStringList desfazer;
        for (const RespostaTEF& r : t.RespostasPendentes)
            if (r.TransacaoAprovada && !r.Confirmada && !r.Registrada) desfazer << r.NSU;
        t.CancelarTransacoesPendentes();
        for (const QString& nsu : desfazer) DM.esquecerCartao(nsu);
        return;
    }
    // its row is committed: whatever happens next on this screen, the card
    // is only ever confirmed
    QStringList lancadas;
    for (RespostaTEF& r : t.RespostasPendentes)
        if (r.TransacaoAprovada && !r.Confirmada) {
            r.Registrada = true;
            lancadas << r.NSU;
            DM.esquecerCartao(r.NSU);  // its row tells of it now
        }
    try {
        t.ConfirmarTransacoesPendentes();
        marcarConfirmados(DM.FDConnection1, lancadas);
    } catch (const ErroTEF& e) {
        // tried again when the receipt ends; else the library reports it
        // pending and it is confirmed against its row
        qCWarning(lcPayment, "TEF: %s", qUtf8Printable(DescreverErro(e)));
        venda.exibirErro(e.texto());
    }
}

uint32_t CartaoTEF::avaliarPendente(const RespostaTEF& p)
{
    // Confirmed only when the sale booked it (its NSU on a valid payment
    // row); a transaction approved but never written is reversed, so the
    // customer is not charged for a payment the store has no record of.
    const bool gravada =
        !p.NSU.trimmed().isEmpty() &&
        Encontrou(DM.FDConnection1, "select 1 from pag where trim(pagtefnsu)=:0 and pagcanchorario is null",
                  p.NSU.trimmed());
    // a confirmation the library refuses now it reports again at the next card
    if (gravada) marcarConfirmados(DM.FDConnection1, {p.NSU});
    return gravada ? PWCNF_CNF_MANU_AUT : PWCNF_REV_PWR_AUT;
}

void CartaoTEF::MeuAdministrativoTEF()
{
    ComponenteTEF& t = DM.ACBrTEFD1;
    const PortaVenda::Ocupado o(venda, "terminal de cartão (administrativo)");
    // F10 may come in the middle of a sale: its cards, their responses and
    // their vouchers (kept with its payment rows) are left as they are, and
    // the sale's state comes back when the operation ends
    struct Operacao {
        CartaoTEF& c;
        const TDM::tEstadoEcfSimulado antes;
        explicit Operacao(CartaoTEF& p) : c(p), antes(p.DM.estadoSimuladoEcf) {}
        ~Operacao()
        {
            c.CartaoEmAndamento = false;
            c.CancelarPinpad = false;
            c.fecharQrCode();
            const Dataset* cup = c.DM.FDQueryCup.get();
            const bool cupomAberto = cup && cup->active() && !cup->isEmpty() && cup->field("cupcod").toInt() > 0;
            c.DM.estadoSimuladoEcf = cupomAberto ? antes : TDM::stsFinalizada;
        }
    } operacao(*this);
    try {
        if (t.Inicializado()) t.DesInicializar();
        if (!DM.IniciarTEF()) throw ErroTEF("ACBrTEFD não inicializado.");
        DM.estadoSimuladoEcf = TDM::stsOperacaoTEF;
        CartaoEmAndamento = true;
        CancelarPinpad = false;
        t.ADM();
        EmTeste = true;
    } catch (const ErroTEF& e) {
        qCWarning(lcPayment, "TEF administrativo: %s", qUtf8Printable(DescreverErro(e)));
        venda.exibirErro(e.texto());
    }
}

void CartaoTEF::ImprimeTEF()
{
    DM.estadoSimuladoEcf = TDM::stsFinalizada;
    const Dataset& cup = *DM.FDQueryCup;
    const int cupcod = cup.active() && !cup.isEmpty() ? cup.field("cupcod").toInt() : 0;
    std::exception_ptr erro;
    try {
        ImprimirComprovantesTEF(cupcod, false);
    } catch (...) {
        erro = std::current_exception();
    }
    EncerrarCartoes(false);
    if (erro) std::rethrow_exception(erro);
}

void CartaoTEF::ImprimirComprovantesTEF(int cupcod, bool todos)
{
    Connection& c = DM.FDConnection1;
    const Result r = sql_OpenQuery(c,
                                   QString("select pagcod, pagtefnsu, pagtefvias, pagtefviacliente, pagtefviaestab from pag\n"
                                           "where pagcupcod=:0 and pagfintipo='TEF' and pagcanchorario is null\n"
                                           "and coalesce(pagtefvias,0) > 0") +
                                       (todos ? "" : " and pagtefimpresso is null") + "\norder by pagseq, pagcod",
                                   cupcod);
    if (r.rows() == 0) return;
    PosPrinter& p = DM.ACBrPosPrinter1;
    if (!p.Ativo()) p.Ativar();
    for (int i = 0; i < r.rows(); ++i) {
        RespostaTEF v;
        v.NSU = r.value(i, "pagtefnsu").toString().trimmed();
        v.QtdVias = r.value(i, "pagtefvias").toInt();
        v.ViaCliente = r.value(i, "pagtefviacliente").toString().split('\n');
        v.ViaEstabelecimento = r.value(i, "pagtefviaestab").toString().split('\n');
        DM.ACBrTEFD1.ImprimirComprovante(v);
        ExecutaQuery(c, "update pag set pagtefimpresso=now() where pagcod=:0", r.value(i, "pagcod"));
    }
}

void CartaoTEF::EncerrarCartoes(bool cancelados)
{
    ComponenteTEF& t = DM.ACBrTEFD1;
    // the receipt's payments were given up: their cards are no longer booked
    QStringList lancadas, todas;
    for (RespostaTEF& r : t.RespostasPendentes) {
        if (cancelados) r.Registrada = false;
        if (r.Registrada && r.TransacaoAprovada && !r.Confirmada) lancadas << r.NSU;
        todas << r.NSU;
    }
    try {
        t.EncerrarVenda();
        marcarConfirmados(DM.FDConnection1, lancadas);
        for (const QString& nsu : todas) DM.esquecerCartao(nsu);
    } catch (const ErroTEF& e) {
        qCWarning(lcPayment, "TEF: %s", qUtf8Printable(DescreverErro(e)));
        venda.exibirErro(e.texto());
    }
}

void CartaoTEF::FinalizarCartoesDoCupom(int cupcod)
{
    if (ctx.UsaTef) {
        try {
            ImprimirComprovantesTEF(cupcod, false);
        } catch (const std::exception& e) {
            qCWarning(lcPayment, "TEF: comprovante não impresso: %s", qUtf8Printable(DescreverErro(e)));
            Mensagem("Comprovante do cartão não impresso: " + QString::fromUtf8(e.what()) +
                         "\nEle fica guardado com a venda (controle " + QString::number(cupcod) +
                         ") e pode ser reimpresso pelo menu gerencial.",
                     tmAdvertencia);
        }
    }
    EncerrarCartoes(false);
}

void CartaoTEF::AdicionarLinhaImpressao(const QString& ALinha)
{
    PosPrinter& p = DM.ACBrPosPrinter1;
    if (!p.Ativo()) return;
    p.CortaPapel = true;
    p.Buffer.clear();
    p.Buffer << ALinha + "</corte_total>";
    p.Imprimir();
}

bool CartaoTEF::MeuUsaTEF()
{
    return EncontraValor(DM.FDConnection1, "select coalesce(pdvusatef,'N') from pdv where pdvcod=:0",
                         ctx.CodigoPDVLogado)
               .toString() == "S";
}
