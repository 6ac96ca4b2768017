#include "payment/tef/ComponenteTEF.h"
#include "payment/tef/Registro.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Parameters whose values may go to the card log: the automation's own
// (amount, names, card kind); anything else (what the operator typed, which
// may be a card number, its expiry or security code) only by its length.
bool parametroClaro(uint16_t id)
{
    switch (id) {
    case PWINFO_AUTNAME: case PWINFO_AUTVER: case PWINFO_AUTDEV: case PWINFO_AUTCAP: case PWINFO_TOTAMNT:
    case PWINFO_CURRENCY: case PWINFO_CURREXP: case PWINFO_CARDTYPE: case PWINFO_FINTYPE: case PWINFO_AUTHSYST:
    case PWINFO_PAYMNTTYPE: case PWINFO_INSTALLMENTS: case PWINFO_FISCALREF: return true;
    default: return false;
    }
}

QString valorParaLog(uint16_t id, const QString& v)
{
    return parametroClaro(id) ? "\"" + v + "\"" : QStringLiteral("<%1 caracteres>").arg(v.size());
}

// The card log's file: created owner-only, appended; a link or a file of
// another user in its place is refused (the folder may be a shared one).
// Kept to about 1 MB: the one before is renamed with ".1".
constexpr qint64 kTamanhoLog = 1024 * 1024;

int abrirLog(const QString& caminho)
{
    const QFileInfo fi(caminho);
    QDir().mkpath(fi.absolutePath());
    const QByteArray nome = QFile::encodeName(caminho);
    struct stat st {};
    if (::lstat(nome.constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > kTamanhoLog)
        ::rename(nome.constData(), QFile::encodeName(caminho + ".1").constData());
    const int fd = ::open(nome.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || ::fchmod(fd, 0600) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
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

QString MascararCartao(const QString& texto)
{
    static const QRegularExpression numero(QStringLiteral("\\d{13,}"));
    QString r = texto;
    QRegularExpressionMatchIterator it = numero.globalMatch(texto);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QString n = m.captured();
        r.replace(int(m.capturedStart()), n.size(), n.left(6) + QString(n.size() - 10, '*') + n.right(4));
    }
    return r;
}

void ComponenteTEF::registrar(const QString& linha) const
{
    if (ArqLOG.isEmpty()) return;
    QString l = MascararCartao(linha);
    l.replace(QLatin1String("\r\n"), QLatin1String(" | ")).replace('\r', QLatin1String(" | ")).replace('\n', QLatin1String(" | "));
    const QByteArray dados =
        (QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) + ' ' + l + '\n').toUtf8();
    // the sale goes on without its card log; the program's log says why, once
    static QString semLog;
    const int fd = abrirLog(ArqLOG);
    if (fd < 0) {
        if (semLog != ArqLOG)
            qCWarning(lcTef, "log do TEF %s não pôde ser aberto: %s", qUtf8Printable(ArqLOG), std::strerror(errno));
        semLog = ArqLOG;
        return;
    }
    semLog.clear();
    const char* p = dados.constData();
    qint64 n = dados.size();
    while (n > 0) {
        const ssize_t w = ::write(fd, p, size_t(n));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) break;   // a full disk must not stop the sale
        p += w;
        n -= w;
    }
    ::close(fd);
}

ComponenteTEF::ComponenteTEF() = default;
ComponenteTEF::~ComponenteTEF() = default;

