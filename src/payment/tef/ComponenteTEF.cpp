#include "payment/tef/ComponenteTEF.h"
#include "payment/tef/Registro.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <cstring>

#include "payment/tef/PGWebApi.h"
#include "payment/tef/PGWebLib.h"

namespace {

// Items the library may ask for at once (the API suggests 9).
constexpr int kItens = 9;

QString texto(const char* s, size_t max)
{
    return QString::fromLatin1(s, int(strnlen(s, max)));
}

QByteArray ascii(const QString& s)
{
    // the library takes printable ASCII only
    QByteArray r;
    for (QChar ch : s.normalized(QString::NormalizationForm_D)) {
        const ushort u = ch.unicode();
        if (u >= 0x20 && u <= 0x7E) r += char(u);
    }
    return r;
}

QStringList linhasComprovante(const QString& t)
{
    if (t.isEmpty()) return {};
    QString s = t;
    s.replace("\r\n", "\n").replace('\r', '\n');
    QStringList l = s.split('\n');
    while (!l.isEmpty() && l.last().isEmpty()) l.removeLast();
    return l;
}

QString nomeRetorno(int16_t r)
{
    switch (r) {
    case PWRET_CANCEL: return QStringLiteral("Operação cancelada.");
    case PWRET_TIMEOUT: return QStringLiteral("Tempo esgotado no PIN pad.");
    case PWRET_HOSTCONNERR:
    case PWRET_HOSTCONNLOST:
    case PWRET_HOSTCONNUNK:
    case PWRET_HOSTTIMEOUT: return QStringLiteral("Sem comunicação com a rede de cartões.");
    case PWRET_PPNOTFOUND:
    case PWRET_PPCOMERR:
    case PWRET_PINPADERR: return QStringLiteral("PIN pad não encontrado ou sem comunicação.");
    default: return QStringLiteral("Transação não concluída (código %1).").arg(r);
    }
}

const char* nomeOperacao(uint8_t operacao)
{
    switch (operacao) {
    case PWOPER_SALE: return "venda";
    case PWOPER_ADMIN: return "administrativa";
    case PWOPER_INSTALL: return "instalação";
    case PWOPER_SALEVOID: return "cancelamento";
    default: return "operação";
    }
}

// The references a confirmation sends back, read from the given results
// (those of the last transaction, or those of a pending one).
RespostaTEF referencias(const PGWebLib& L, uint16_t reqNum, uint16_t locRef, uint16_t extRef, uint16_t virtMerch,
                        uint16_t authSyst)
{
    RespostaTEF r;
    r.ReqNum = L.resultado(reqNum);
    r.AutLocRef = L.resultado(locRef);
    r.AutExtRef = L.resultado(extRef);
    r.VirtMerch = L.resultado(virtMerch);
    r.AuthSyst = L.resultado(authSyst);
    r.NSU = r.AutExtRef;
    r.Rede = r.AuthSyst;
    return r;
}

}  // namespace

QString CodigoBandeira(const QString& nome)
{
    const QString n = nome.trimmed().toUpper();
    if (n.isEmpty()) return QString();
    if (n.contains("VISA")) return "001";
    if (n.contains("MASTER")) return "002";
    if (n.contains("AMEX") || n.contains("AMERICAN")) return "003";
    if (n.contains("SOROCRED")) return "004";
    return "099";
}

ComponenteTEF::ComponenteTEF() = default;
ComponenteTEF::~ComponenteTEF() = default;

void ComponenteTEF::Inicializar(TTefTipo tipo)
{
    if (tipo != gpPayGoWeb) throw ErroTEF("Tipo de TEF não suportado.");
    if (Inicializado()) return;
    if (!lib_) {
        auto lib = std::make_unique<PGWebLib>();
        QString erro;
        if (!lib->carregar(Biblioteca, erro)) throw ErroTEF(erro);
        lib_ = std::move(lib);
    }
    if (DiretorioTrabalho.isEmpty() || !QDir().mkpath(DiretorioTrabalho))
        throw ErroTEF("Pasta de trabalho do TEF inválida: " + DiretorioTrabalho);
    const int16_t r = lib_->iInit(QDir::toNativeSeparators(DiretorioTrabalho).toLocal8Bit().constData());
    qCInfo(lcTef, "início da biblioteca %s: código %d", qUtf8Printable(Biblioteca), int(r));
    // a library already started in this process answers INVCALL
    if (r != PWRET_OK && r != PWRET_INVCALL)
        throw ErroTEF(r == PWRET_WRITERR ? "Sem permissão de escrita na pasta do TEF: " + DiretorioTrabalho
                                         : "Falha ao iniciar o TEF (código " + QString::number(r) + ").");
    tipo_ = tipo;
}

