// PIX charges through the Central Bank's PIX API: OAuth 2.0 client
// credentials, then JSON calls on /cob, all over verified TLS (libcurl) with
// the PSP's client certificate when one is configured.
#include "payment/pix/ComponentePIX.h"
#include "payment/pix/Registro.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>

#include <curl/curl.h>
#include <qrencode.h>

#include <algorithm>
#include <limits>
#include <memory>

#include "tls/CertificateStore.h"
#include "tls/TlsCliente.h"

namespace {

// ---- transport ---------------------------------------------------------------

struct Pedido {
    const char* metodo = "GET";
    QByteArray url;
    QByteArray corpo;
    QByteArray tipo;             // Content-Type of the body
    QByteArray bearer;           // access token for the API
    QByteArray usuario, senha;   // HTTP Basic at the token endpoint
};

struct Resposta {
    long http = 0;
    QByteArray corpo;
    QString falha;               // transport error (then http is 0)
};

template <typename Config>
Resposta transferir(const Config& psp, int timeoutMs, const Certificado* cert, const Pedido& p)
{
    IniciarCurl();
    Resposta r;
    std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) {
        r.falha = "falha ao iniciar a libcurl";
        return r;
    }
    curl_slist* cab = nullptr;
    cab = curl_slist_append(cab, "Accept: application/json, application/problem+json");
    cab = curl_slist_append(cab, "Expect:");
    if (!p.tipo.isEmpty()) cab = curl_slist_append(cab, ("Content-Type: " + p.tipo).constData());
    QByteArray autorizacao;
    if (!p.bearer.isEmpty()) {
        autorizacao = "Authorization: Bearer " + p.bearer;
        cab = curl_slist_append(cab, autorizacao.constData());
        autorizacao.fill('\0');
    }
    std::unique_ptr<curl_slist, void (*)(curl_slist*)> cabecalhos(cab, curl_slist_free_all);
    QByteArray ca = psp.CAFile.toUtf8();
    char erroCurl[CURL_ERROR_SIZE] = {0};
    long timeout = timeoutMs > 0 ? timeoutMs : 30000;

    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, p.url.constData());
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    if (qstrcmp(p.metodo, "GET") != 0) {
        if (qstrcmp(p.metodo, "POST") == 0)
            curl_easy_setopt(c, CURLOPT_POST, 1L);
        else
            curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, p.metodo);
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, p.corpo.constData());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, long(p.corpo.size()));
    }
    if (!p.usuario.isEmpty() || !p.senha.isEmpty()) {
        curl_easy_setopt(c, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC));
        curl_easy_setopt(c, CURLOPT_USERNAME, p.usuario.constData());
        curl_easy_setopt(c, CURLOPT_PASSWORD, p.senha.constData());
    }
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, cabecalhos.get());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, AcumularResposta);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &r.corpo);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, erroCurl);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, timeout);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, timeout);
    curl_easy_setopt(c, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!ca.isEmpty()) curl_easy_setopt(c, CURLOPT_CAINFO, ca.constData());
    if (cert) {
        if (UsarCertificadoCliente(c, *cert) != CURLE_OK) {
            r.falha = "a libcurl instalada não usa OpenSSL: o certificado do cliente não pode ser apresentado";
            return r;
        }
    }

    CURLcode rc = curl_easy_perform(c);
    if (rc != CURLE_OK) {
        r.http = 0;
        r.falha = QString::fromUtf8(erroCurl[0] ? erroCurl : curl_easy_strerror(rc)).trimmed();
        if (rc == CURLE_OPERATION_TIMEDOUT) r.falha += QString(" (tempo limite de %1 ms)").arg(timeout);
        return r;
    }
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.http);
    return r;
}

// The client certificate and its password from "<file>.senha" beside it.
Certificado carregarCertificado(const QString& arquivo)
{
    QFile sf(arquivo + ".senha");
    if (!sf.open(QIODevice::ReadOnly))
        throw CertificadoErro(("Senha do certificado não encontrada: " + arquivo + ".senha").toStdString());
    QByteArray senha = sf.readAll();
    while (senha.endsWith('\n') || senha.endsWith('\r')) senha.chop(1);
    try {
        Certificado c = Certificado::carregarPfx(arquivo, senha);
        senha.fill('\0');
        return c;
    } catch (...) {
        senha.fill('\0');
        throw;
    }
}