void ComponenteTEF::Inicializar(TTefTipo tipo)
{
    if (tipo != gpPayGoWeb) throw ErroTEF("Tipo de TEF não suportado.");
    if (!Indisponivel.isEmpty()) throw ErroTEF(Indisponivel);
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
    registrar(QStringLiteral("PW_iInit(%1) = %2").arg(DiretorioTrabalho).arg(r));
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
    registrar(QStringLiteral("mensagem ao operador: \"%1\"").arg(t));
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
    registrar(QStringLiteral("PW_iPPGetUserData(CPF) = %1").arg(r));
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
    // a QR code the library put up and did not take down goes with the
    // transaction, however it ends
    struct QrNaTela {
        const ComponenteTEF& c;
        bool ativo = false;
        ~QrNaTela()
        {
            if (!ativo || !c.OnExibeQRCode) return;
            c.registrar(QStringLiteral("QR code: retirado no fim da transação"));
            c.OnExibeQRCode(QString());
        }
    } qrNaTela{*this};
    // one line per transaction: what, how long, the library's result code;
    // never a captured field, the card or a voucher
    QElapsedTimer relogio;
    relogio.start();
    auto terminar = [&](Fim fim, int16_t codigo, const QString& detalhe = {}) {
        static const char* const nomes[] = {"aprovada", "negada", "cancelada"};
        qCInfo(lcTef, "%s (0x%02x): %lld ms, código %d, %s%s", nomeOperacao(operacao), unsigned(operacao),
               relogio.elapsed(), int(codigo), nomes[int(fim)], qUtf8Printable(detalhe));
        registrar(QStringLiteral("fim da transação %1: %2 ms, código %3, %4%5")
                      .arg(QString::fromUtf8(nomeOperacao(operacao)))
                      .arg(relogio.elapsed())
                      .arg(codigo)
                      .arg(QString::fromLatin1(nomes[int(fim)]), detalhe));
        return fim;
    };
    for (;;) {
        int16_t r = L.iNewTransac(operacao);
        registrar(QStringLiteral("PW_iNewTransac(0x%1 %2) = %3")
                      .arg(unsigned(operacao), 2, 16, QChar('0'))
                      .arg(QString::fromUtf8(nomeOperacao(operacao)))
                      .arg(r));
        if (r != PWRET_OK) throw ErroTEF("Falha ao iniciar a transação de cartão (código " + QString::number(r) + ").");
        for (const auto& [id, valor] : params) {
            if (valor.isEmpty()) continue;
            r = L.iAddParam(id, ascii(valor).constData());
            registrar(QStringLiteral("PW_iAddParam(%1, %2) = %3").arg(id).arg(valorParaLog(id, valor)).arg(r));
            if (r != PWRET_OK)
                throw ErroTEF("Parâmetro " + QString::number(id) + " recusado pelo TEF (código " + QString::number(r) +
                              ").");
        }
        PW_GetData itens[kItens];
        for (;;) {
            std::memset(itens, 0, sizeof itens);
            int16_t n = kItens;
            r = L.iExecTransac(itens, &n);
            if (r != PWRET_NOTHING || !esperando_) {
                QString l = QStringLiteral("PW_iExecTransac = %1").arg(r);
                if (r == PWRET_MOREDATA)
                    for (int i = 0; i < n && i < kItens; ++i)
                        l += QStringLiteral(", item %1: tipo %2, informação %3, \"%4\"")
                                 .arg(i)
                                 .arg(itens[i].bTipoDeDado)
                                 .arg(itens[i].wIdentificador)
                                 .arg(itens[i].bTipoDeDado == PWDAT_DSPQRCODE
                                          ? QStringLiteral("<QR code>")
                                          : texto(itens[i].szPrompt, sizeof itens[i].szPrompt));
                registrar(l + (r == PWRET_NOTHING ? QStringLiteral(" (processando; repetido até mudar)") : QString()));
            }
            esperando_ = r == PWRET_NOTHING;
            if (r == PWRET_MOREDATA)
                for (int i = 0; i < n && i < kItens; ++i)
                    if (itens[i].bTipoDeDado == PWDAT_DSPQRCODE) qrNaTela.ativo = itens[i].szPrompt[0] != '\0';
            if (r == PWRET_MOREDATA) {
                // the operator gave up: the library drops the unfinished
                // transaction when the next one starts
                if (!capturar(itens, n)) return terminar(Fim::Cancelada, r, ", desistência na captura");
                continue;
            }
            if (r == PWRET_NOTHING) {
                // the library is working (the host, the PIN pad): the
                // operator may give up meanwhile through its abort call
                bool parar = false;
                if (OnAguardaResp) OnAguardaResp("23", 0, parar);
                if (parar && L.iPPAbort) {
                    const int16_t a = L.iPPAbort();
                    registrar(QStringLiteral("PW_iPPAbort (Esc do operador) = %1").arg(a));
                    esperando_ = false;
                }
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
            registrar(QStringLiteral("menu \"%1\": %2 opções").arg(texto(it.szPrompt, sizeof it.szPrompt)).arg(opcoes.size()));
            if (!OnExibeMenu || !OnExibeMenu(texto(it.szPrompt, sizeof it.szPrompt), opcoes, escolhido) || escolhido < 0 ||
                escolhido >= opcoes.size()) {
                registrar(QStringLiteral("menu cancelado pelo operador"));
                return false;
            }
            const int16_t r = L.iAddParam(it.wIdentificador, it.vszValorMenu[escolhido]);
            registrar(QStringLiteral("menu: opção %1; PW_iAddParam(%2) = %3").arg(escolhido + 1).arg(it.wIdentificador).arg(r));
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
            registrar(QStringLiteral("campo \"%1\" (informação %2, %3 a %4 caracteres%5)")
                          .arg(d.Titulo)
                          .arg(it.wIdentificador)
                          .arg(d.TamanhoMinimo)
                          .arg(d.TamanhoMaximo)
                          .arg(d.OcultarDadosDigitados ? QStringLiteral(", oculto") : QString()));
            if (!OnObtemCampo || !OnObtemCampo(d, resposta)) {
                registrar(QStringLiteral("campo cancelado pelo operador"));
                return false;
            }
            // what was typed never goes to the log: it may be the card itself
            const int16_t r = L.iAddParam(it.wIdentificador, ascii(resposta).constData());
            registrar(QStringLiteral("PW_iAddParam(%1, %2) = %3").arg(it.wIdentificador).arg(valorParaLog(it.wIdentificador, resposta)).arg(r));
            break;
        }
        case PWDAT_DSPQRCODE: {
            const QString dados = texto(it.szPrompt, sizeof it.szPrompt);
            registrar(dados.isEmpty() ? QStringLiteral("QR code: retirar da tela")
                                      : QStringLiteral("QR code: exibir (%1 caracteres)").arg(dados.size()));
            if (OnExibeQRCode) OnExibeQRCode(dados);
            break;
        }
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
    registrar(QStringLiteral("PIN pad (tipo %1, item %2) = %3").arg(it.bTipoDeDado).arg(indice).arg(r));
    if (r != PWRET_OK) return false;
    if (OnAguardaPinPad) OnAguardaPinPad();
    char visor[1024];
    bool abortado = false;
    for (;;) {
        std::memset(visor, 0, sizeof visor);
        r = L.iPPEventLoop(visor, sizeof visor);
        if (r != PWRET_NOTHING || !esperando_) {
            registrar(r == PWRET_DISPLAY ? QStringLiteral("PW_iPPEventLoop = %1, visor \"%2\"").arg(r).arg(texto(visor, sizeof visor))
                      : r == PWRET_NOTHING ? QStringLiteral("PW_iPPEventLoop = %1 (aguardando o PIN pad; repetido até mudar)").arg(r)
                                           : QStringLiteral("PW_iPPEventLoop = %1").arg(r));
        }
        esperando_ = r == PWRET_NOTHING;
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
                if (L.iPPAbort) registrar(QStringLiteral("PW_iPPAbort (Esc do operador) = %1").arg(L.iPPAbort()));
                esperando_ = false;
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
    // what came back, without the vouchers' text; the card masked
    registrar(QStringLiteral("PW_iGetResult: NSU %1, autorização %2, rede %3, bandeira %4, cartão %5, valor %6, "
                             "parcelas %7, mensagem \"%8\", confirmação %9")
                  .arg(r.NSU, r.CodigoAutorizacaoTransacao, r.Rede, r.NomeAdministradora,
                       MascararCartao(L.resultado(PWINFO_CARDPARCPAN)), total, QString::number(r.Parcelas),
                       r.TextoEspecialOperador, L.resultado(PWINFO_CNFREQ)));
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
    registrar(QStringLiteral("PW_iConfirmation(0x%1 %2, NSU %3) = %4")
                  .arg(status, 0, 16)
                  .arg((status & 0xFF) == 0x31 ? QStringLiteral("desfazimento") : QStringLiteral("confirmação"), r.NSU)
                  .arg(ret));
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
        // that it printed, never what it says
        registrar(QStringLiteral("comprovante NSU %1: via %2 de %3 (%4 linhas)")
                      .arg(r.NSU)
                      .arg(i + 1)
                      .arg(vias.size())
                      .arg(vias[i].size()));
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