void ComponenteTEF::DesInicializar()
{
    // the library stays loaded: it starts once per process
    tipo_ = gpNenhum;
}

void ComponenteTEF::BloquearMouseTeclado(bool bloquear)
{
    bloqueado_ = bloquear;
    if (OnBloqueiaMouseTeclado) OnBloqueiaMouseTeclado(bloquear);
}

void ComponenteTEF::mostrar(TTefOperacaoMensagem op, const QString& t)
{
    if (!t.isEmpty() && OnExibeMsg) OnExibeMsg(op, t);
}

bool ComponenteTEF::CRT(Decimal valor, const QString& indiceFPG)
{
    if (!Inicializado()) throw ErroTEF("ACBrTEFD não inicializado.");
    const Decimal v = valor.round(2);
    if (!(v > Decimal())) throw ErroTEF("Valor da transação inválido: " + QString::fromStdString(v.toString(2)));
    if (OnInfoECF) {
        const auto falta = Decimal::parse(OnInfoECF(ineTotalAPagar).trimmed().replace(',', '.').toStdString());
        if (falta && v > *falta)
            throw ErroTEF("Valor da transação (" + QString::fromStdString(v.toString(2)) +
                          ") maior que o saldo a pagar (" + QString::fromStdString(falta->toString(2)) + ").");
    }
    if (!MultiplosCartoes)
        for (const RespostaTEF& r : RespostasPendentes)
            if (!r.Confirmada) throw ErroTEF("Há uma transação de cartão pendente de confirmação.");

    std::vector<std::pair<uint16_t, QString>> p{
        {PWINFO_AUTNAME, Identificacao.NomeAplicacao},
        {PWINFO_AUTVER, Identificacao.VersaoAplicacao},
        {PWINFO_AUTDEV, Identificacao.SoftwareHouse},
        {PWINFO_AUTCAP, QString::number((SuportaViasDiferenciadas ? 8 : 0) + (UtilizaSaldoTotalVoucher ? 32 : 0))},
        {PWINFO_TOTAMNT, QString::number(v.emUnidades(2, Arredondamento::MetadePar))},
        {PWINFO_CURRENCY, "986"},
        {PWINFO_CURREXP, "2"},
    };
    for (const auto& [id, valorParam] : ParametrosAdicionais) p.emplace_back(id, valorParam);
    RespostaTEF r;
    const Fim fim = executar(PWOPER_SALE, p, &r);
    if (fim != Fim::Aprovada) return false;
    r.ValorTotal = v;
    RespostasPendentes.push_back(r);
    return true;
}

bool ComponenteTEF::ADM()
{
    if (!Inicializado()) throw ErroTEF("ACBrTEFD não inicializado.");
    std::vector<std::pair<uint16_t, QString>> p{{PWINFO_AUTNAME, Identificacao.NomeAplicacao},
                                                {PWINFO_AUTVER, Identificacao.VersaoAplicacao},
                                                {PWINFO_AUTDEV, Identificacao.SoftwareHouse}};
    for (const auto& [id, valorParam] : ParametrosAdicionais) p.emplace_back(id, valorParam);
    RespostaTEF r;
    const Fim fim = executar(PWOPER_ADMIN, p, &r);
    if (fim == Fim::Aprovada && r.QtdVias > 0 && (!r.ViaCliente.isEmpty() || !r.ViaEstabelecimento.isEmpty())) {
        // an administrative receipt (a reprint, a report) is printed at once;
        // a sale's transactions held meanwhile stay as they are
        ImprimirComprovante(r);
    }
    return fim == Fim::Aprovada;
}

