// The authority's NFC-e web services: SOAP 1.2 over TLS with the store's
// certificate as the client certificate (libcurl), answers read with libxml2.
// Addresses come from a data file (nfce-servicos.json) a store can correct
// without a rebuild.
#include "fiscal/nfce/ComponenteNFCe.h"
#include "util/PastasPrograma.h"
#include "fiscal/nfce/AssinaturaXml.h"
#include "tls/TlsCliente.h"
#include "fiscal/nfce/XmlNo.h"
#include "fiscal/nfce/Registro.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QThread>

#include <curl/curl.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

const char* const NS_NFE = "http://www.portalfiscal.inf.br/nfe";

struct Servico {
    const char* nome;      // WSDL name, also the key in the address file
    const char* operacao;  // SOAP 1.2 action suffix
};
const Servico SV_AUTORIZACAO{"NFeAutorizacao4", "nfeAutorizacaoLote"};
const Servico SV_RET_AUTORIZACAO{"NFeRetAutorizacao4", "nfeRetAutorizacaoLote"};
const Servico SV_CONSULTA{"NFeConsultaProtocolo4", "nfeConsultaNF"};
const Servico SV_STATUS{"NFeStatusServico4", "nfeStatusServicoNF"};
const Servico SV_EVENTO{"NFeRecepcaoEvento4", "nfeRecepcaoEvento"};

QByteArray namespaceWsdl(const Servico& s)
{
    return QByteArray("http://www.portalfiscal.inf.br/nfe/wsdl/") + s.nome;
}

// IBGE state codes (fixed by law; the address file needs only the sigla).
const struct { int codigo; const char* sigla; } UFS[] = {
    {11, "RO"}, {12, "AC"}, {13, "AM"}, {14, "RR"}, {15, "PA"}, {16, "AP"}, {17, "TO"}, {21, "MA"}, {22, "PI"},
    {23, "CE"}, {24, "RN"}, {25, "PB"}, {26, "PE"}, {27, "AL"}, {28, "SE"}, {29, "BA"}, {31, "MG"}, {32, "ES"},
    {33, "RJ"}, {35, "SP"}, {41, "PR"}, {42, "SC"}, {43, "RS"}, {50, "MS"}, {51, "MT"}, {52, "GO"}, {53, "DF"}};

int codigoUF(const QString& sigla)
{
    for (const auto& u : UFS)
        if (sigla.compare(QLatin1String(u.sigla), Qt::CaseInsensitive) == 0) return u.codigo;
    return 0;
}

QString siglaUF(int codigo)
{
    for (const auto& u : UFS)
        if (u.codigo == codigo) return QString::fromLatin1(u.sigla);
    return {};
}

bool chaveValida(const QString& chave)
{
    static const QRegularExpression re("^[0-9]{44}$");
    return re.match(chave).hasMatch();
}

QString escaparXml(const QString& s)
{
    return s.toHtmlEscaped();  // & < > " ; the authority's texts need no more
}

// Date-time with the local offset, as the layout wants it ("...T10:00:00-03:00").
QString agoraComFuso()
{
    QDateTime agora = QDateTime::currentDateTime();
    int off = agora.offsetFromUtc();
    QChar sinal = off < 0 ? '-' : '+';
    off = std::abs(off);
    return agora.toString("yyyy-MM-ddTHH:mm:ss") + sinal +
           QString("%1:%2").arg(off / 3600, 2, 10, QChar('0')).arg((off % 3600) / 60, 2, 10, QChar('0'));
}

QDateTime lerDataHora(const QString& s)
{
    return s.isEmpty() ? QDateTime() : QDateTime::fromString(s, Qt::ISODate);
}

QByteArray semDeclaracao(QByteArray xml)
{
    xml = xml.trimmed();
    if (xml.startsWith("<?xml")) {
        int fim = xml.indexOf("?>");
        if (fim >= 0) xml = xml.mid(fim + 2).trimmed();
    }
    return xml;
}

// ---- libxml2 helpers --------------------------------------------------------

struct LiberaDoc {
    void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
using Doc = std::unique_ptr<xmlDoc, LiberaDoc>;

using xmlno::filho;

xmlNodePtr procurar(xmlNodePtr n, const char* nome)
{
    for (; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE) continue;
        if (std::strcmp(reinterpret_cast<const char*>(n->name), nome) == 0) return n;
        if (xmlNodePtr r = procurar(n->children, nome)) return r;
    }
    return nullptr;
}