// Loads the configured client certificate (none configured: nothing to do).
bool certificadoCliente(const QString& pfx, std::unique_ptr<Certificado>& cert, PixProblema& problema)
{
    if (pfx.trimmed().isEmpty()) return true;
    try {
        cert = std::make_unique<Certificado>(carregarCertificado(pfx.trimmed()));
        return true;
    } catch (const CertificadoErro& e) {
        qCWarning(lcPix, "certificado do cliente: %s", qUtf8Printable(DescreverErro(e)));
        problema.Clear();
        problema.title = "Certificado do cliente PIX não carregado";
        problema.detail = QString::fromUtf8(e.what());
        return false;
    }
}

// ---- answers ---------------------------------------------------------------

QString textoCurto(const QByteArray& corpo)
{
    static const QRegularExpression titulo("<title[^>]*>([^<]*)</title>", QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression tags("<[^>]*>");
    QString t = QString::fromUtf8(corpo.left(4096));
    auto m = titulo.match(t);
    if (m.hasMatch()) t = m.captured(1);
    else t.replace(tags, " ");
    t = t.simplified();
    if (t.size() > 200) t = t.left(200) + "…";
    return t.isEmpty() ? QStringLiteral("resposta vazia") : t;
}

QString texto(const QJsonValue& v)
{
    return v.isString() ? v.toString() : v.isDouble() ? QString::number(v.toDouble(), 'f', -1) : QString();
}

// Whatever came back that was not the expected success.
PixProblema problemaDe(long http, const QByteArray& corpo)
{
    PixProblema p;
    p.status = int(http);
    QJsonParseError erro{};
    QJsonDocument d = QJsonDocument::fromJson(corpo, &erro);
    QJsonObject o = d.object();
    if (erro.error == QJsonParseError::NoError && d.isObject() && o.contains("error")) {
        p.title = "Acesso negado pelo PSP: " + texto(o.value("error"));
        p.detail = o.value("error_description").toString();
        return p;
    }
    if (erro.error == QJsonParseError::NoError && d.isObject() && (o.contains("title") || o.contains("type"))) {
        p.type = o.value("type").toString();
        p.title = o.value("title").toString();
        p.detail = o.value("detail").toString();
        p.correlationId = o.value("correlationId").toString();
        if (int s = o.value("status").toInt(); s > 0) p.status = s;
        QJsonArray vs = o.value("violacoes").toArray();
        for (const QJsonValue& v : vs) {
            QJsonObject vo = v.toObject();
            QString prop = texto(vo.value("propriedade")), razao = texto(vo.value("razao"));
            p.violacoes << (prop.isEmpty() ? razao : prop + ": " + razao);
        }
        if (!vs.isEmpty()) p.violacoesJSON = QJsonDocument(vs).toJson(QJsonDocument::Compact);
        if (p.title.isEmpty()) p.title = QString("Resposta inesperada do PSP (HTTP %1)").arg(http);
        return p;
    }
    p.title = QString("Resposta inesperada do PSP (HTTP %1)").arg(http);
    p.detail = textoCurto(corpo);
    return p;
}

bool lerObjeto(const QByteArray& corpo, QJsonObject& o)
{
    QJsonParseError erro{};
    QJsonDocument d = QJsonDocument::fromJson(corpo, &erro);
    if (erro.error != QJsonParseError::NoError || !d.isObject()) return false;
    o = d.object();
    return true;
}

Decimal valorDe(const QJsonValue& v)
{
    return Decimal::parse(texto(v).trimmed().toStdString()).value_or(Decimal());
}

QString semEsquema(QString location)
{
    static const QRegularExpression esquema("^[A-Za-z][A-Za-z0-9+.-]*://");
    return location.remove(esquema);
}

void lerCobGerada(const QJsonObject& o, PixCobGerada& c)
{
    c.txId = o.value("txid").toString();
    c.revisao = o.value("revisao").toInt();
    QString loc = o.value("location").toString();
    if (loc.isEmpty()) loc = o.value("loc").toObject().value("location").toString();
    c.location = semEsquema(loc);
    c.pixCopiaECola = o.value("pixCopiaECola").toString();
    c.status = StatusCobrancaDeTexto(o.value("status").toString());
    c.valorOriginal = valorDe(o.value("valor").toObject().value("original"));
}

QString apenasAlfanumericos(QString s)
{
    static const QRegularExpression outros("[^0-9A-Za-z]");
    return s.remove(outros).toUpper();
}

// Upper-case printable ASCII without accents, as EMV's merchant fields take.
QString textoEmv(const QString& s, int maximo)
{
    QString d = s.normalized(QString::NormalizationForm_D);
    QString r;
    for (QChar ch : d) {
        if (ch.category() == QChar::Mark_NonSpacing) continue;
        if (ch.isSpace()) r += ' ';
        else if (ch.unicode() >= 0x20 && ch.unicode() < 0x7F) r += ch.toUpper();
    }
    return r.simplified().left(maximo).trimmed();
}

QString campo(const char* id, const QString& valor)
{
    return QString::fromLatin1(id) + QString::number(valor.size()).rightJustified(2, '0') + valor;
}

// One line per call in the program's log: the address without its query,
// the answer's status and the time; never a body, a token or a secret.
void registrarChamada(const char* metodo, const QString& url, const Resposta& r, qint64 ms)
{
    const QString endereco = QUrl(url).adjusted(QUrl::RemoveQuery | QUrl::RemoveUserInfo).toString();
    if (!r.falha.isEmpty())
        qCInfo(lcPix, "%s %s: %lld ms, sem resposta: %s", metodo, qUtf8Printable(endereco), ms,
               qUtf8Printable(r.falha));
    else
        qCInfo(lcPix, "%s %s: %lld ms, HTTP %ld", metodo, qUtf8Printable(endereco), ms, r.http);
}

// Tokens and secrets that may appear in a logged body.
QString semSegredos(QString s, const QStringList& segredos)
{
    static const QRegularExpression json(R"re("(access_token|refresh_token|id_token|client_secret)"\s*:\s*"[^"]*")re");
    static const QRegularExpression form(R"re((client_secret|access_token|refresh_token)=[^&\s]*)re");
    s.replace(json, R"("\1":"***")");
    s.replace(form, "\\1=***");
    for (const QString& seg : segredos)
        if (seg.size() >= 4) s.replace(seg, "***");
    return s;
}

}  // namespace

// ---- status texts ---------------------------------------------------------------

QString TextoStatusCobranca(TACBrPIXStatusCobranca s)
{
    switch (s) {
    case stcATIVA: return QStringLiteral("ATIVA");
    case stcCONCLUIDA: return QStringLiteral("CONCLUIDA");
    case stcREMOVIDA_PELO_USUARIO_RECEBEDOR: return QStringLiteral("REMOVIDA_PELO_USUARIO_RECEBEDOR");
    case stcREMOVIDA_PELO_PSP: return QStringLiteral("REMOVIDA_PELO_PSP");
    case stcNENHUM: break;
    }
    return {};
}

TACBrPIXStatusCobranca StatusCobrancaDeTexto(const QString& s)
{
    const QString t = s.trimmed().toUpper();
    for (auto st : {stcATIVA, stcCONCLUIDA, stcREMOVIDA_PELO_USUARIO_RECEBEDOR, stcREMOVIDA_PELO_PSP})
        if (t == TextoStatusCobranca(st)) return st;
    return stcNENHUM;
}

QString PixProblema::AsJSON() const
{
    QJsonObject o{{"type", type}, {"title", title}, {"status", status}};
    if (!detail.isEmpty()) o.insert("detail", detail);
    if (!correlationId.isEmpty()) o.insert("correlationId", correlationId);
    QJsonArray vs;
    if (!violacoesJSON.isEmpty()) {
        vs = QJsonDocument::fromJson(violacoesJSON).array();
    } else {
        for (const QString& v : violacoes) {
            int i = v.indexOf(": ");
            vs.append(i < 0 ? QJsonObject{{"razao", v}}
                            : QJsonObject{{"propriedade", v.left(i)}, {"razao", v.mid(i + 2)}});
        }
    }
    if (!vs.isEmpty()) o.insert("violacoes", vs);
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// ---- the component ---------------------------------------------------------------

void ComponentePIX::log(const QString& linha) const
{
    if (ArqLOG.isEmpty() || NivelLog <= 0) return;
    QFile f(ArqLOG);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append)) return;
    QString l = semSegredos(linha, {PSP.ClientSecret, token_});
    l.replace('\r', ' ').replace('\n', ' ');
    f.write((QDateTime::currentDateTime().toString(Qt::ISODateWithMs) + ' ' + l + '\n').toUtf8());
}

