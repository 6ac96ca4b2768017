// The contingency backlog: its summary for the status bar and the worker
// that drains it.
#include "fiscal/emissao/FilaContingencia.h"

#include <QTimeZone>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/resource.h>
#include <unistd.h>

#include "db/Query.h"
#include "fiscal/emissao/EmissaoNFCe.h"
#include "fiscal/emissao/Registro.h"
#include "fiscal/nfce/Danfce.h"
#include "tls/CertificateStore.h"

namespace {
const QString kSqlRegistrarFila = QStringLiteral(
    "update cupom set cupsefazsituacao=:0, cupsefazhorario=:1, cupsefazusuparcod=:2, cupsefazprotocolo=:3, "
    "cupsefazmens=:4, cupsefazinfprotdigval=:5, cupsefazxmlretorno=:6 "
    "where cupcod=:7 and cupsefazsituacao='CONTINGENCIA'");

// Rows read per page: the backlog is walked by key, never loaded whole.
constexpr int kPagina = 50;

bool autorizado(int cStat) { return cStat == 100 || cStat == 150; }

// No answer, or not one that settles the document: it waits for the next pass.
bool semDesfecho(MotivoNFCe m)
{
    return m == MotivoNFCe::SemResposta || m == MotivoNFCe::RespostaInvalida ||
           m == MotivoNFCe::ServicoParalisado || m == MotivoNFCe::EmProcessamento;
}

QString semSegredos(const ConfigNFCe& cfg, QString texto)
{
    if (cfg.csc.size() >= 4) texto.replace(cfg.csc, "****", Qt::CaseInsensitive);
    return texto;
}
}  // namespace

QDateTime PrazoTransmissao(const QDateTime& emissao)
{
    QDate dia = emissao.date().addDays(1);
    while (dia.dayOfWeek() > 5) dia = dia.addDays(1);
    return QDateTime(dia, QTime(23, 59, 59, 999), emissao.timeZone());
}

AvisoFila AvisoContingencia(const ResumoFila& r, const QDateTime& agora)
{
    AvisoFila a;
    if (r.quantidade <= 0) return a;
    // a clock set back shows the oldest as just issued
    qint64 horas = 0;
    if (r.maisAntiga.isValid()) horas = std::max<qint64>(0, r.maisAntiga.secsTo(agora)) / 3600;
    a.texto = QString("%1 em contingência — mais antiga há %2h").arg(r.quantidade).arg(horas);
    a.nivel = NivelFila::Normal;
    if (r.maisAntiga.isValid()) {
        const QDateTime prazo = PrazoTransmissao(r.maisAntiga);
        if (agora > prazo) a.nivel = NivelFila::Alarme;
        else if (agora.secsTo(prazo) <= kHorasAvisoPrazo * 3600) a.nivel = NivelFila::Aviso;
    }
    return a;
}

ResumoFila LerResumoFila(Connection& c)
{
    ResumoFila r;
    const Variante v = EncontraValor(
        c, "select count(*), min(cupcod) from cupom where cupsefazsituacao='CONTINGENCIA' and cupsta='FECHADO'");
    r.quantidade = v[0].toInt();
    if (r.quantidade == 0) return r;
    const QString dhEmi =
        EncontraValor(c, "select substring(cupsefazxml from '<dhEmi>([^<]+)</dhEmi>') from cupom where cupcod=:0",
                      v[1].toInt())
            .toString();
    r.maisAntiga = QDateTime::fromString(dhEmi, Qt::ISODate);
    return r;
}

bool ReivindicarEnvio(Connection& c, int cupom)
{
    return EncontraValor(c, "select pg_try_advisory_lock(:0, :1)", {kTravaEnvioNFCe, cupom})[0].toBool();
}

void LiberarEnvio(Connection& c, int cupom)
{
    ExecutaQuery(c, "select pg_advisory_unlock(:0, :1)", {kTravaEnvioNFCe, cupom});
}

