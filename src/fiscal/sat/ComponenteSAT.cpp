#include "fiscal/sat/ComponenteSAT.h"

#include <QRegularExpression>
#include <QThread>

#include "fiscal/sat/Registro.h"

namespace {
bool digitos(const QString& s, int n)
{
    if (s.size() != n) return false;
    for (QChar c : s)
        if (!c.isDigit()) return false;
    return true;
}

QString codigo5(int codigo) { return QString("%1").arg(codigo, 5, 10, QChar('0')); }

QDateTime dataHora(const QString& s) { return QDateTime::fromString(s.trimmed(), "yyyyMMddHHmmss"); }
QDate dataSo(const QString& s) { return QDate::fromString(s.trimmed(), "yyyyMMdd"); }

// What the device said, for an error text: the code and its message.
QString textoDe(const RespostaSAT& r)
{
    QString t = codigo5(r.codigoDeRetorno) + " - " + r.mensagemRetorno.trimmed();
    if (!r.mensagemSEFAZ.trimmed().isEmpty()) t += " (" + r.codigoSEFAZ + " " + r.mensagemSEFAZ.trimmed() + ")";
    return t;
}

[[noreturn]] void falhaCodigo(const RespostaSAT& r, int sucesso)
{
    const int funcao = sucesso / 1000;
    if (r.codigoDeRetorno % 1000 == 98)
        throw ErroSAT("SAT em processamento, tente novamente: " + textoDe(r), MotivoSAT::Ocupado, r.codigoDeRetorno);
    const bool validacao = (funcao == 6 && r.codigoDeRetorno == 6010) || (funcao == 7 && r.codigoDeRetorno == 7007);
    if (validacao)
        throw ErroSAT("Rejeicao: " + (r.codigoMensagem.isEmpty() ? codigo5(r.codigoDeRetorno) : r.codigoMensagem) +
                          " - " + r.mensagemRetorno.trimmed(),
                      MotivoSAT::Rejeitada, r.codigoDeRetorno);
    throw ErroSAT("SAT: " + textoDe(r), MotivoSAT::CodigoRetorno, r.codigoDeRetorno);
}

QString versaoLayout(const QString& v)
{
    const auto d = Decimal::parse(v.trimmed().toStdString());
    return d ? QString::fromStdString(d->toString(2)) : v.trimmed();
}
}  // namespace

QString StatusSAT::estadoOperacaoTexto() const
{
    switch (ESTADO_OPERACAO) {
    case 0: return QStringLiteral("DESBLOQUEADO");
    case 1: return QStringLiteral("BLOQUEIO SEFAZ");
    case 2: return QStringLiteral("BLOQUEIO CONTRIBUINTE");
    case 3: return QStringLiteral("BLOQUEIO AUTÔNOMO");
    case 4: return QStringLiteral("BLOQUEIO PARA DESATIVAÇÃO");
    }
    return QString::number(ESTADO_OPERACAO);
}

NumerosSessao::NumerosSessao(std::function<int()> sorteio) : sorteio_(std::move(sorteio)), gerador_(std::random_device{}()) {}

int NumerosSessao::proximo()
{
    std::uniform_int_distribution<int> d(100000, 999999);
    for (;;) {
        const int n = sorteio_ ? sorteio_() : d(gerador_);
        if (n < 100000 || n > 999999) continue;
        if (std::find(recentes_.begin(), recentes_.end(), n) != recentes_.end()) continue;
        recentes_.push_back(n);
        if (recentes_.size() > 100) recentes_.pop_front();
        return n;
    }
}

ComponenteSAT::ComponenteSAT() = default;

QByteArray ComponenteSAT::codigoAtivacao() const
{
    return OnGetcodigoDeAtivacao ? OnGetcodigoDeAtivacao().trimmed() : QByteArray();
}

QByteArray ComponenteSAT::signAC() const { return OnGetsignAC ? OnGetsignAC().trimmed() : QByteArray(); }