namespace {
// Bodies from NivelLog 3 on; JSON on one line.
QString corpoParaLog(const QByteArray& corpo, int nivel)
{
    if (nivel < 3 || corpo.isEmpty()) return {};
    QJsonParseError erro{};
    QJsonDocument d = QJsonDocument::fromJson(corpo, &erro);
    if (erro.error == QJsonParseError::NoError && !d.isNull())
        return ' ' + QString::fromUtf8(d.toJson(QJsonDocument::Compact));
    return ' ' + QString::fromUtf8(corpo);
}
}  // namespace

bool ComponentePIX::obterToken()
{
    // every call starts here: a provider that must not be used is never asked
    if (!Indisponivel.isEmpty()) {
        Problema.Clear();
        Problema.title = QStringLiteral("PIX indisponível");
        Problema.detail = Indisponivel;
        token_.clear();
        return false;
    }
    const qint64 agora = QDateTime::currentMSecsSinceEpoch();
    if (!token_.isEmpty() && agora < tokenExpiraEm_) return true;
    token_.clear();

    std::unique_ptr<Certificado> cert;
    if (!certificadoCliente(PSP.CertificadoPFX, cert, Problema)) return false;
    Pedido p;
    p.metodo = "POST";
    p.url = PSP.UrlToken.toUtf8();
    p.tipo = "application/x-www-form-urlencoded";
    p.corpo = "grant_type=client_credentials";
    if (!PSP.Scopes.trimmed().isEmpty())
        p.corpo += "&scope=" + QUrl::toPercentEncoding(PSP.Scopes.simplified());
    p.usuario = PSP.ClientID.toUtf8();
    p.senha = PSP.ClientSecret.toUtf8();
    log(QString("> POST %1%2").arg(PSP.UrlToken, corpoParaLog(p.corpo, NivelLog)));
    QElapsedTimer relogio;
    relogio.start();
    Resposta r = transferir(PSP, TimeOut, cert.get(), p);
    p.senha.fill('\0');
    registrarChamada("POST", PSP.UrlToken, r, relogio.elapsed());
    if (!r.falha.isEmpty()) {
        log(QString("< POST %1 falha: %2").arg(PSP.UrlToken, r.falha));
        Problema.Clear();
        Problema.title = "Sem comunicação com o PSP";
        Problema.detail = r.falha;
        return false;
    }
    QJsonObject o;
    const bool json = lerObjeto(r.corpo, o);
    // the token itself is masked in the line before it is written
    token_ = json ? o.value("access_token").toString() : QString();
    log(QString("< %1 POST %2%3").arg(r.http).arg(PSP.UrlToken, corpoParaLog(r.corpo, NivelLog)));
    if (r.http != 200 || token_.isEmpty()) {
        token_.clear();
        Problema = problemaDe(r.http, r.corpo);
        if (r.http == 200) Problema.detail = "A resposta não traz o token de acesso (access_token)";
        return false;
    }
    // renewed shortly before the PSP lets it expire; without expires_in it
    // is kept until the PSP refuses it
    const qint64 segundos = o.value("expires_in").toVariant().toString().toLongLong();
    if (segundos > 0)
        tokenExpiraEm_ = agora + segundos * 1000 - std::min<qint64>(60000, segundos * 500);
    else
        tokenExpiraEm_ = std::numeric_limits<qint64>::max();
    return true;
}