QString texto(xmlNodePtr n) { return xmlno::texto(n).trimmed(); }

QString campo(xmlNodePtr pai, const char* nome) { return texto(filho(pai, nome)); }

int campoInt(xmlNodePtr pai, const char* nome) { return campo(pai, nome).toInt(); }

// ---- address file -----------------------------------------------------------

struct Destino {
    QString url;
    QString ca;  // empty: the system's bundle
};

QJsonObject lerJson(const QString& arquivo)
{
    QFile f(arquivo);
    if (!f.open(QIODevice::ReadOnly))
        throw ErroNFCe(QString("Não foi possível ler o arquivo de endereços dos web services: %1").arg(arquivo).toStdString());
    QJsonParseError erro;
    QJsonDocument d = QJsonDocument::fromJson(f.readAll(), &erro);
    if (erro.error != QJsonParseError::NoError || !d.isObject())
        throw ErroNFCe(QString("Arquivo de endereços dos web services inválido (%1, posição %2): %3")
                           .arg(arquivo)
                           .arg(erro.offset)
                           .arg(erro.errorString())
                           .toStdString());
    return d.object();
}

// The local file's entries win, key by key, down to each service address.
QJsonObject mesclar(QJsonObject base, const QJsonObject& local)
{
    for (auto it = local.begin(); it != local.end(); ++it) {
        if (it.value().isObject() && base.value(it.key()).isObject())
            base[it.key()] = mesclar(base.value(it.key()).toObject(), it.value().toObject());
        else
            base[it.key()] = it.value();
    }
    return base;
}

QString resolverCaminho(const QString& pasta, const QString& caminho)
{
    if (caminho.isEmpty() || QDir::isAbsolutePath(caminho)) return caminho;
    return QDir(pasta).filePath(caminho);
}

Destino destino(const ConfigNFCe& cfg, const Servico& s, const QString& uf)
{
    QString arquivo = cfg.arquivoServicos;
    if (arquivo.isEmpty())
        arquivo = PastaDadosPrograma() + "/nfce/nfce-servicos.json";
    QFileInfo fi(arquivo);
    QString local = fi.dir().filePath(fi.completeBaseName() + ".local.json");
    bool temLocal = QFileInfo::exists(local);
    if (!fi.exists() && !temLocal)
        throw ErroNFCe(QString("Arquivo de endereços dos web services não encontrado: %1").arg(arquivo).toStdString());
    QJsonObject tabela = fi.exists() ? lerJson(arquivo) : QJsonObject();
    if (temLocal) tabela = mesclar(tabela, lerJson(local));
    QString pasta = fi.absolutePath();

    Destino d;
    QJsonObject sub = tabela.value("substituir").toObject();
    if (!sub.value("url").toString().isEmpty()) {
        d.url = sub.value("url").toString();
        if (!d.url.endsWith('/')) d.url += '/';
        d.url += QString::fromLatin1(s.nome);
        d.ca = resolverCaminho(pasta, sub.value("ca").toString());
        return d;
    }
    const char* amb = cfg.ambiente == 1 ? "producao" : "homologacao";
    d.url = tabela.value("ufs").toObject().value(uf.toUpper()).toObject().value(amb).toObject().value(s.nome).toString();
    if (d.url.isEmpty())
        throw ErroNFCe(QString("Endereço do serviço %1 não configurado para a UF %2 (%3) em %4")
                           .arg(s.nome, uf, cfg.ambiente == 1 ? "produção" : "homologação", arquivo)
                           .toStdString());
    d.ca = resolverCaminho(pasta, tabela.value("ca").toString());
    return d;
}

// ---- SOAP over mutual TLS ---------------------------------------------------

struct RespostaHttp {
    long http = 0;
    QString tipo;
};

QString hostDe(const QString& url)
{
    int i = url.indexOf("://");
    QString r = i >= 0 ? url.mid(i + 3) : url;
    int j = r.indexOf('/');
    return j >= 0 ? r.left(j) : r;
}