void ComponenteSAT::Inicializar()
{
    if (inicializado_ && biblioteca_.caminho() == Config.NomeDLL.trimmed()) return;
    Desinicializar();
    // the MF-e goes through the state's fiscal integrator, not a library
    if (Config.Modelo == 3)
        throw ErroSAT(QStringLiteral("MF-e pelo integrador fiscal (pdvsatmodelo 3) não é suportado neste terminal"),
                      MotivoSAT::BibliotecaInvalida);
    biblioteca_.carregar(Config.NomeDLL.trimmed());
    inicializado_ = true;
    qCInfo(lcSat, "SAT: biblioteca %s carregada (caixa %d, ambiente %d)", qUtf8Printable(biblioteca_.caminho()),
           Config.ide_numeroCaixa, Config.ide_tpAmb);
}

void ComponenteSAT::Desinicializar()
{
    biblioteca_.descarregar();
    inicializado_ = false;
}

RespostaSAT ComponenteSAT::LerResposta(const QByteArray& texto)
{
    RespostaSAT r;
    r.RetornoStr = QString::fromUtf8(texto);
    r.campos = r.RetornoStr.split('|');
    if (r.campos.size() < 3 || !digitos(r.campos[0].trimmed(), 6) || !digitos(r.campos[1].trimmed(), 5))
        throw ErroSAT("Resposta do SAT não reconhecida: " + r.RetornoStr.left(120).simplified(),
                      MotivoSAT::RespostaInvalida);
    r.numeroSessao = r.campos[0].trimmed().toInt();
    r.codigoDeRetorno = r.campos[1].trimmed().toInt();
    // sales and cancellations put a 4-digit message code before the text
    int i = 2;
    const int funcao = r.codigoDeRetorno / 1000;
    if ((funcao == 6 || funcao == 7) && r.campos.size() >= 6 && digitos(r.campos[2].trimmed(), 4))
        r.codigoMensagem = r.campos[i++].trimmed();
    r.mensagemRetorno = r.campos.value(i++);
    r.codigoSEFAZ = r.campos.value(i++);
    r.mensagemSEFAZ = r.campos.value(i++);
    return r;
}

RespostaSAT ComponenteSAT::chamar(const char* funcao, const std::function<QByteArray(int)>& chamada,
                                  const AntesDaChamada& antes)
{
    if (!inicializado_) throw ErroSAT(QStringLiteral("SAT não inicializado"), MotivoSAT::NaoInicializado);
    const int tentativas = 1 + std::max(0, Config.NumeroTentativasValidarSessao);
    for (int t = 1;; ++t) {
        const int sessao = sessoes.proximo();
        if (antes) antes(sessao);
        const auto inicio = std::chrono::steady_clock::now();
        const QByteArray texto = chamada(sessao);
        tempoNaBiblioteca += std::chrono::steady_clock::now() - inicio;
        // kept even when it cannot be read: the sale row records it
        Resposta = RespostaSAT{};
        Resposta.RetornoStr = QString::fromUtf8(texto);
        RespostaSAT r = LerResposta(texto);
        if (r.numeroSessao != sessao)
            throw ErroSAT(QStringLiteral("Resposta do SAT de outra sessão (%1, esperada %2)").arg(r.numeroSessao).arg(sessao),
                          MotivoSAT::RespostaInvalida);
        Resposta = r;
        if (r.codigoDeRetorno % 1000 == 98 && t < tentativas) {
            qCInfo(lcSat, "SAT ocupado em %s (%d), tentativa %d", funcao, r.codigoDeRetorno, t);
            QThread::msleep(100);
            continue;
        }
        return r;
    }
}

const StatusSAT& ComponenteSAT::ConsultarStatusOperacional()
{
    const QByteArray codigo = codigoAtivacao();
    const RespostaSAT r = chamar("ConsultarStatusOperacional",
                                 [&](int s) { return biblioteca_.ConsultarStatusOperacional(s, codigo); });
    if (r.codigoDeRetorno != 10000) falhaCodigo(r, 10000);
    if (r.campos.size() < 28)
        throw ErroSAT(QStringLiteral("Status do SAT com %1 campos, esperados 28").arg(r.campos.size()),
                      MotivoSAT::RespostaInvalida, r.codigoDeRetorno);
    const QStringList& c = r.campos;
    StatusSAT s;
    s.NSERIE = c[5];
    s.TIPO_LAN = c[6];
    s.LAN_IP = c[7];
    s.LAN_MAC = c[8];
    s.LAN_MASK = c[9];
    s.LAN_GW = c[10];
    s.LAN_DNS_1 = c[11];
    s.LAN_DNS_2 = c[12];
    s.STATUS_LAN = c[13];
    s.NIVEL_BATERIA = c[14];
    s.MT_TOTAL = c[15];
    s.MT_USADA = c[16];
    s.DH_ATUAL = dataHora(c[17]);
    s.VER_SB = c[18];
    s.VER_LAYOUT = c[19];
    s.ULTIMO_CFe = c[20];
    s.LISTA_INICIAL = c[21];
    s.LISTA_FINAL = c[22];
    s.DH_CFe = dataHora(c[23]);
    s.DH_ULTIMA = dataHora(c[24]);
    s.CERT_EMISSAO = dataSo(c[25]);
    s.CERT_VENCIMENTO = dataSo(c[26]);
    s.ESTADO_OPERACAO = c[27].trimmed().toInt();
    Status = s;
    return Status;
}