QString ComponenteTEF::CDP(const QString& tipo)
{
    if (!Inicializado()) throw ErroTEF("ACBrTEFD não inicializado.");
    if (tipo != "F" || !lib_->iPPGetUserData) return QString();
    char dado[64] = {};
    QElapsedTimer relogio;
    relogio.start();
    const int16_t r = lib_->iPPGetUserData(PWUSRDATA_CPF, 11, 11, 60, dado);
    // the number typed is the customer's: only that it came
    qCInfo(lcTef, "CPF no PIN pad: %lld ms, código %d", relogio.elapsed(), int(r));
    if (r != PWRET_OK) return QString();
    QString cpf = QString::fromLatin1(dado, int(strnlen(dado, sizeof dado)));
    cpf.remove(QRegularExpression("[^0-9]"));
    return cpf;
}

ComponenteTEF::Fim ComponenteTEF::executar(uint8_t operacao, const std::vector<std::pair<uint16_t, QString>>& params,
                                           RespostaTEF* resposta)
{
    PGWebLib& L = *lib_;
    bool instalou = false, pendenteResolvida = false;
    // one line per transaction: what, how long, the library's result code;
    // never a captured field, the card or a voucher
    QElapsedTimer relogio;
    relogio.start();
    auto terminar = [&](Fim fim, int16_t codigo, const QString& detalhe = {}) {
        static const char* const nomes[] = {"aprovada", "negada", "cancelada"};
        qCInfo(lcTef, "%s (0x%02x): %lld ms, código %d, %s%s", nomeOperacao(operacao), unsigned(operacao),
               relogio.elapsed(), int(codigo), nomes[int(fim)], qUtf8Printable(detalhe));
        return fim;
    };
    for (;;) {
        int16_t r = L.iNewTransac(operacao);
        if (r != PWRET_OK) throw ErroTEF("Falha ao iniciar a transação de cartão (código " + QString::number(r) + ").");
        for (const auto& [id, valor] : params) {
            if (valor.isEmpty()) continue;
            r = L.iAddParam(id, ascii(valor).constData());
            if (r != PWRET_OK)
                throw ErroTEF("Parâmetro " + QString::number(id) + " recusado pelo TEF (código " + QString::number(r) +
                              ").");
        }
        PW_GetData itens[kItens];
        for (;;) {
            std::memset(itens, 0, sizeof itens);
            int16_t n = kItens;
            r = L.iExecTransac(itens, &n);
            if (r == PWRET_MOREDATA) {
                // the operator gave up: the library drops the unfinished
                // transaction when the next one starts
                if (!capturar(itens, n)) return terminar(Fim::Cancelada, r, ", desistência na captura");
                continue;
            }
            if (r == PWRET_NOTHING) {
                bool parar = false;
                if (OnAguardaResp) OnAguardaResp("23", 0, parar);
                continue;
            }
            break;
        }
        if (r == PWRET_FROMHOSTPENDTRN && !pendenteResolvida) {
            resolverPendente();
            pendenteResolvida = true;
            continue;
        }
        if (r == PWRET_NOTINST && operacao != PWOPER_INSTALL && !instalou) {
            // first run on this machine: the library installs itself first
            instalou = true;
            if (executar(PWOPER_INSTALL, {}, nullptr) != Fim::Aprovada) return terminar(Fim::Negada, r);
            continue;
        }
        if (r != PWRET_OK) {
            QString msg = L.resultado(PWINFO_RESULTMSG);
            if (msg.isEmpty()) msg = nomeRetorno(r);
            mostrar(opmOK, msg.replace('\r', '\n'));
            return terminar(r == PWRET_CANCEL ? Fim::Cancelada : Fim::Negada, r);
        }
        if (resposta) {
            *resposta = lerResposta();
            resposta->TransacaoAprovada = true;
            // nothing to confirm when the library does not ask for it
            resposta->Confirmada = L.resultado(PWINFO_CNFREQ).trimmed() != "1";
            if (operacao == PWOPER_ADMIN && !resposta->Confirmada) confirmar(*resposta, PWCNF_CNF_AUTO);
            return terminar(Fim::Aprovada, r,
                            ", NSU " + resposta->NSU + ", rede " + resposta->Rede + ", bandeira " +
                                resposta->NomeAdministradora + (resposta->Confirmada ? "" : ", a confirmar"));
        }
        return terminar(Fim::Aprovada, r);
    }
}