// Posts one data message; `corpo` receives the raw answer even when the
// transfer fails half way. Transport failures throw ErroNFCe.
RespostaHttp postar(const ConfigNFCe& cfg, const Certificado& cert, const Destino& d, const Servico& s,
                    const QByteArray& dados, QByteArray& corpo)
{
    IniciarCurl();
    QByteArray ns = namespaceWsdl(s);
    QByteArray envelope = "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                          "<soap12:Envelope xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\">"
                          "<soap12:Body><nfeDadosMsg xmlns=\"" + ns + "\">" + dados +
                          "</nfeDadosMsg></soap12:Body></soap12:Envelope>";
    QByteArray tipo = "Content-Type: application/soap+xml; charset=utf-8; action=\"" + ns + "/" + s.operacao + "\"";

    std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) throw ErroNFCe("Falha ao iniciar a comunicação com a SEFAZ (libcurl)");
    curl_slist* cab = nullptr;
    cab = curl_slist_append(cab, tipo.constData());
    cab = curl_slist_append(cab, "Expect:");
    std::unique_ptr<curl_slist, void (*)(curl_slist*)> cabecalhos(cab, curl_slist_free_all);
    QByteArray url = d.url.toUtf8();
    QByteArray ca = d.ca.toUtf8();
    char erroCurl[CURL_ERROR_SIZE] = {0};
    int timeout = cfg.timeoutMs > 0 ? cfg.timeoutMs : 15000;

    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, envelope.constData());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, long(envelope.size()));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, cabecalhos.get());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, AcumularResposta);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &corpo);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, erroCurl);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(timeout));
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(timeout));
    curl_easy_setopt(c, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!ca.isEmpty()) curl_easy_setopt(c, CURLOPT_CAINFO, ca.constData());
    // some authority servers still lack secure renegotiation (RFC 5746)
    if (UsarCertificadoCliente(c, cert, true) != CURLE_OK)
        throw ErroNFCe("A libcurl instalada não usa OpenSSL: não é possível apresentar o certificado digital da loja");

    CURLcode rc = curl_easy_perform(c);
    RespostaHttp r;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.http);
    char* ct = nullptr;
    if (curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &ct) == CURLE_OK && ct) r.tipo = QString::fromLatin1(ct);
    if (rc == CURLE_OK) return r;

    QString detalhe = QString::fromUtf8(erroCurl[0] ? erroCurl : curl_easy_strerror(rc)).trimmed();
    QString host = hostDe(d.url);
    QString msg;
    bool tls = detalhe.contains("SSL", Qt::CaseInsensitive) || detalhe.contains("TLS", Qt::CaseInsensitive) ||
               detalhe.contains("certificate", Qt::CaseInsensitive);
    switch (rc) {
    case CURLE_OPERATION_TIMEDOUT:
        msg = QString("Tempo esgotado (%1 ms) sem resposta do web service da SEFAZ (%2)").arg(timeout).arg(d.url);
        break;
    case CURLE_COULDNT_CONNECT:
        msg = QString("Sem conexão com o web service da SEFAZ (%1): conexão recusada ou servidor fora do ar").arg(host);
        break;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        msg = QString("Sem conexão com o web service da SEFAZ: endereço %1 não encontrado (DNS)").arg(host);
        break;
    case CURLE_SSL_CACERT_BADFILE:
        msg = QString("Arquivo de autoridades certificadoras da SEFAZ inválido ou ausente: %1").arg(d.ca);
        break;
    case CURLE_PEER_FAILED_VERIFICATION:
        msg = QString("Certificado do servidor da SEFAZ (%1) não reconhecido: %2").arg(host, detalhe);
        break;
    case CURLE_SSL_CERTPROBLEM:
        msg = "O certificado digital da loja foi recusado pela biblioteca TLS (certificado e chave não conferem)";
        break;
    case CURLE_PARTIAL_FILE:
        msg = QString("Resposta incompleta do web service da SEFAZ (%1): a conexão caiu durante a resposta").arg(host);
        break;
    case CURLE_GOT_NOTHING:
        msg = QString("O web service da SEFAZ (%1) fechou a conexão sem responder").arg(host);
        break;
    case CURLE_SSL_CONNECT_ERROR:
        msg = QString("Falha na conexão segura (TLS) com a SEFAZ (%1): %2").arg(host, detalhe);
        break;
    default:
        if (tls)
            msg = QString("Falha na conexão segura (TLS) com a SEFAZ (%1): %2").arg(host, detalhe);
        else
            msg = QString("Falha na comunicação com o web service da SEFAZ (%1): %2").arg(host, detalhe);
    }
    throw ErroNFCe(MotivoNFCe::SemResposta, msg);
}