bool ComponentePIX::chamar(const char* metodo, const QString& url, const QByteArray& corpo, QByteArray& resposta,
                           int& status)
{
    status = 0;
    resposta.clear();
    for (int tentativa = 0;; ++tentativa) {
        const bool tokenGuardado = !token_.isEmpty() && QDateTime::currentMSecsSinceEpoch() < tokenExpiraEm_;
        if (!obterToken()) return false;
        std::unique_ptr<Certificado> cert;
        if (!certificadoCliente(PSP.CertificadoPFX, cert, Problema)) return false;
        Pedido p;
        p.metodo = metodo;
        p.url = url.toUtf8();
        p.corpo = corpo;
        if (!corpo.isEmpty()) p.tipo = "application/json";
        p.bearer = token_.toUtf8();
        log(QString("> %1 %2%3").arg(QLatin1String(metodo), url, corpoParaLog(corpo, NivelLog)));
        QElapsedTimer relogio;
        relogio.start();
        Resposta r = transferir(PSP, TimeOut, cert.get(), p);
        p.bearer.fill('\0');
        registrarChamada(metodo, url, r, relogio.elapsed());
        if (!r.falha.isEmpty()) {
            log(QString("< %1 %2 falha: %3").arg(QLatin1String(metodo), url, r.falha));
            Problema.Clear();
            Problema.title = "Sem comunicação com o PSP";
            Problema.detail = r.falha;
            return false;
        }
        log(QString("< %1 %2 %3%4").arg(r.http).arg(QLatin1String(metodo), url, corpoParaLog(r.corpo, NivelLog)));
        // a token the PSP no longer takes (revoked, expired early): one new try
        if (r.http == 401 && tokenGuardado && tentativa == 0) {
            token_.clear();
            tokenExpiraEm_ = 0;
            continue;
        }
        status = int(r.http);
        resposta = r.corpo;
        return true;
    }
}