void ComponenteSAT::ConsultarSAT()
{
    const RespostaSAT r = chamar("ConsultarSAT", [&](int s) { return biblioteca_.ConsultarSAT(s); });
    if (r.codigoDeRetorno != 8000) falhaCodigo(r, 8000);
}

void ComponenteSAT::InicializaCFe()
{
    CFe.Limpar();
    CFe.versaoDadosEnt = versaoLayout(Config.infCFe_versaoDadosEnt);
    CFe.CNPJ = Config.ide_CNPJ.trimmed();
    CFe.signAC = QString::fromUtf8(signAC());
    CFe.numeroCaixa = Config.ide_numeroCaixa;
    CFe.emitCNPJ = Config.emit_CNPJ.trimmed();
    CFe.emitIE = Config.emit_IE.trimmed();
    CFe.cRegTrib = Config.emit_cRegTrib;
    CFe.cRegTribISSQN = Config.emit_cRegTribISSQN;
    CFe.indRatISSQN = Config.emit_indRatISSQN;
}

namespace {
// The coupon file of an accepted answer (field 7, base64) into `destino`;
// an unreadable one is the device's fault, named with its key (field 9).
template <class D>
void lerArquivoDaResposta(const RespostaSAT& r, D& destino, const QString& oQue)
{
    const QByteArray xml = QByteArray::fromBase64(r.campos.value(6).trimmed().toLatin1());
    try {
        destino.SetXMLString(xml);
    } catch (const ErroSAT& e) {
        throw ErroSAT(oQue + " (" + r.campos.value(8) + ") com arquivo ilegível: " + e.texto(),
                      MotivoSAT::RespostaInvalida, r.codigoDeRetorno);
    }
}
}  // namespace

const RespostaSAT& ComponenteSAT::chamarFiscal(const char* funcao, int sucesso,
                                              const std::function<QByteArray(int)>& chamada,
                                              const AntesDaChamada& antes)
{
    int sessaoEnviada = 0;
    try {
        const RespostaSAT r = chamar(
            funcao,
            [&](int s) {
                sessaoEnviada = s;
                return chamada(s);
            },
            antes);
        if (r.codigoDeRetorno != sucesso) falhaCodigo(r, sucesso);
        if (sucesso == 6000) lerArquivoDaResposta(r, CFe, QStringLiteral("CF-e emitido pelo SAT"));
        else lerArquivoDaResposta(r, CFeCanc, QStringLiteral("Cancelamento aceito pelo SAT"));
        return Resposta;
    } catch (const ErroSAT& e) {
        if (e.motivo() != MotivoSAT::RespostaInvalida || sessaoEnviada == 0) throw;
        // The device may have done it: its answer is asked by the session
        // number before anything else.
        qCWarning(lcSat, "SAT: resposta de %s (sessão %d) perdida ou ilegível; consultando a sessão: %s", funcao,
                  sessaoEnviada, qUtf8Printable(DescreverErro(e)));
        const QString retornoOriginal = Resposta.RetornoStr;
        try {
            ConsultarNumeroSessao(sessaoEnviada);
        } catch (const ErroSAT& c) {
            qCWarning(lcSat, "SAT: consulta da sessão %d: %s", sessaoEnviada, qUtf8Printable(DescreverErro(c)));
            Resposta = RespostaSAT{};
            Resposta.RetornoStr = retornoOriginal;
            throw e;
        }
        if (Resposta.codigoDeRetorno / 1000 != sucesso / 1000) throw e;
        if (Resposta.codigoDeRetorno != sucesso) falhaCodigo(Resposta, sucesso);
        return Resposta;
    }
}