QString tituloHtml(const QByteArray& corpo)
{
    static const QRegularExpression re("<title[^>]*>([^<]*)</title>", QRegularExpression::CaseInsensitiveOption);
    auto m = re.match(QString::fromUtf8(corpo.left(4096)));
    return m.hasMatch() ? m.captured(1).simplified() : QString();
}

// Finds the ret* element in the answer, or throws with a clear text.
xmlNodePtr lerRetorno(const RespostaHttp& r, const QByteArray& corpo, const char* raiz, Doc& doc)
{
    QString http = QString("HTTP %1").arg(r.http);
    if (corpo.trimmed().isEmpty())
        throw ErroNFCe(MotivoNFCe::RespostaInvalida, QString("Resposta vazia do web service da SEFAZ (%1)").arg(http));
    bool pareceHtml = r.tipo.contains("html", Qt::CaseInsensitive) ||
                      corpo.left(512).toLower().contains("<html") || corpo.left(512).toLower().contains("<!doctype html");
    auto erroHtml = [&] {
        QString t = tituloHtml(corpo);
        return ErroNFCe(MotivoNFCe::RespostaInvalida,
                        QString("Resposta inválida do web service da SEFAZ (%1): página HTML em vez de XML%2")
                            .arg(http, t.isEmpty() ? QString() : ": " + t));
    };
    std::unique_ptr<xmlParserCtxt, void (*)(xmlParserCtxtPtr)> ctxt(xmlNewParserCtxt(), xmlFreeParserCtxt);
    doc.reset(xmlCtxtReadMemory(ctxt.get(), corpo.constData(), int(corpo.size()), nullptr, nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    if (!doc) {
        if (pareceHtml) throw erroHtml();
        const xmlError* e = xmlCtxtGetLastError(ctxt.get());
        QString det = e && e->message ? QString::fromUtf8(e->message).trimmed() : QString();
        throw ErroNFCe(MotivoNFCe::RespostaInvalida,
                       QString("Resposta inválida do web service da SEFAZ (%1): XML incompleto ou malformado (%2)")
                           .arg(http, det));
    }
    xmlNodePtr topo = xmlDocGetRootElement(doc.get());
    if (xmlNodePtr ret = procurar(topo, raiz)) return ret;
    if (topo && xmlStrcasecmp(topo->name, BAD_CAST "html") == 0) throw erroHtml();
    if (xmlNodePtr fault = procurar(topo, "Fault")) {
        QString motivo = texto(procurar(fault, "Reason"));
        if (motivo.isEmpty()) motivo = texto(procurar(fault, "faultstring"));
        // a service that refuses the message before reading it (one too
        // large, 214) words it as a rejection in a SOAP fault, without a cStat
        const bool rejeicao = motivo.startsWith(QLatin1String("Rejei"), Qt::CaseInsensitive);
        throw ErroNFCe(rejeicao ? MotivoNFCe::Rejeitada : MotivoNFCe::RespostaInvalida,
                       QString("Erro do web service da SEFAZ (%1): %2").arg(http, motivo.simplified()));
    }
    if (r.http != 200)
        throw ErroNFCe(MotivoNFCe::RespostaInvalida, QString("Erro %1 do web service da SEFAZ").arg(http));
    throw ErroNFCe(MotivoNFCe::RespostaInvalida, QString("Resposta da SEFAZ sem o elemento %1").arg(raiz));
}

// Status changes for the status window; idle again however the call ends.
class Situacao {
public:
    Situacao(ComponenteNFCe& c, StatusNFe s) : c_(c) { mudar(s); }
    ~Situacao() { mudar(StatusNFe::Ocioso); }
    void mudar(StatusNFe s)
    {
        if (c_.OnStatusChange) c_.OnStatusChange(s);
    }
private:
    ComponenteNFCe& c_;
};

// Codes that answer what happened to the document rather than reject the
// request: authorised, cancelled, denied (legacy) or unknown to the base.
bool autorizado(int c) { return c == 100 || c == 150; }
bool cancelado(int c) { return c == 101 || c == 151 || c == 155; }
bool denegado(int c) { return c == 110 || c == 205 || c == 301 || c == 302 || c == 303; }

void exigirCertificado(const Certificado& c)
{
    // the management menu still recognises a missing key by these words
    if (!c.valido() || !c.chave())
        throw ErroNFCe(MotivoNFCe::SemCertificado,
                       "O conjunto de chaves não está definido: certificado digital da loja não carregado");
}

QString chaveDoXml(const QByteArray& xml)
{
    static const QRegularExpression re("Id=\"NFe([0-9]{44})\"");
    auto m = re.match(QString::fromUtf8(xml.left(4096)));
    return m.hasMatch() ? m.captured(1) : QString();
}

QString chaveDocumento(const ComponenteNFCe& nf)
{
    return nf.documento.chave.isEmpty() ? chaveDoXml(nf.documento.xml) : nf.documento.chave;
}

QString ufDaChave(const QString& chave, const ConfigNFCe& cfg)
{
    QString uf = chaveValida(chave) ? siglaUF(chave.left(2).toInt()) : QString();
    return uf.isEmpty() ? cfg.uf : uf;
}

// One request/answer; fills Retorno's raw fields and returns the ret* node.
// A follow-up call (receipt polling) keeps xmlEnvio as the message that started it.
xmlNodePtr chamar(ComponenteNFCe& nf, const Servico& s, const QString& uf, const QByteArray& dados, const char* raiz,
                  Doc& doc, bool seguimento = false)
{
    if (!seguimento) nf.Retorno.xmlEnvio = dados;
    nf.Retorno.xmlRetorno.clear();
    Destino d = destino(nf.Configuracoes, s, uf);
    // one line per call: what the authority did and how long it took
    QElapsedTimer relogio;
    relogio.start();
    long http = 0;
    try {
        RespostaHttp r = postar(nf.Configuracoes, nf.certificado, d, s, dados, nf.Retorno.xmlRetorno);
        http = r.http;
        xmlNodePtr ret = lerRetorno(r, nf.Retorno.xmlRetorno, raiz, doc);
        // the answer's own reception time (a protocol inside a query keeps
        // the original one); an event answer carries its registration time
        QString dh = campo(ret, "dhRecbto");
        if (dh.isEmpty()) dh = campo(filho(filho(ret, "retEvento"), "infEvento"), "dhRegEvento");
        nf.relogio.registrar(lerDataHora(dh));
        QString cStat = campo(ret, "cStat");
        xmlNodePtr prot = filho(filho(ret, "protNFe"), "infProt");
        if (prot) cStat += '/' + campo(prot, "cStat");
        qCInfo(lcNfce, "%s %s: %lld ms, HTTP %ld, cStat %s%s", s.nome, qUtf8Printable(uf), relogio.elapsed(), http,
               qUtf8Printable(cStat), prot ? qUtf8Printable(", chave " + campo(prot, "chNFe")) : "");
        return ret;
    } catch (const ErroNFCe& e) {
        qCInfo(lcNfce, "%s %s: %lld ms, HTTP %ld, %s: %s", s.nome, qUtf8Printable(uf), relogio.elapsed(), http,
               NomeMotivoNFCe(e.motivo()), e.what());
        throw;
    }
}

// Reads protNFe/infProt into the outcome and the document held.
void aplicarProtocolo(ComponenteNFCe& nf, xmlNodePtr prot)
{
    xmlNodePtr inf = filho(prot, "infProt");
    RetornoNFCe& r = nf.Retorno;
    r.cStat = campoInt(inf, "cStat");
    r.xMotivo = campo(inf, "xMotivo");
    QString dh = campo(inf, "dhRecbto");
    if (!dh.isEmpty()) r.dhRecbto = lerDataHora(dh);
    r.nProt = campo(inf, "nProt");
    r.chNFe = campo(inf, "chNFe");
    r.digVal = campo(inf, "digVal");
    // the document held takes the protocol only when it is the one answered
    if (!nf.temDocumento() || chaveDocumento(nf) != r.chNFe) return;
    DocumentoNFCe& doc = nf.documento;
    doc.cStatProt = r.cStat;
    doc.xMotivoProt = r.xMotivo;
    doc.nProt = r.nProt;
    doc.dhRecbto = dh;
}

// Protocol query used by the public Consultar and after a duplicate.
// Returns the authorisation protocol found (also for a cancelled document).
QString consultar(ComponenteNFCe& nf, const QString& chave)
{
    QByteArray dados = "<consSitNFe xmlns=\"" + QByteArray(NS_NFE) + "\" versao=\"4.00\"><tpAmb>" +
                       QByteArray::number(nf.Configuracoes.ambiente) + "</tpAmb><xServ>CONSULTAR</xServ><chNFe>" +
                       chave.toLatin1() + "</chNFe></consSitNFe>";
    Doc doc(nullptr);
    xmlNodePtr ret = chamar(nf, SV_CONSULTA, ufDaChave(chave, nf.Configuracoes), dados, "retConsSitNFe", doc);
    RetornoNFCe& r = nf.Retorno;
    int cStat = campoInt(ret, "cStat");
    QString xMotivo = campo(ret, "xMotivo");
    r.dhRecbto = lerDataHora(campo(ret, "dhRecbto"));
    r.chNFe = chave;
    r.nProt.clear();
    r.digVal.clear();
    QString protAutorizacao;
    if (xmlNodePtr prot = filho(ret, "protNFe")) {
        aplicarProtocolo(nf, prot);
        protAutorizacao = r.nProt;
    }
    r.cStat = cStat;
    r.xMotivo = xMotivo;
    r.chNFe = chave;
    if (cancelado(cStat)) {
        // the protocol of a cancelled document is the cancellation's
        for (xmlNodePtr n = ret->children; n; n = n->next) {
            if (n->type != XML_ELEMENT_NODE || std::strcmp(reinterpret_cast<const char*>(n->name), "procEventoNFe"))
                continue;
            xmlNodePtr inf = filho(filho(n, "retEvento"), "infEvento");
            QString tp = campo(inf, "tpEvento");
            int c = campoInt(inf, "cStat");
            if ((tp == "110111" || tp == "110112") && (c == 135 || c == 155)) {
                r.nProt = campo(inf, "nProt");
                r.dhRecbto = lerDataHora(campo(inf, "dhRegEvento"));
            }
        }
        if (xmlNodePtr canc = filho(filho(ret, "retCancNFe"), "infCanc")) {
            r.nProt = campo(canc, "nProt");
            r.dhRecbto = lerDataHora(campo(canc, "dhRecbto"));
        }
    }
    if (!(autorizado(cStat) || cancelado(cStat) || denegado(cStat) || cStat == 217))
        throw ErroNFCe(MotivoDoCStat(cStat),
                       xMotivo.isEmpty() ? QString("Consulta recusada pela SEFAZ (cStat %1)").arg(cStat) : xMotivo, cStat);
    return protAutorizacao;
}

} // namespace

void ComponenteNFCe::Enviar(int lote)
{
    Retorno = RetornoNFCe();
    if (!temDocumento()) throw ErroNFCe("Nenhuma NFC-e carregada para enviar");
    exigirCertificado(certificado);
    Situacao situacao(*this, StatusNFe::Enviando);
    QByteArray nfe = semDeclaracao(documento.xml);
    QString chave = chaveDocumento(*this);
    QByteArray dados = "<enviNFe xmlns=\"" + QByteArray(NS_NFE) + "\" versao=\"4.00\"><idLote>" +
                       QByteArray::number(lote < 1 ? 1 : lote) + "</idLote><indSinc>1</indSinc>" + nfe + "</enviNFe>";
    Doc doc(nullptr);
    xmlNodePtr ret = chamar(*this, SV_AUTORIZACAO, ufDaChave(chave, Configuracoes), dados, "retEnviNFe", doc);
    situacao.mudar(StatusNFe::Recebendo);

    int cStat = campoInt(ret, "cStat");
    Retorno.cStat = cStat;
    Retorno.xMotivo = campo(ret, "xMotivo");
    Retorno.dhRecbto = lerDataHora(campo(ret, "dhRecbto"));
    Retorno.chNFe = chave;
    xmlNodePtr prot = filho(ret, "protNFe");

    // an authority that queues the lot anyway: poll its receipt
    Doc docRecibo(nullptr);
    if (!prot && cStat == 103) {
        QString nRec = campo(filho(ret, "infRec"), "nRec");
        QByteArray consulta = "<consReciNFe xmlns=\"" + QByteArray(NS_NFE) + "\" versao=\"4.00\"><tpAmb>" +
                              QByteArray::number(Configuracoes.ambiente) + "</tpAmb><nRec>" + nRec.toLatin1() +
                              "</nRec></consReciNFe>";
        int tentativas = std::max(1, Configuracoes.tentativas);
        for (int i = 0; i < tentativas && !prot; ++i) {
            QThread::msleep(std::max(0, Configuracoes.aguardarConsultaRetMs));
            xmlNodePtr rr = chamar(*this, SV_RET_AUTORIZACAO, ufDaChave(chave, Configuracoes), consulta,
                                   "retConsReciNFe", docRecibo, true);
            cStat = campoInt(rr, "cStat");
            Retorno.cStat = cStat;
            Retorno.xMotivo = campo(rr, "xMotivo");
            Retorno.dhRecbto = lerDataHora(campo(rr, "dhRecbto"));
            if (cStat == 105) continue;
            if (cStat != 104) throw ErroNFCe(MotivoDoCStat(cStat), Retorno.xMotivo, cStat);
            prot = filho(rr, "protNFe");
            if (!prot) break;
        }
        if (!prot && cStat == 105)
            throw ErroNFCe(MotivoNFCe::EmProcessamento,
                           QString("Lote %1 ainda em processamento na SEFAZ após %2 consultas; consulte a NFC-e mais tarde")
                               .arg(nRec)
                               .arg(tentativas),
                           cStat);
    }

    if (!prot) {
        if (cStat == 104) return;  // lot processed without the document's protocol: the caller consults it
        throw ErroNFCe(MotivoDoCStat(cStat),
                       Retorno.xMotivo.isEmpty() ? QString("Lote recusado pela SEFAZ (cStat %1)").arg(cStat) : Retorno.xMotivo,
                       cStat);
    }

    aplicarProtocolo(*this, prot);
    int c = Retorno.cStat;
    if (autorizado(c) || denegado(c)) return;
    if (c == 204) {
        // already authorised earlier (a resend after a lost answer): fetch its protocol
        RetornoNFCe duplicidade = Retorno;
        try {
            consultar(*this, chave);
            if (autorizado(Retorno.cStat)) {
                duplicidade.nProt = Retorno.nProt;
                duplicidade.digVal = Retorno.digVal;
                if (Retorno.dhRecbto.isValid()) duplicidade.dhRecbto = Retorno.dhRecbto;
            }
        } catch (const ErroNFCe& e) {
            // the duplicate stands on its own; the protocol can be fetched later
            qCWarning(lcNfce, "duplicidade %s: consulta do protocolo: %s", qUtf8Printable(chave),
                      qUtf8Printable(DescreverErro(e)));
        }
        Retorno = duplicidade;
        documento.cStatProt = 204;
        documento.xMotivoProt = Retorno.xMotivo;
        return;
    }
    throw ErroNFCe(MotivoDoCStat(c),
                   Retorno.xMotivo.isEmpty() ? QString("NFC-e rejeitada pela SEFAZ (cStat %1)").arg(c) : Retorno.xMotivo, c);
}

void ComponenteNFCe::Consultar(const QString& chave)
{
    Retorno = RetornoNFCe();
    QString ch = chave.isEmpty() ? chaveDocumento(*this) : chave;
    if (!chaveValida(ch)) throw ErroNFCe(QString("Chave de acesso inválida para consulta: \"%1\"").arg(ch).toStdString());
    exigirCertificado(certificado);
    Situacao situacao(*this, StatusNFe::Consultando);
    consultar(*this, ch);
}

void ComponenteNFCe::StatusServico()
{
    Retorno = RetornoNFCe();
    exigirCertificado(certificado);
    int cUF = codigoUF(Configuracoes.uf);
    if (!cUF) throw ErroNFCe(QString("UF da loja inválida: \"%1\"").arg(Configuracoes.uf).toStdString());
    Situacao situacao(*this, StatusNFe::StatusServico);
    QByteArray dados = "<consStatServ xmlns=\"" + QByteArray(NS_NFE) + "\" versao=\"4.00\"><tpAmb>" +
                       QByteArray::number(Configuracoes.ambiente) + "</tpAmb><cUF>" + QByteArray::number(cUF) +
                       "</cUF><xServ>STATUS</xServ></consStatServ>";
    Doc doc(nullptr);
    xmlNodePtr ret = chamar(*this, SV_STATUS, Configuracoes.uf, dados, "retConsStatServ", doc);
    Retorno.cStat = campoInt(ret, "cStat");
    Retorno.xMotivo = campo(ret, "xMotivo");
    Retorno.dhRecbto = lerDataHora(campo(ret, "dhRecbto"));
    int c = Retorno.cStat;
    if (c != 107 && c != 108 && c != 109)
        throw ErroNFCe(MotivoDoCStat(c),
                       Retorno.xMotivo.isEmpty() ? QString("Consulta de status recusada (cStat %1)").arg(c) : Retorno.xMotivo, c);
}

void ComponenteNFCe::EnviarEventoCancelamento(const QString& chave, const QString& nProt, const QString& xJust)
{
    Retorno = RetornoNFCe();
    QString ch = chave.isEmpty() ? chaveDocumento(*this) : chave;
    if (!chaveValida(ch))
        throw ErroNFCe(QString("Chave de acesso inválida para o cancelamento: \"%1\"").arg(ch).toStdString());
    QString just = xJust.simplified();
    if (just.size() < 15 || just.size() > 255)
        throw ErroNFCe("A justificativa do cancelamento deve ter de 15 a 255 caracteres");
    exigirCertificado(certificado);
    Situacao situacao(*this, StatusNFe::Cancelando);

    QString protocolo = nProt;
    if (protocolo.isEmpty() && temDocumento() && chaveDocumento(*this) == ch) protocolo = documento.nProt;
    if (protocolo.isEmpty()) {
        situacao.mudar(StatusNFe::Consultando);
        protocolo = consultar(*this, ch);
        if (protocolo.isEmpty())
            throw ErroNFCe(QString("NFC-e sem protocolo de autorização para cancelar: %1").arg(Retorno.xMotivo).toStdString());
        situacao.mudar(StatusNFe::Cancelando);
        Retorno = RetornoNFCe();
    }

    // key layout: cUF(2) AAMM(4) CNPJ(14) ...
    QString id = "ID110111" + ch + "01";
    QByteArray evento = "<envEvento xmlns=\"" + QByteArray(NS_NFE) + "\" versao=\"1.00\"><idLote>1</idLote>"
                        "<evento versao=\"1.00\"><infEvento Id=\"" + id.toLatin1() + "\"><cOrgao>" +
                        ch.left(2).toLatin1() + "</cOrgao><tpAmb>" + QByteArray::number(Configuracoes.ambiente) +
                        "</tpAmb><CNPJ>" + ch.mid(6, 14).toLatin1() + "</CNPJ><chNFe>" + ch.toLatin1() +
                        "</chNFe><dhEvento>" + agoraComFuso().toLatin1() +
                        "</dhEvento><tpEvento>110111</tpEvento><nSeqEvento>1</nSeqEvento><verEvento>1.00</verEvento>"
                        "<detEvento versao=\"1.00\"><descEvento>Cancelamento</descEvento><nProt>" +
                        protocolo.toLatin1() + "</nProt><xJust>" + escaparXml(just).toUtf8() +
                        "</xJust></detEvento></infEvento></evento></envEvento>";
    QByteArray assinado = AssinarXml(evento, "infEvento", certificado);

    Doc doc(nullptr);
    xmlNodePtr ret = chamar(*this, SV_EVENTO, ufDaChave(ch, Configuracoes), assinado, "retEnvEvento", doc);
    Retorno.chNFe = ch;
    Retorno.cStat = campoInt(ret, "cStat");
    Retorno.xMotivo = campo(ret, "xMotivo");
    xmlNodePtr inf = filho(filho(ret, "retEvento"), "infEvento");
    if (!inf)
        throw ErroNFCe(MotivoDoCStat(Retorno.cStat),
                       Retorno.xMotivo.isEmpty() ? QString("Evento recusado pela SEFAZ (cStat %1)").arg(Retorno.cStat)
                                                 : Retorno.xMotivo,
                       Retorno.cStat);
    Retorno.cStat = campoInt(inf, "cStat");
    Retorno.xMotivo = campo(inf, "xMotivo");
    Retorno.nProt = campo(inf, "nProt");
    Retorno.dhRecbto = lerDataHora(campo(inf, "dhRegEvento"));
    int c = Retorno.cStat;
    // 136: registered but not linked to the document, which stays authorised
    if (c != 135 && c != 155)
        throw ErroNFCe(MotivoDoCStat(c),
                       Retorno.xMotivo.isEmpty() ? QString("Cancelamento recusado pela SEFAZ (cStat %1)").arg(c) : Retorno.xMotivo,
                       c);
}