namespace {
QString urlApi(const QString& base, const QString& caminho)
{
    QString b = base.trimmed();
    while (b.endsWith('/')) b.chop(1);
    return b + caminho;
}
}  // namespace

bool ComponentePIX::CriarCobrancaImediata()
{
    Problema.Clear();
    CobGerada = PixCobGerada();
    const PixCobSolicitada& s = CobSolicitada;
    QJsonObject cob;
    QJsonObject calendario;
    if (s.calendarioExpiracao > 0) calendario.insert("expiracao", s.calendarioExpiracao);
    cob.insert("calendario", calendario);
    QJsonObject devedor;
    if (!s.devedorCPF.trimmed().isEmpty()) devedor.insert("cpf", apenasAlfanumericos(s.devedorCPF));
    if (!s.devedorCNPJ.trimmed().isEmpty()) devedor.insert("cnpj", apenasAlfanumericos(s.devedorCNPJ));
    if (!s.devedorNome.trimmed().isEmpty()) devedor.insert("nome", s.devedorNome.trimmed());
    if (!devedor.isEmpty()) cob.insert("devedor", devedor);
    cob.insert("valor", QJsonObject{{"original", QString::fromStdString(s.valorOriginal.toString(2))}});
    cob.insert("chave", s.chave.trimmed().isEmpty() ? PSP.ChavePIX.trimmed() : s.chave.trimmed());

    QByteArray resposta;
    int status = 0;
    if (!chamar("POST", urlApi(PSP.UrlApi, "/cob"), QJsonDocument(cob).toJson(QJsonDocument::Compact), resposta,
                status))
        return false;
    QJsonObject o;
    if (status != 201 || !lerObjeto(resposta, o)) {
        Problema = problemaDe(status, resposta);
        return false;
    }
    lerCobGerada(o, CobGerada);
    return true;
}