const RespostaSAT& ComponenteSAT::EnviarDadosVenda(const QByteArray& dadosVenda, const AntesDaChamada& antes)
{
    const QByteArray dados = dadosVenda.isEmpty() ? CFe.AsXMLString() : dadosVenda;
    const QByteArray codigo = codigoAtivacao();
    chamarFiscal(
        "EnviarDadosVenda", 6000, [&](int s) { return biblioteca_.EnviarDadosVenda(s, codigo, dados); }, antes);
    qCInfo(lcSat, "SAT: CF-e %s emitido (sessão %d)", qUtf8Printable(CFe.Id), Resposta.numeroSessao);
    return Resposta;
}

const RespostaSAT& ComponenteSAT::ConsultarNumeroSessao(int sessaoConsultada)
{
    if (!inicializado_) throw ErroSAT(QStringLiteral("SAT não inicializado"), MotivoSAT::NaoInicializado);
    const QByteArray codigo = codigoAtivacao();
    const int s = sessoes.proximo();
    const auto inicio = std::chrono::steady_clock::now();
    const QByteArray texto = biblioteca_.ConsultarNumeroSessao(s, codigo, sessaoConsultada);
    tempoNaBiblioteca += std::chrono::steady_clock::now() - inicio;
    Resposta = RespostaSAT{};
    Resposta.RetornoStr = QString::fromUtf8(texto);
    const RespostaSAT r = LerResposta(texto);
    const int funcao = r.codigoDeRetorno / 1000;
    // the device's own answer (11xxx) comes under the new session
    if (funcao == 11) {
        Resposta = r;
        falhaCodigo(r, 11000);
    }
    if (r.numeroSessao != sessaoConsultada || (funcao != 6 && funcao != 7))
        throw ErroSAT(QStringLiteral("Resposta do SAT à consulta da sessão %1 não reconhecida: %2")
                          .arg(sessaoConsultada)
                          .arg(r.RetornoStr.left(120).simplified()),
                      MotivoSAT::RespostaInvalida, r.codigoDeRetorno);
    Resposta = r;
    if (r.codigoDeRetorno == 6000) lerArquivoDaResposta(r, CFe, QStringLiteral("CF-e emitido pelo SAT"));
    if (r.codigoDeRetorno == 7000) lerArquivoDaResposta(r, CFeCanc, QStringLiteral("Cancelamento aceito pelo SAT"));
    qCInfo(lcSat, "SAT: sessão %d consultada: %05d", sessaoConsultada, r.codigoDeRetorno);
    return Resposta;
}

void ComponenteSAT::CFe2CFeCanc()
{
    if (!CFe.emitido())
        throw ErroSAT(QStringLiteral("Não há CF-e emitido pelo SAT para cancelar"), MotivoSAT::SemCupom);
    DadosCFeCanc c;
    c.chCanc = CFe.Id;
    c.CNPJ = Config.ide_CNPJ.trimmed().isEmpty() ? CFe.CNPJ : Config.ide_CNPJ.trimmed();
    c.signAC = QString::fromUtf8(signAC());
    c.numeroCaixa = CFe.numeroCaixa ? CFe.numeroCaixa : Config.ide_numeroCaixa;
    c.destCNPJ = CFe.destCNPJ;
    c.destCPF = CFe.destCPF;
    CFeCanc = c;
}

const RespostaSAT& ComponenteSAT::CancelarUltimaVenda(const AntesDaChamada& antes)
{
    if (CFeCanc.chCanc.isEmpty())
        throw ErroSAT(QStringLiteral("Cancelamento sem a chave do CF-e"), MotivoSAT::SemCupom);
    const QByteArray codigo = codigoAtivacao();
    const QByteArray chave = CFeCanc.chCanc.toLatin1();
    const QByteArray dados = CFeCanc.GerarXML();
    const QString chCanc = CFeCanc.chCanc;
    chamarFiscal(
        "CancelarUltimaVenda", 7000,
        [&](int s) { return biblioteca_.CancelarUltimaVenda(s, codigo, chave, dados); }, antes);
    qCInfo(lcSat, "SAT: CF-e %s cancelado por %s", qUtf8Printable(chCanc), qUtf8Printable(CFeCanc.Id));
    return Resposta;
}