bool ComponenteTEF::capturar(PW_GetData* itens, int n)
{
    PGWebLib& L = *lib_;
    for (int i = 0; i < n && i < kItens; ++i) {
        const PW_GetData& it = itens[i];
        switch (it.bTipoDeDado) {
        case PWDAT_MENU: {
            QStringList opcoes;
            for (int o = 0; o < it.bNumOpcoesMenu && o < 40; ++o)
                opcoes << texto(it.vszTextoMenu[o], sizeof it.vszTextoMenu[o]);
            if (opcoes.isEmpty()) return false;
            int escolhido = it.bItemInicial < opcoes.size() ? it.bItemInicial : 0;
            if (!OnExibeMenu || !OnExibeMenu(texto(it.szPrompt, sizeof it.szPrompt), opcoes, escolhido)) return false;
            if (escolhido < 0 || escolhido >= opcoes.size()) return false;
            L.iAddParam(it.wIdentificador, it.vszValorMenu[escolhido]);
            break;
        }
        case PWDAT_TYPED:
        case PWDAT_BARCODE:
        case PWDAT_USERAUTH: {
            DefinicaoCampo d;
            d.Titulo = texto(it.szPrompt, sizeof it.szPrompt);
            d.MascaraDeCaptura = texto(it.szMascaraDeCaptura, sizeof it.szMascaraDeCaptura);
            d.TamanhoMinimo = it.bTamanhoMinimo;
            d.TamanhoMaximo = it.bTamanhoMaximo;
            d.OcultarDadosDigitados = it.bOcultarDadosDigitados;
            d.ValorInicial = texto(it.szValorInicial, sizeof it.szValorInicial);
            d.TipoDeEntrada = it.bTiposEntradaPermitidos;
            d.AceitaNulo = it.bAceitaNulo;
            QString resposta;
            if (!OnObtemCampo || !OnObtemCampo(d, resposta)) return false;
            L.iAddParam(it.wIdentificador, ascii(resposta).constData());
            break;
        }
        case PWDAT_DSPQRCODE:
            if (OnExibeQRCode) OnExibeQRCode(texto(it.szPrompt, sizeof it.szPrompt));
            break;
        default:
            if (!pinpad(it, i)) return true;   // the library tells how it ended at the next call
            break;
        }
    }
    return true;
}

bool ComponenteTEF::pinpad(const PW_GetData& it, int indice)
{
    PGWebLib& L = *lib_;
    int16_t r = PWRET_OK;
    const uint16_t i = uint16_t(indice);
    auto chamar = [&](PW_iPPIndex_t f) { r = f ? f(i) : PWRET_INVCALL; };
    switch (it.bTipoDeDado) {
    case PWDAT_CARDINF: chamar(L.iPPGetCard); break;
    case PWDAT_PPENCPIN: chamar(L.iPPGetPIN); break;
    case PWDAT_PPENTRY: chamar(L.iPPGetData); break;
    case PWDAT_CARDOFF: chamar(L.iPPGoOnChip); break;
    case PWDAT_CARDONL: chamar(L.iPPFinishChip); break;
    case PWDAT_PPCONF: chamar(L.iPPConfirmData); break;
    case PWDAT_PPGENCMD: chamar(L.iPPGenericCMD); break;
    case PWDAT_PPDATAPOSCNF: chamar(L.iPPPositiveConfirmation); break;
    case PWDAT_TSTKEY: chamar(L.iPPTestKey); break;
    case PWDAT_PPREMCRD: r = L.iPPRemoveCard ? L.iPPRemoveCard() : PWRET_INVCALL; break;
    default: return true;   // nothing we know to do: the library asks again or ends
    }
    if (r != PWRET_OK) return false;
    if (OnAguardaPinPad) OnAguardaPinPad();
    char visor[1024];
    bool abortado = false;
    for (;;) {
        std::memset(visor, 0, sizeof visor);
        r = L.iPPEventLoop(visor, sizeof visor);
        if (r == PWRET_DISPLAY) {
            QString m = texto(visor, sizeof visor);
            m.replace('\r', '\n');
            if (OnExibeMensagem) OnExibeMensagem(m.trimmed(), -1);
            continue;
        }
        if (r == PWRET_NOTHING) {
            bool parar = false;
            if (OnAguardaResp) OnAguardaResp("23", 0, parar);
            if (parar && !abortado) {
                abortado = true;
                if (L.iPPAbort) L.iPPAbort();
            }
            continue;
        }
        break;
    }
    if (OnExibeMensagem) OnExibeMensagem(QString(), -1);
    return r == PWRET_OK;
}