bool ComponentePIX::ConsultarCobrancaImediata(const QString& txid)
{
    Problema.Clear();
    CobCompleta = PixCobCompleta();
    QByteArray resposta;
    int status = 0;
    QString url = urlApi(PSP.UrlApi, "/cob/" + QString::fromLatin1(QUrl::toPercentEncoding(txid.trimmed())));
    if (!chamar("GET", url, {}, resposta, status)) return false;
    QJsonObject o;
    if (status != 200 || !lerObjeto(resposta, o)) {
        Problema = problemaDe(status, resposta);
        return false;
    }
    lerCobGerada(o, CobCompleta);
    for (const QJsonValue& v : o.value("pix").toArray()) {
        QJsonObject po = v.toObject();
        PixRecebido r;
        r.endToEndId = po.value("endToEndId").toString();
        r.txid = po.value("txid").toString();
        r.horario = po.value("horario").toString();
        r.valor = valorDe(po.value("valor"));
        CobCompleta.pix.push_back(r);
    }
    return true;
}

bool ComponentePIX::RevisarCobrancaImediata(const QString& txid)
{
    Problema.Clear();
    const TACBrPIXStatusCobranca pedido = CobRevisada.status;
    if (pedido == stcNENHUM) {
        Problema.title = "Revisão da cobrança sem o novo status";
        return false;
    }
    QByteArray corpo = QJsonDocument(QJsonObject{{"status", TextoStatusCobranca(pedido)}}).toJson(QJsonDocument::Compact);
    QByteArray resposta;
    int status = 0;
    QString url = urlApi(PSP.UrlApi, "/cob/" + QString::fromLatin1(QUrl::toPercentEncoding(txid.trimmed())));
    if (!chamar("PATCH", url, corpo, resposta, status)) return false;
    QJsonObject o;
    if (status != 200 || !lerObjeto(resposta, o)) {
        Problema = problemaDe(status, resposta);
        return false;
    }
    CobRevisada = PixCobGerada();
    lerCobGerada(o, CobRevisada);
    return true;
}

bool ComponentePIX::TestarToken()
{
    token_.clear();
    tokenExpiraEm_ = 0;
    Problema.Clear();
    return obterToken();
}

void ComponentePIX::LimparPSP()
{
    token_.clear();
    tokenExpiraEm_ = 0;
    CobGerada = PixCobGerada();
    CobCompleta = PixCobCompleta();
    CobRevisada = PixCobGerada();
    Problema.Clear();
}

// ---- BR Code ---------------------------------------------------------------

QString CrcBRCode(const QByteArray& texto)
{
    quint16 crc = 0xFFFF;
    for (char ch : texto) {
        crc ^= quint16(quint8(ch)) << 8;
        for (int i = 0; i < 8; ++i) crc = (crc & 0x8000) ? quint16((crc << 1) ^ 0x1021) : quint16(crc << 1);
    }
    return QString::number(crc, 16).toUpper().rightJustified(4, '0');
}

QString ComponentePIX::GerarQRCodeDinamico(const QString& location) const
{
    const QString loc = semEsquema(location.trimmed());
    QString s = campo("00", "01") + campo("01", "12") +
                campo("26", campo("00", "br.gov.bcb.pix") + campo("25", loc)) + campo("52", "0000") +
                campo("53", "986") + campo("58", "BR") + campo("59", textoEmv(Recebedor.Nome, 25)) +
                campo("60", textoEmv(Recebedor.Cidade, 15)) + campo("62", campo("05", "***")) + "6304";
    return s + CrcBRCode(s.toUtf8());
}

MatrizQR MatrizQRCode(const QString& texto, int margem)
{
    MatrizQR m;
    margem = std::max(0, margem);
    // the text's own bytes in 8-bit mode, no byte-order mark nor ECI: a BR
    // Code is ASCII, and a payer's app reads the bytes as the payload itself
    const QByteArray dados = texto.toUtf8();
    std::unique_ptr<QRcode, void (*)(QRcode*)> qr(
        QRcode_encodeData(int(dados.size()), reinterpret_cast<const unsigned char*>(dados.constData()), 0, QR_ECLEVEL_M),
        QRcode_free);
    if (!qr) return m;
    m.lado = qr->width + 2 * margem;
    m.modulos.assign(size_t(m.lado) * size_t(m.lado), false);
    for (int y = 0; y < qr->width; ++y)
        for (int x = 0; x < qr->width; ++x)
            m.modulos[size_t((y + margem) * m.lado + x + margem)] = qr->data[y * qr->width + x] & 1;
    return m;
}