DrenoContingencia::DrenoContingencia(Config cfg) : cfg_(std::move(cfg)), usuario_(cfg_.usuario) {}

DrenoContingencia::~DrenoContingencia() { parar(); }

void DrenoContingencia::iniciar()
{
    if (thread_.joinable()) return;
    {
        std::lock_guard<std::mutex> g(m_);
        parar_ = false;
        acordar_ = true;
    }
    thread_ = std::thread([this] { laco(); });
}

void DrenoContingencia::parar()
{
    {
        std::lock_guard<std::mutex> g(m_);
        parar_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void DrenoContingencia::verificarAgora()
{
    {
        std::lock_guard<std::mutex> g(m_);
        acordar_ = true;
    }
    cv_.notify_all();
}

ResumoFila DrenoContingencia::resumo() const
{
    std::lock_guard<std::mutex> g(m_);
    return resumo_;
}

void DrenoContingencia::laco()
{
    // the cashier's keystrokes come first when the machine is busy
    if (setpriority(PRIO_PROCESS, pid_t(gettid()), 10) != 0)
        qCInfo(lcEmissao, "envio das contingências: prioridade mantida (%s)", std::strerror(errno));
    for (;;) {
        {
            std::unique_lock<std::mutex> l(m_);
            cv_.wait_for(l, std::chrono::milliseconds(cfg_.intervaloMs), [this] { return parar_ || acordar_; });
            if (parar_) break;
            acordar_ = false;
        }
        try {
            ciclo();
        } catch (const std::exception& e) {
            // the next pass starts on a fresh connection
            qCWarning(lcEmissao, "envio das contingências: %s", qUtf8Printable(DescreverErro(e)));
            db_.close();
        }
    }
    db_.close();
}

bool DrenoContingencia::conectar()
{
    if (db_.isOpen()) return true;
    try {
        db_.open(cfg_.banco);
    } catch (const DbError& e) {
        qCWarning(lcEmissao, "envio das contingências: banco: %s", qUtf8Printable(DescreverErro(e)));
        return false;
    }
    if (!nfe_) {
        nfe_ = std::make_unique<ComponenteNFCe>();
        nfe_->Configuracoes = cfg_.nfce;
        try {
            nfe_->certificado = CertificateStore(cfg_.nfce.pastaCertificados)
                                    .porNumeroSerie(cfg_.nfce.numeroSerieCertificado);
        } catch (const CertificadoErro& e) {
            qCWarning(lcEmissao, "envio das contingências: %s", qUtf8Printable(DescreverErro(e)));
            nfe_.reset();
            db_.close();
            return false;
        }
    }
    return true;
}

void DrenoContingencia::publicar()
{
    const ResumoFila r = LerResumoFila(db_);
    {
        std::lock_guard<std::mutex> g(m_);
        resumo_ = r;
    }
    if (aoResumir) aoResumir(r);
}

int DrenoContingencia::ciclo()
{
    if (!conectar()) return 0;
    publicar();
    if (resumo().quantidade == 0 || !cfg_.enviar) return 0;

    // the authority first: a backlog is not thrown at a service that is down
    try {
        nfe_->StatusServico();
    } catch (const std::exception& e) {
        qCInfo(lcEmissao, "contingências aguardando: SEFAZ indisponível: %s",
               qUtf8Printable(semSegredos(cfg_.nfce, DescreverErro(e))));
        return 0;
    }
    if (nfe_->Retorno.cStat != 107) return 0;

    int resolvidos = 0;
    int ultimo = 0;
    bool falhou = false;
    while (!falhou) {
        {
            std::lock_guard<std::mutex> g(m_);
            if (parar_) break;
        }
        const Result pagina = sql_OpenQuery(
            db_,
            "select cupcod from cupom where cupsefazsituacao='CONTINGENCIA' and cupsta='FECHADO' "
            "and coalesce(cupsefazxml,'') <> '' and cupcod > :0 order by cupcod limit " + QString::number(kPagina),
            {ultimo});
        if (pagina.rows() == 0) break;
        for (int i = 0; i < pagina.rows() && !falhou; ++i) {
            const int cupom = pagina.value(i, 0).toInt();
            ultimo = cupom;
            if (deixados_.contains(cupom)) continue;      // left for the operator
            if (!ReivindicarEnvio(db_, cupom)) continue;  // the screen is sending it
            Resultado r = Resultado::Ocupado;
            try {
                // read under the claim: another sender may have settled it meanwhile
                const Variante v = EncontraValor(
                    db_, "select cupsefazsituacao, cupsefazxml from cupom where cupcod=:0", cupom);
                if (v[0].toString() == "CONTINGENCIA") r = enviarUm(cupom, v[1].toString().toUtf8());
            } catch (...) {
                LiberarEnvio(db_, cupom);
                throw;
            }
            LiberarEnvio(db_, cupom);
            if (r == Resultado::Resolvido) ++resolvidos;
            // what was sent stays recorded; the rest waits, in order, for the next recovery
            if (r == Resultado::SemResposta) falhou = true;
        }
    }
    publicar();
    return resolvidos;
}

DrenoContingencia::Resultado DrenoContingencia::enviarUm(int cupom, const QByteArray& xml)
{
    ComponenteNFCe& nfe = *nfe_;
    nfe.Limpar();
    nfe.Retorno = RetornoNFCe{};
    try {
        nfe.CarregarXML(xml);
    } catch (const std::exception& e) {
        // a stored document that cannot be read is left to the operator
        // (document manager); it does not hold back the ones behind it
        qCWarning(lcEmissao, "cupom %d: contingência ilegível: %s", cupom, qUtf8Printable(DescreverErro(e)));
        return Resultado::Ocupado;
    }
    QString chave = nfe.documento.chave;
    if (chave.startsWith("NFe")) chave = chave.mid(3);
    if (chave.isEmpty()) chave = LerDadosDANFCe(xml).chave;

    // an earlier send that got no answer may have reached the authority
    if (semResposta_.contains(cupom)) {
        try {
            nfe.Consultar(chave);
            if (autorizado(nfe.Retorno.cStat)) {
                semResposta_.remove(cupom);
                gravar(cupom, "AUTORIZADO", nfe.Retorno.xMotivo);
                return Resultado::Resolvido;
            }
        } catch (const std::exception& e) {
            qCInfo(lcEmissao, "cupom %d: consulta da chave %s: %s", cupom, qUtf8Printable(chave),
                   qUtf8Printable(semSegredos(cfg_.nfce, DescreverErro(e))));
            const auto* n = dynamic_cast<const ErroNFCe*>(&e);
            if (!n || semDesfecho(n->motivo())) return Resultado::SemResposta;
        }
        nfe.CarregarXML(xml);
        nfe.Retorno = RetornoNFCe{};
    }

    try {
        nfe.Enviar(1);
    } catch (const std::exception& e) {
        const QString texto = semSegredos(cfg_.nfce, QString::fromUtf8(e.what()));
        qCWarning(lcEmissao, "cupom %d: envio da contingência %s: %s", cupom, qUtf8Printable(chave),
                  qUtf8Printable(semSegredos(cfg_.nfce, DescreverErro(e))));
        const auto* n = dynamic_cast<const ErroNFCe*>(&e);
        if (nfe.Retorno.cStat == 0 || !n || semDesfecho(n->motivo())) {
            semResposta_.insert(cupom);
            return Resultado::SemResposta;
        }
        semResposta_.remove(cupom);
        // the rules of the sale screen's send: the number authorised under
        // another key (sent before going offline) is the sale's document
        if (nfe.Retorno.cStat == 539) {
            const QString outra = ChaveDaDuplicidade(nfe.Retorno.xMotivo);
            const RetornoNFCe envio = nfe.Retorno;
            try {
                if (!outra.isEmpty()) nfe.Consultar(outra);
            } catch (const std::exception& c) {
                qCInfo(lcEmissao, "cupom %d: consulta da chave %s: %s", cupom, qUtf8Printable(outra),
                       qUtf8Printable(semSegredos(cfg_.nfce, DescreverErro(c))));
            }
            if (!outra.isEmpty() && autorizado(nfe.Retorno.cStat)) {
                gravarOutraChave(cupom, outra, chave);
                return Resultado::Resolvido;
            }
            nfe.Retorno = envio;
        }
        // use denied: the document stays as the consumer holds it, for the
        // operator; this sender does not send it again
        if (n->motivo() == MotivoNFCe::Denegada) {
            deixados_.insert(cupom);
            qCWarning(lcEmissao, "cupom %d: uso denegado (cStat %d): deixado para o operador", cupom,
                      nfe.Retorno.cStat);
            return Resultado::Ocupado;
        }
        // refused: corrected by hand in the document manager, never resent as it is
        gravar(cupom, "REJEITADO", nfe.Retorno.xMotivo.isEmpty() ? texto : nfe.Retorno.xMotivo);
        return Resultado::Resolvido;
    }
    const int cStat = nfe.Retorno.cStat;
    if (autorizado(cStat) || cStat == 204) {
        semResposta_.remove(cupom);
        gravar(cupom, "AUTORIZADO", nfe.Retorno.xMotivo);
        return Resultado::Resolvido;
    }
    // a lot processed without the document's protocol: its key is asked next time
    if (cStat == 104) {
        semResposta_.insert(cupom);
        return Resultado::SemResposta;
    }
    // anything else settles nothing: the document waits for the next pass
    semResposta_.remove(cupom);
    qCWarning(lcEmissao, "cupom %d: resposta %d sem desfecho", cupom, cStat);
    deixados_.insert(cupom);
    return Resultado::Ocupado;
}

void DrenoContingencia::gravarOutraChave(int cupom, const QString& outra, const QString& chave)
{
    const ComponenteNFCe& nfe = *nfe_;
    ExecutaQuery(db_, kSqlAutorizadaOutraChave,
                 {outra, nfe.Retorno.nProt, QDateTime::currentDateTime(), usuario_.load(),
                  "Autorizada a NFC-e de chave " + outra + ", enviada antes da contingência da chave " + chave,
                  QString::fromUtf8(nfe.Retorno.xmlRetorno), cupom});
    qCInfo(lcEmissao, "cupom %d: situação fiscal CONTINGENCIA -> AUTORIZADO pela chave %s (envio em segundo plano)",
           cupom, qUtf8Printable(outra));
    gravado(cupom, "AUTORIZADO");
}

void DrenoContingencia::gravar(int cupom, const QString& situacao, const QString& mens)
{
    const ComponenteNFCe& nfe = *nfe_;
    const QString protocolo = nfe.Retorno.nProt.isEmpty() ? nfe.documento.nProt : nfe.Retorno.nProt;
    // one statement, one transaction; the stored XML is left as it is
    ExecutaQuery(db_, kSqlRegistrarFila,
                 {situacao, QDateTime::currentDateTime(), usuario_.load(), protocolo,
                  semSegredos(cfg_.nfce, mens), nfe.documento.digVal, QString::fromUtf8(nfe.Retorno.xmlRetorno),
                  cupom});
    qCInfo(lcEmissao, "cupom %d: situação fiscal CONTINGENCIA -> %s (envio em segundo plano), protocolo %s", cupom,
           qUtf8Printable(situacao), qUtf8Printable(protocolo));
    gravado(cupom, situacao);
}

void DrenoContingencia::gravado(int cupom, const QString& situacao)
{
    ++enviados_;
    if (aoGravar) aoGravar(cupom, situacao);
}