RespostaTEF ComponenteTEF::lerResposta() const
{
    const PGWebLib& L = *lib_;
    RespostaTEF r = referencias(L, PWINFO_REQNUM, PWINFO_AUTLOCREF, PWINFO_AUTEXTREF, PWINFO_VIRTMERCH, PWINFO_AUTHSYST);
    r.CodigoAutorizacaoTransacao = L.resultado(PWINFO_AUTHCODE);
    r.NomeAdministradora = L.resultado(PWINFO_CARDNAMESTD);
    if (r.NomeAdministradora.isEmpty()) r.NomeAdministradora = L.resultado(PWINFO_CARDNAME);
    r.CodigoRedeAutorizada = CodigoBandeira(r.NomeAdministradora);
    r.TextoEspecialOperador = L.resultado(PWINFO_RESULTMSG);
    r.Parcelas = L.resultado(PWINFO_INSTALLMENTS).toInt();
    const QString total = L.resultado(PWINFO_TOTAMNT).trimmed();
    bool ok = false;
    const qlonglong centavos = total.toLongLong(&ok);
    // read after the approval: an amount beyond any sale reads as none rather
    // than throw the approved transaction away
    if (ok && centavos <= Decimal::kMaxRaw / 100 && centavos >= -Decimal::kMaxRaw / 100)
        r.ValorTotal = Decimal::deUnidades(centavos, 2);
    bool temVias = false;
    const int vias = L.resultado(PWINFO_RCPTPRN).toInt(&temVias);
    r.QtdVias = temVias ? vias : 3;
    const QStringList cliente = linhasComprovante(L.resultado(PWINFO_RCPTCHOLDER));
    const QStringList loja = linhasComprovante(L.resultado(PWINFO_RCPTMERCH));
    const QStringList completo = linhasComprovante(L.resultado(PWINFO_RCPTFULL));
    if (SuportaViasDiferenciadas && (!cliente.isEmpty() || !loja.isEmpty())) {
        r.ViaCliente = cliente;
        r.ViaEstabelecimento = loja;
    } else {
        r.ViaCliente = r.ViaEstabelecimento = completo;
    }
    return r;
}

void ComponenteTEF::resolverPendente()
{
    RespostaTEF p = referencias(*lib_, PWINFO_PNDREQNUM, PWINFO_PNDAUTLOCREF, PWINFO_PNDAUTEXTREF,
                                PWINFO_PNDVIRTMERCH, PWINFO_PNDAUTHSYST);
    const uint32_t status = OnAvaliarTransacaoPendente ? OnAvaliarTransacaoPendente(p) : PWCNF_REV_PWR_AUT;
    confirmar(p, status);
}

void ComponenteTEF::confirmar(RespostaTEF& r, uint32_t status)
{
    QElapsedTimer relogio;
    relogio.start();
    const int16_t ret = lib_->iConfirmation(status, ascii(r.ReqNum).constData(), ascii(r.AutLocRef).constData(),
                                            ascii(r.AutExtRef).constData(), ascii(r.VirtMerch).constData(),
                                            ascii(r.AuthSyst).constData());
    // 0x..21 confirms, 0x..31 reverses
    qCInfo(lcTef, "%s NSU %s (0x%x): %lld ms, código %d", (status & 0xFF) == 0x31 ? "desfazimento" : "confirmação",
           qUtf8Printable(r.NSU), unsigned(status), relogio.elapsed(), int(ret));
    if (ret != PWRET_OK)
        throw ErroTEF("O TEF recusou a confirmação da transação NSU " + r.NSU + " (código " + QString::number(ret) +
                      ").");
    r.Confirmada = true;
}

void ComponenteTEF::ConfirmarLancada(RespostaTEF& r)
{
    if (!Inicializado()) throw ErroTEF("ACBrTEFD não inicializado.");
    confirmar(r, PWCNF_CNF_MANU_AUT);
}

void ComponenteTEF::DesfazerNaoLancada(RespostaTEF& r)
{
    if (!Inicializado()) throw ErroTEF("ACBrTEFD não inicializado.");
    confirmar(r, PWCNF_REV_MANU_AUT);
}

QString ReferenciasTEF(const RespostaTEF& r)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject{{"reqnum", r.ReqNum},
                                                       {"autlocref", r.AutLocRef},
                                                       {"autextref", r.AutExtRef},
                                                       {"virtmerch", r.VirtMerch},
                                                       {"authsyst", r.AuthSyst}})
                                 .toJson(QJsonDocument::Compact));
}

RespostaTEF RespostaDasReferencias(const QString& texto)
{
    const QJsonObject o = QJsonDocument::fromJson(texto.toUtf8()).object();
    RespostaTEF r;
    r.ReqNum = o["reqnum"].toString();
    r.AutLocRef = o["autlocref"].toString();
    r.AutExtRef = o["autextref"].toString();
    r.VirtMerch = o["virtmerch"].toString();
    r.AuthSyst = o["authsyst"].toString();
    r.NSU = r.AutExtRef;
    r.Rede = r.AuthSyst;
    r.TransacaoAprovada = true;
    r.Registrada = true;
    return r;
}

void ComponenteTEF::ConfirmarTransacoesPendentes()
{
    for (RespostaTEF& r : RespostasPendentes)
        if (r.TransacaoAprovada && !r.Confirmada) confirmar(r, PWCNF_CNF_AUTO);
}

void ComponenteTEF::CancelarTransacoesPendentes()
{
    std::vector<RespostaTEF> ficam;
    for (RespostaTEF& r : RespostasPendentes) {
        if (r.Confirmada || r.Registrada) {
            // charged, or booked by the sale: never reversed from here
            ficam.push_back(r);
            continue;
        }
        if (Inicializado() && r.TransacaoAprovada) confirmar(r, PWCNF_REV_MANU_AUT);
    }
    RespostasPendentes = std::move(ficam);
}

void ComponenteTEF::ImprimirComprovante(const RespostaTEF& r)
{
    std::vector<QStringList> vias;
    if ((r.QtdVias & 1) && !r.ViaCliente.isEmpty()) vias.push_back(r.ViaCliente);
    if ((r.QtdVias & 2) && !r.ViaEstabelecimento.isEmpty()) vias.push_back(r.ViaEstabelecimento);
    for (size_t i = 0; i < vias.size(); ++i) {
        if (i > 0 && OnExibeMsg) OnExibeMsg(opmDestaqueVia, "Destaque a " + QString::number(i) + "ª Via");
        if (OnComandaECFImprimeVia) OnComandaECFImprimeVia(int(i) + 1, vias[i]);
    }
    if (!vias.empty() && OnComandaECF) OnComandaECF(opeFechaVinculado, &r);
}

void ComponenteTEF::EncerrarVenda()
{
    std::vector<RespostaTEF> lista = std::move(RespostasPendentes);
    RespostasPendentes.clear();
    QString falha;
    for (RespostaTEF& r : lista) {
        if (r.Confirmada || !r.TransacaoAprovada || !Inicializado()) continue;
        try {
            confirmar(r, r.Registrada ? PWCNF_CNF_AUTO : PWCNF_REV_MANU_AUT);
        } catch (const ErroTEF& e) {
            // the others are still let go; the last failure is thrown after
            qCWarning(lcTef, "NSU %s: %s", qUtf8Printable(r.NSU), qUtf8Printable(DescreverErro(e)));
            falha = e.texto();
        }
    }
    if (!falha.isEmpty()) throw ErroTEF(falha);
}
