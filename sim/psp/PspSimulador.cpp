/*
 * Simulates a Pix PSP over HTTPS: an OAuth2 client-credentials token endpoint, creation, reading
 * and revision of charges under /api/v2/cob, and a /sim/pagar route that pays a charge. EscutaTls
 * serves each connection on its own thread, where Impl::atender parses HTTP/1.1 requests.
 * processar holds mutex m and routes each request to token, criar, consultar or revisar, which
 * read and change cobs and tokens. Test switches in ctl, set from code or re-read from a control
 * file on each request, make it pay, fail, refuse or remove charges. Changes go to an optional
 * state file that the constructor loads back.
 */
#include "psp/PspSimulador.h"

#include "comum/EscutaTls.h"
#include "psp/CertificadosPSP.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTemporaryDir>

#include <openssl/rand.h>
#include <openssl/ssl.h>

#include <cmath>
#include <cstring>
#include <map>
#include <mutex>

namespace {

const QString TIPO_ERRO = QStringLiteral("https://pix.bcb.gov.br/api/v2/error/");
const QString REMOVIDA_RECEBEDOR = QStringLiteral("REMOVIDA_PELO_USUARIO_RECEBEDOR");

// Maps each random byte into the alphabet by modulo; for example, with the 62-character ALNUM,
// byte 200 gives index 200 % 62 = 14, 'O'.
QString aleatorio(int n, const char* alfabeto)
{
    const int tam = int(std::strlen(alfabeto));
    QByteArray b(n, 0);
    RAND_bytes(reinterpret_cast<unsigned char*>(b.data()), n);
    QString r;
    for (char c : b) r += QChar(alfabeto[static_cast<unsigned char>(c) % tam]);
    return r;
}

const char* const ALNUM = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
const char* const HEX = "0123456789abcdef";

// Converted to UTC first, so the literal Z is correct.
QString rfc3339(const QDateTime& t) { return t.toUTC().toString("yyyy-MM-ddTHH:mm:ss.zzzZ"); }

// Text for BR Code fields 59/60: plain ASCII (accents dropped), at most `max`.
QString textoEmv(const QString& s, int max)
{
    QString r;
    // NFD splits an accented letter into its base and a combining mark. The mark lies outside 0x20
    // to 0x7E and is dropped, so "São" becomes "Sao". simplified then collapses spaces before the
    // cut.
    for (QChar c : s.normalized(QString::NormalizationForm_D))
        if (c.unicode() >= 0x20 && c.unicode() < 0x7f) r += c;
    return r.simplified().left(max);
}

// An answer before serialisation. atender wraps it with the status line, Content-Type plus
// charset, Content-Length and Connection.
struct Resposta {
    int http = 200;
    QByteArray tipo = "application/json";
    QByteArray corpo;
    QList<QPair<QByteArray, QByteArray>> cabecalhos;
};

Resposta json(int http, const QJsonObject& o)
{
    Resposta r;
    r.http = http;
    r.corpo = QJsonDocument(o).toJson(QJsonDocument::Compact);
    return r;
}

// detail and violacoes appear only when non-empty, and each problem gets a fresh random
// correlationId.
Resposta problema(int http, const char* tipo, const QString& titulo, const QString& detalhe,
                  const QJsonArray& violacoes = {})
{
    QJsonObject o{{"type", TIPO_ERRO + tipo}, {"title", titulo}, {"status", http}};
    if (!detalhe.isEmpty()) o["detail"] = detalhe;
    if (!violacoes.isEmpty()) o["violacoes"] = violacoes;
    o["correlationId"] = aleatorio(16, HEX);
    Resposta r = json(http, o);
    r.tipo = "application/problem+json";
    return r;
}

// Every validation failure is a 400 of this one type, differing only in detail and violations.
Resposta cobInvalida(const QString& detalhe, const QJsonArray& violacoes)
{
    return problema(400, "CobOperacaoInvalida", QStringLiteral("Cobrança inválida."), detalhe, violacoes);
}

Resposta cobNaoEncontrada(const QString& txid)
{
    return problema(404, "CobNaoEncontrado", QStringLiteral("Cobrança não encontrada."),
                    QStringLiteral("Não há cobrança com o txid %1.").arg(txid));
}

Resposta naoEncontrado()
{
    return problema(404, "NaoEncontrado", QStringLiteral("Não Encontrado"),
                    QStringLiteral("Recurso inexistente neste PSP."));
}

QJsonObject violacao(const QString& propriedade, const QString& razao)
{
    return QJsonObject{{"razao", razao}, {"propriedade", propriedade}};
}

bool inteiro(const QJsonValue& v)
{
    return v.isDouble() && std::floor(v.toDouble()) == v.toDouble() && std::fabs(v.toDouble()) < 2e9;
}

QByteArray decodificarForm(QByteArray s)
{
    // '+' must become a space before percent-decoding, or an encoded %2B would turn into a space
    // as well.
    s.replace('+', ' ');
    return QByteArray::fromPercentEncoding(s);
}

struct Pedido {
    QByteArray metodo, caminho, versao;
    std::map<QByteArray, QByteArray> cabecalhos;  // names in lower case
    QByteArray corpo;
    bool semTamanho = false;  // chunked body: not taken
    QByteArray cabecalho(const char* nome) const
    {
        auto it = cabecalhos.find(nome);
        return it == cabecalhos.end() ? QByteArray() : it->second;
    }
};

// 0 or false means normal behaviour for each switch.
struct Controles {
    int pagarAposConsultas = 0;
    int pagarAposMs = 0;
    bool copiaEColaVazio = false;
    bool recusarCriacao = false;
    bool recusarRevisao = false;
    bool removerPeloPsp = false;
};

}  // namespace

struct PspSimulador::Impl {
    OpcoesPspSim op;
    std::unique_ptr<QTemporaryDir> temporaria;
    CertificadosPSP certs;
    EscutaTls escuta;

    mutable std::mutex m;
    Controles ctl, base;  // base: what code or the command line set; the control file starts from it
    // Kept outside Controles because it counts down; resetting ctl to base leaves it alone.
    int falharConsultas = 0;
    QByteArray controleLido;
    QDateTime controleData;
    bool controleExistia = false;

    struct Cob {
        QString txid;
        int revisao = 0;
        QDateTime criacao;
        qint64 expiracao = 86400;
        QJsonObject devedor;
        QString valor, chave, solicitacaoPagador;
        int locId = 0;
        QString location;
        QDateTime locCriacao;
        QString status = QStringLiteral("ATIVA");
        QString copiaECola;
        int consultas = 0;
        QString endToEndId;
        QDateTime pagoEm;
    };
    std::map<QString, Cob> cobs;
    QString ultimoTxid;
    int sequenciaLoc = 0;
    struct Token {
        qint64 expiraEm = 0;  // ms since epoch
        QStringList escopos;
    };
    std::map<QByteArray, Token> tokens;
    int pedidosToken = 0;
    QByteArray ultimoCorpo;
    // Points at PspSimulador::log, so a handler assigned after construction is still used.
    std::function<void(const QString&)>* log = nullptr;

    void registrar(const QString& linha)
    {
        if (log && *log) (*log)(linha);
    }

    QString host() const
    {
        // Without hostLocation the location uses localhost and the listening port, which is known
        // only after start.
        return op.hostLocation.isEmpty() ? QString("localhost:%1").arg(escuta.porta()) : op.hostLocation;
    }

    // ---- memory ----
    static QJsonObject jsonDe(const Cob& c)
    {
        // The state-file form of a charge; carregarEstado reads back the same keys. An unpaid
        // charge stores pagoEm as an empty string.
        return QJsonObject{{"txid", c.txid},
                           {"revisao", c.revisao},
                           {"criacao", rfc3339(c.criacao)},
                           {"expiracao", c.expiracao},
                           {"devedor", c.devedor},
                           {"valor", c.valor},
                           {"chave", c.chave},
                           {"solicitacaoPagador", c.solicitacaoPagador},
                           {"locId", c.locId},
                           {"location", c.location},
                           {"locCriacao", rfc3339(c.locCriacao)},
                           {"status", c.status},
                           {"pixCopiaECola", c.copiaECola},
                           {"consultas", c.consultas},
                           {"endToEndId", c.endToEndId},
                           {"pagoEm", c.pagoEm.isValid() ? rfc3339(c.pagoEm) : QString()}};
    }

    void carregarEstado()
    {
        if (op.arquivoEstado.isEmpty()) return;
        QFile f(op.arquivoEstado);
        // A missing or unreadable file leaves the state empty. Invalid JSON gives an empty object,
        // with the same result.
        if (!f.open(QIODevice::ReadOnly)) return;
        QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
        sequenciaLoc = o.value("sequenciaLoc").toInt();
        ultimoTxid = o.value("ultimoTxid").toString();
        for (const QJsonValue& v : o.value("cobrancas").toArray()) {
            QJsonObject j = v.toObject();
            Cob c;
            c.txid = j.value("txid").toString();
            c.revisao = j.value("revisao").toInt();
            // ISODateWithMs reads what rfc3339 writes. An empty pagoEm gives an invalid QDateTime,
            // as an unpaid charge has.
            c.criacao = QDateTime::fromString(j.value("criacao").toString(), Qt::ISODateWithMs);
            // An absent expiracao falls back to 86400, the Cob default.
            c.expiracao = j.value("expiracao").toInteger(86400);
            c.devedor = j.value("devedor").toObject();
            c.valor = j.value("valor").toString();
            c.chave = j.value("chave").toString();
            c.solicitacaoPagador = j.value("solicitacaoPagador").toString();
            c.locId = j.value("locId").toInt();
            c.location = j.value("location").toString();
            c.locCriacao = QDateTime::fromString(j.value("locCriacao").toString(), Qt::ISODateWithMs);
            c.status = j.value("status").toString();
            c.copiaECola = j.value("pixCopiaECola").toString();
            c.consultas = j.value("consultas").toInt();
            c.endToEndId = j.value("endToEndId").toString();
            c.pagoEm = QDateTime::fromString(j.value("pagoEm").toString(), Qt::ISODateWithMs);
            // Entries without a txid are skipped, and a repeated txid keeps the last entry.
            if (!c.txid.isEmpty()) cobs[c.txid] = c;
        }
        QJsonObject ts = o.value("tokens").toObject();
        for (auto it = ts.begin(); it != ts.end(); ++it) {
            QJsonObject j = it.value().toObject();
            // Tokens are restored even when expired; autorizar rejects them by time, and the next
            // grant purges them.
            tokens[it.key().toLatin1()] =
                Token{j.value("expiraEm").toInteger(), j.value("escopos").toString().split(' ', Qt::SkipEmptyParts)};
        }
    }

    void gravarEstado()
    {
        if (op.arquivoEstado.isEmpty()) return;
        QJsonArray cs;
        for (const auto& [txid, c] : cobs) cs.append(jsonDe(c));
        QJsonObject ts;
        qint64 agora = QDateTime::currentMSecsSinceEpoch();
        // Expired tokens are left out of the file but stay in memory.
        for (const auto& [t, v] : tokens)
            if (v.expiraEm > agora)
                ts[QString::fromLatin1(t)] = QJsonObject{{"expiraEm", v.expiraEm}, {"escopos", v.escopos.join(' ')}};
        // QSaveFile writes to a temporary file and replaces the target on commit, so an
        // interrupted save leaves the old state. A failed open skips saving.
        QSaveFile f(op.arquivoEstado);
        if (!f.open(QIODevice::WriteOnly)) return;
        // the tokens are in it: owner-only
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        f.write(QJsonDocument(QJsonObject{{"sequenciaLoc", sequenciaLoc},
                                          {"ultimoTxid", ultimoTxid},
                                          {"cobrancas", cs},
                                          {"tokens", ts}})
                    .toJson());
        f.commit();
    }

    // The control file applies when it changes (content or time): the
    // switches start again from the base and take its keys; falharConsultas
    // counts down from the value written, so writing the file again re-arms it.
    void lerControle()
    {
        if (op.arquivoControle.isEmpty()) return;
        QFileInfo fi(op.arquivoControle);
        bool existe = fi.exists();
        QByteArray conteudo;
        QDateTime data;
        if (existe) {
            QFile f(op.arquivoControle);
            if (f.open(QIODevice::ReadOnly)) conteudo = f.readAll();
            data = fi.lastModified();
        }
        // Nothing changed since the last request, so the switches keep their values, including a
        // falharConsultas already counted down.
        if (existe == controleExistia && conteudo == controleLido && data == controleData) return;
        controleExistia = existe;
        controleLido = conteudo;
        controleData = data;
        // Resetting to base first means a key removed from the file falls back to what code or the
        // command line set, and a deleted file leaves exactly base.
        ctl = base;
        if (!existe) return;
        QJsonParseError erro;
        QJsonDocument doc = QJsonDocument::fromJson(conteudo, &erro);
        // The new content was already recorded above, so the same bad JSON is logged once, not on
        // every request.
        if (!doc.isObject()) {
            registrar("controle: JSON inválido em " + op.arquivoControle + ": " + erro.errorString());
            return;
        }
        QJsonObject o = doc.object();
        auto numero = [&](const char* k, int& destino) {
            // Keys absent from the file keep their base value. A value that is not a number reads
            // as 0 or false.
            if (o.contains(k)) destino = o.value(k).toInt();
        };
        auto sim = [&](const char* k, bool& destino) {
            if (o.contains(k)) destino = o.value(k).toBool();
        };
        numero("pagarAposConsultas", ctl.pagarAposConsultas);
        numero("pagarAposMs", ctl.pagarAposMs);
        numero("falharConsultas", falharConsultas);
        sim("copiaEColaVazio", ctl.copiaEColaVazio);
        sim("recusarCriacao", ctl.recusarCriacao);
        sim("recusarRevisao", ctl.recusarRevisao);
        sim("removerPeloPsp", ctl.removerPeloPsp);
        registrar("controle: " + QString::fromUtf8(doc.toJson(QJsonDocument::Compact)));
    }

    // ---- charges ----
    QJsonObject cobJson(const Cob& c, bool completa) const
    {
        // The API form of a charge. completa adds the pix array for a paid charge; only GET
        // answers and /sim/pagar ask for it.
        QJsonObject o{{"calendario", QJsonObject{{"criacao", rfc3339(c.criacao)}, {"expiracao", c.expiracao}}},
                      {"txid", c.txid},
                      {"revisao", c.revisao},
                      {"loc", QJsonObject{{"id", c.locId},
                                          {"location", c.location},
                                          {"tipoCob", "cob"},
                                          {"criacao", rfc3339(c.locCriacao)}}},
                      {"location", c.location},
                      {"status", c.status},
                      {"valor", QJsonObject{{"original", c.valor}}},
                      {"chave", c.chave},
                      {"pixCopiaECola", c.copiaECola}};
        if (!c.devedor.isEmpty()) o["devedor"] = c.devedor;
        if (!c.solicitacaoPagador.isEmpty()) o["solicitacaoPagador"] = c.solicitacaoPagador;
        if (completa && !c.endToEndId.isEmpty())
            o["pix"] = QJsonArray{QJsonObject{{"endToEndId", c.endToEndId},
                                              {"txid", c.txid},
                                              {"valor", c.valor},
                                              {"chave", c.chave},
                                              {"horario", rfc3339(c.pagoEm)}}};
        return o;
    }

    // Sets status, payment time and endToEndId together. Callers check that the charge is ATIVA
    // first.
    void pagarCob(Cob& c, const QDateTime& quando)
    {
        c.status = QStringLiteral("CONCLUIDA");
        c.pagoEm = quando;
        // E + the payer institution's ISPB + yyyyMMddHHmm + 11 alphanumerics
        c.endToEndId = "E99999999" + quando.toUTC().toString("yyyyMMddHHmm") + aleatorio(11, ALNUM);
        registrar(QString("  %1 paga (%2)").arg(c.txid, c.endToEndId));
    }

    // Time passes for a charge: payment after pagarAposMs.
    void evoluir(Cob& c)
    {
        // The payment time is creation plus pagarAposMs, not the moment of the check. With 5000
        // ms, a charge first read 8 s after creation shows pagoEm at creation + 5 s.
        if (c.status != "ATIVA" || ctl.pagarAposMs <= 0) return;
        QDateTime quando = c.criacao.addMSecs(ctl.pagarAposMs);
        if (quando <= QDateTime::currentDateTimeUtc()) pagarCob(c, quando);
    }

    // Checks the fields a CobSolicitada (criacao) or CobRevisada carries.
    QJsonArray validar(const QJsonObject& o, bool criacao) const
    {
        QJsonArray v;
        if (o.contains("calendario")) {
            QJsonValue c = o.value("calendario");
            if (!c.isObject()) {
                v.append(violacao("cob.calendario", "O calendário deve ser um objeto."));
            } else if (c.toObject().contains("expiracao")) {
                QJsonValue e = c.toObject().value("expiracao");
                if (!inteiro(e) || e.toInteger() <= 0)
                    v.append(violacao("cob.calendario.expiracao", "A expiração deve ser um inteiro positivo de segundos."));
            }
        }
        if (o.contains("devedor")) {
            QJsonObject dv = o.value("devedor").toObject();
            // The CPF/CNPJ checks form one chain, so at most one of them is reported. The name
            // check is separate and runs for any object devedor.
            bool temCpf = dv.contains("cpf"), temCnpj = dv.contains("cnpj");
            // CNPJ accepts uppercase letters as well as digits, 14 in all; CPF is exactly 11
            // digits.
            static const QRegularExpression cpf("^\\d{11}$"), cnpj("^[0-9A-Z]{14}$");
            if (!o.value("devedor").isObject())
                v.append(violacao("cob.devedor", "O devedor deve ser um objeto."));
            else if (temCpf && temCnpj)
                v.append(violacao("cob.devedor", "CPF e CNPJ do devedor não podem ser informados juntos."));
            else if (!temCpf && !temCnpj)
                v.append(violacao("cob.devedor", "Informe o CPF ou o CNPJ do devedor."));
            else if (temCpf && !cpf.match(dv.value("cpf").toString()).hasMatch())
                v.append(violacao("cob.devedor.cpf", "O CPF deve ter 11 dígitos."));
            else if (temCnpj && !cnpj.match(dv.value("cnpj").toString()).hasMatch())
                v.append(violacao("cob.devedor.cnpj", "O CNPJ deve ter 14 caracteres [0-9A-Z]."));
            QString nome = dv.value("nome").toString();
            if (o.value("devedor").isObject() && (nome.trimmed().isEmpty() || nome.size() > 200))
                v.append(violacao("cob.devedor.nome", "O nome do devedor é obrigatório (até 200 caracteres)."));
        }
        if (o.contains("valor")) {
            // One to ten integer digits and exactly two decimals: "10.50" passes, "10.5" and ".50"
            // fail, and "000.00" fails as zero.
            static const QRegularExpression formato("^\\d{1,10}\\.\\d{2}$"), zero("^0+\\.00$");
            QJsonValue original = o.value("valor").toObject().value("original");
            QString s = original.toString();
            if (!original.isString() || !formato.match(s).hasMatch())
                v.append(violacao("cob.valor.original", "O valor deve ser um texto no formato \\d{1,10}\\.\\d{2}."));
            else if (zero.match(s).hasMatch())
                v.append(violacao("cob.valor.original", "O valor deve ser maior que zero."));
        } else if (criacao) {
            // In a revision valor and chave may be absent; in a creation their absence is a
            // violation.
            v.append(violacao("cob.valor.original", "O valor é obrigatório."));
        }
        if (o.contains("chave")) {
            // The length must be 1 to 77. When op.chave is set, only that exact key passes.
            QString k = o.value("chave").toString();
            if (k.isEmpty() || k.size() > 77)
                v.append(violacao("cob.chave", "A chave deve ter de 1 a 77 caracteres."));
            else if (!op.chave.isEmpty() && k != op.chave)
                v.append(violacao("cob.chave", "A chave não pertence ao recebedor."));
        } else if (criacao) {
            v.append(violacao("cob.chave", "A chave é obrigatória."));
        }
        if (o.contains("solicitacaoPagador") && o.value("solicitacaoPagador").toString().size() > 140)
            v.append(violacao("cob.solicitacaoPagador", "A solicitação ao pagador tem até 140 caracteres."));
        // Only a revision may change status, only to removal by the receiver, and only alone: a
        // body with both status and valor is refused.
        if (!criacao && o.contains("status")) {
            if (o.value("status").toString() != REMOVIDA_RECEBEDOR)
                v.append(violacao("cob.status", "Só se altera o status para " + REMOVIDA_RECEBEDOR + "."));
            else if (o.size() > 1)
                v.append(violacao("cob.status", "A remoção não pode vir com outras alterações."));
        }
        return v;
    }

    // Applies valid fields; true when something changed.
    static bool aplicar(Cob& c, const QJsonObject& o)
    {
        // Reads fields without checks, so validar must have passed. The copy of the old charge
        // decides whether anything changed.
        Cob antes = c;
        if (o.contains("calendario") && o.value("calendario").toObject().contains("expiracao"))
            c.expiracao = o.value("calendario").toObject().value("expiracao").toInteger();
        if (o.contains("devedor")) c.devedor = o.value("devedor").toObject();
        if (o.contains("valor")) c.valor = o.value("valor").toObject().value("original").toString();
        if (o.contains("chave")) c.chave = o.value("chave").toString();
        if (o.contains("solicitacaoPagador")) c.solicitacaoPagador = o.value("solicitacaoPagador").toString();
        if (o.contains("status")) c.status = o.value("status").toString();
        // Sending the values already held changes nothing and does not raise revisao.
        return c.expiracao != antes.expiracao || c.devedor != antes.devedor || c.valor != antes.valor ||
               c.chave != antes.chave || c.solicitacaoPagador != antes.solicitacaoPagador || c.status != antes.status;
    }

    static std::optional<QJsonObject> objeto(const QByteArray& corpo)
    {
        QJsonDocument d = QJsonDocument::fromJson(corpo);
        if (!d.isObject()) return std::nullopt;
        return d.object();
    }

    Resposta criar(const Pedido& p)
    {
        auto o = objeto(p.corpo);
        if (!o) return cobInvalida("O corpo não é um objeto JSON.", {violacao("cob", "JSON inválido.")});
        // The refusal comes after the JSON check but before validation, so a malformed body still
        // gets the JSON error.
        if (ctl.recusarCriacao)
            return cobInvalida("O PSP recusou a cobrança.", {violacao("cob", "Cobrança recusada pelo PSP.")});
        QJsonArray v = validar(*o, true);
        if (!v.isEmpty())
            return cobInvalida("A cobrança não respeita o esquema ou tem valores inválidos.", v);
        Cob c;
        do {
            // 30 alphanumerics, drawn again if they match an existing txid.
            c.txid = aleatorio(30, ALNUM);
        } while (cobs.count(c.txid));
        c.criacao = c.locCriacao = QDateTime::currentDateTimeUtc();
        // aplicar's result is ignored: a new charge stays at revisao 0.
        aplicar(c, *o);
        c.status = QStringLiteral("ATIVA");  // a new charge is active whatever the body says
        // The counter is saved in the state file, so locId keeps growing across restarts.
        c.locId = ++sequenciaLoc;
        c.location = host() + "/qr/v2/" + aleatorio(32, HEX);
        // With copiaEColaVazio the charge carries no pixCopiaECola, for clients that must cope
        // without one.
        c.copiaECola = ctl.copiaEColaVazio ? QString()
                                           : PspSimulador::brCode(c.location, op.nomeRecebedor, op.cidadeRecebedor);
        cobs[c.txid] = c;
        ultimoTxid = c.txid;
        // Saved before the 201 is sent, so a restart afterwards still knows the charge.
        gravarEstado();
        registrar(QString("  criada %1 valor %2").arg(c.txid, c.valor));
        return json(201, cobJson(c, false));
    }

    Resposta consultar(const QString& txid)
    {
        // Fails before the txid is looked up, so even an unknown charge gets 503 while the count
        // lasts. Each failure uses one unit.
        if (falharConsultas > 0) {
            --falharConsultas;
            Resposta r = problema(503, "ServicoIndisponivel", QStringLiteral("Serviço Indisponível"),
                                  QStringLiteral("O serviço está temporariamente indisponível."));
            // Retry-After of one second tells the client when to try again.
            r.cabecalhos.append(qMakePair(QByteArray("Retry-After"), QByteArray("1")));
            return r;
        }
        auto it = cobs.find(txid);
        if (it == cobs.end()) return cobNaoEncontrada(txid);
        Cob& c = it->second;
        // Timed payment is checked first, and then this read is counted. With pagarAposConsultas
        // 3, the third GET returns CONCLUIDA.
        evoluir(c);
        ++c.consultas;
        if (c.status == "ATIVA" && ctl.pagarAposConsultas > 0 && c.consultas >= ctl.pagarAposConsultas)
            pagarCob(c, QDateTime::currentDateTimeUtc());
        // Only a charge still ATIVA after the checks above is removed, so a charge paid on this
        // read stays CONCLUIDA.
        if (c.status == "ATIVA" && ctl.removerPeloPsp) {
            c.status = QStringLiteral("REMOVIDA_PELO_PSP");
            registrar("  " + txid + " removida pelo PSP");
        }
        gravarEstado();
        return json(200, cobJson(c, true));
    }

    Resposta revisar(const QString& txid, const Pedido& p)
    {
        auto it = cobs.find(txid);
        if (it == cobs.end()) return cobNaoEncontrada(txid);
        Cob& c = it->second;
        // evoluir runs before the status check, so a charge already due for timed payment is paid
        // and then refused as not ATIVA.
        evoluir(c);
        // The refusal comes before the body is parsed, so even a malformed body gets the refusal.
        if (ctl.recusarRevisao)
            return cobInvalida("O PSP recusou a revisão.", {violacao("cob", "Revisão recusada pelo PSP.")});
        auto o = objeto(p.corpo);
        if (!o) return cobInvalida("O corpo não é um objeto JSON.", {violacao("cob", "JSON inválido.")});
        QJsonArray v = validar(*o, false);
        if (!v.isEmpty()) return cobInvalida("A revisão não respeita o esquema ou tem valores inválidos.", v);
        if (c.status != "ATIVA")
            return cobInvalida(QString("A cobrança não está ATIVA (status %1).").arg(c.status),
                               {violacao("cob.status", "Só uma cobrança ATIVA pode ser revisada.")});
        // Removal passes through here too: the new status is applied and counts as a revision.
        if (aplicar(c, *o)) ++c.revisao;
        gravarEstado();
        registrar(QString("  %1 revisão %2 %3").arg(txid).arg(c.revisao).arg(c.status));
        return json(200, cobJson(c, false));
    }

    // Serves both the HTTP route and pagar(); the caller holds m.
    Resposta simPagar(const QString& txid)
    {
        auto it = cobs.find(txid);
        if (it == cobs.end()) return cobNaoEncontrada(txid);
        Cob& c = it->second;
        evoluir(c);
        if (c.status != "ATIVA")
            return cobInvalida(QString("A cobrança não está ATIVA (status %1).").arg(c.status),
                               {violacao("cob.status", "Só uma cobrança ATIVA pode ser paga.")});
        pagarCob(c, QDateTime::currentDateTimeUtc());
        gravarEstado();
        return json(200, cobJson(c, true));
    }

    Resposta token(const Pedido& p)
    {
        // Counted before any check, so refused requests count too.
        ++pedidosToken;
        Resposta negado = json(401, QJsonObject{{"error", "invalid_client"}});
        negado.cabecalhos.append(qMakePair(QByteArray("WWW-Authenticate"), QByteArray("Basic realm=\"psp-sim\"")));
        QByteArray aut = p.cabecalho("authorization");
        // The scheme name matches in any letter case.
        if (!aut.left(6).toLower().startsWith("basic ")) return negado;
        QByteArray par = QByteArray::fromBase64(aut.mid(6).trimmed());
        // The pair is split at the first colon, so the secret may contain colons.
        int dp = par.indexOf(':');
        if (dp < 0) return negado;
        // RFC 6749 2.3.1: id and secret are form-encoded before Basic; plain ones pass as they are
        QByteArray id = par.left(dp), segredo = par.mid(dp + 1);
        QByteArray opId = op.clienteId.toUtf8(), opSegredo = op.segredo.toUtf8();
        // Each part matches either as sent or form-decoded; for example, an id sent as "a%2Bb"
        // matches a clienteId of "a+b".
        bool ok = (id == opId || decodificarForm(id) == opId) &&
                  (segredo == opSegredo || decodificarForm(segredo) == opSegredo);
        if (!ok) return negado;

        std::map<QByteArray, QByteArray> form;
        for (const QByteArray& item : p.corpo.split('&')) {
            int ig = item.indexOf('=');
            // Items without '=' or with an empty name are ignored; a repeated name keeps its last
            // value.
            if (ig > 0) form[decodificarForm(item.left(ig))] = decodificarForm(item.mid(ig + 1));
        }
        if (!form.count("grant_type")) return json(400, QJsonObject{{"error", "invalid_request"}});
        if (form["grant_type"] != "client_credentials")
            return json(400, QJsonObject{{"error", "unsupported_grant_type"}});
        QStringList escopos = op.escopos;
        // A requested scope list must be a subset of op.escopos. With no scope, or a blank one,
        // every configured scope is granted.
        if (auto it = form.find("scope"); it != form.end() && !it->second.trimmed().isEmpty()) {
            escopos = QString::fromUtf8(it->second).split(' ', Qt::SkipEmptyParts);
            for (const QString& e : escopos)
                if (!op.escopos.contains(e)) return json(400, QJsonObject{{"error", "invalid_scope"}});
        }
        QByteArray t = aleatorio(48, ALNUM).toLatin1();
        qint64 agora = QDateTime::currentMSecsSinceEpoch();
        // Expired tokens are purged on each grant, so the map does not keep them.
        for (auto it = tokens.begin(); it != tokens.end();)
            it = it->second.expiraEm <= agora ? tokens.erase(it) : std::next(it);
        // expiresIn is in seconds; tokens hold milliseconds since the epoch.
        tokens[t] = Token{agora + qint64(op.expiresIn) * 1000, escopos};
        gravarEstado();
        Resposta r = json(200, QJsonObject{{"access_token", QString::fromLatin1(t)},
                                           {"token_type", "Bearer"},
                                           {"expires_in", op.expiresIn},
                                           {"scope", escopos.join(' ')}});
        // Keeps token answers out of HTTP caches.
        r.cabecalhos.append(qMakePair(QByteArray("Cache-Control"), QByteArray("no-store")));
        r.cabecalhos.append(qMakePair(QByteArray("Pragma"), QByteArray("no-cache")));
        return r;
    }

    // The token of an /api call; an answer when it does not give access.
    std::optional<Resposta> autorizar(const Pedido& p, const QString& escopo)
    {
        QByteArray aut = p.cabecalho("authorization");
        auto negar = [](const QString& detalhe, const QByteArray& desafio) {
            Resposta r = problema(401, "AcessoNegado", QStringLiteral("Acesso Negado"), detalhe);
            r.cabecalhos.append(qMakePair(QByteArray("WWW-Authenticate"), QByteArray(desafio)));
            return r;
        };
        // A missing header and "Bearer" with nothing after it both count as no token.
        if (!aut.left(7).toLower().startsWith("bearer ") || aut.mid(7).trimmed().isEmpty())
            return negar(QStringLiteral("Requisição sem token de acesso."), "Bearer realm=\"psp-sim\"");
        auto it = tokens.find(aut.mid(7).trimmed());
        if (it == tokens.end() || it->second.expiraEm <= QDateTime::currentMSecsSinceEpoch())
            return negar(QStringLiteral("Token de acesso inválido ou expirado."),
                         "Bearer realm=\"psp-sim\", error=\"invalid_token\"");
        // An empty escopo, as for unknown /api routes, needs only a valid token. An
        // unauthenticated client therefore gets 401 even for a path that does not exist.
        if (!escopo.isEmpty() && !it->second.escopos.contains(escopo))
            return problema(403, "AcessoNegado", QStringLiteral("Acesso Negado"),
                            QStringLiteral("O token não tem o escopo %1.").arg(escopo));
        return std::nullopt;
    }

    Resposta processar(const Pedido& p)
    {
        // The whole request runs under m, so handlers on different connections never interleave on
        // cobs, tokens or ctl.
        std::lock_guard<std::mutex> t(m);
        // The control file is checked at the start of each request, so an edit applies to the next
        // one.
        lerControle();
        const QByteArray caminho = p.caminho;
        static const QByteArray api = "/api/v2/", pagarSim = "/sim/pagar/";
        // The token and /sim/pagar routes need no bearer token.
        if (caminho == "/oauth/token" && p.metodo == "POST") return token(p);
        if (caminho.startsWith(pagarSim) && p.metodo == "POST")
            return simPagar(QString::fromUtf8(QByteArray::fromPercentEncoding(caminho.mid(pagarSim.size()))));
        if (!caminho.startsWith(api)) return naoEncontrado();

        // Kept only for /api calls with a body, so a GET does not erase the last body.
        if (!p.corpo.isEmpty()) ultimoCorpo = p.corpo;
        const QByteArray resto = caminho.mid(api.size());
        QString txid;
        enum { Nenhuma, Criar, Consultar, Revisar } rota = Nenhuma;
        if (resto == "cob" && p.metodo == "POST") {
            rota = Criar;
        } else if (resto.startsWith("cob/") && resto.indexOf('/', 4) < 0 && resto.size() > 4) {
            txid = QString::fromUtf8(QByteArray::fromPercentEncoding(resto.mid(4)));
            if (p.metodo == "GET") rota = Consultar;
            if (p.metodo == "PATCH") rota = Revisar;
        }
        // Reads need cob.read and writes need cob.write.
        auto negado = autorizar(p, rota == Consultar ? "cob.read" : rota == Nenhuma ? "" : "cob.write");
        if (negado) return *negado;
        switch (rota) {
        case Criar: return criar(p);
        case Consultar: return consultar(txid);
        case Revisar: return revisar(txid, p);
        case Nenhuma: break;
        }
        return naoEncontrado();
    }

    // ---- transport ----
    // One request from the connection's buffer (HTTP/1.1 keeps the
    // connection: what follows the body stays for the next request).
    static bool lerPedido(SSL* ssl, QByteArray& buf, Pedido& p)
    {
        char bloco[16384];
        int fimCab = -1;
        // Reads until the blank line that ends the headers. More than 64 KiB without it ends the
        // connection.
        while ((fimCab = buf.indexOf("\r\n\r\n")) < 0) {
            if (buf.size() > 64 * 1024) return false;
            int n = SSL_read(ssl, bloco, sizeof bloco);
            if (n <= 0) return false;
            buf.append(bloco, n);
        }
        QList<QByteArray> linhas = buf.left(fimCab).split('\n');
        // The request line is split on spaces, and the query string is dropped from the path.
        QList<QByteArray> primeira = linhas.value(0).trimmed().split(' ');
        p.metodo = primeira.value(0);
        QByteArray alvo = primeira.value(1);
        p.versao = primeira.value(2);
        int q = alvo.indexOf('?');
        p.caminho = q < 0 ? alvo : alvo.left(q);
        for (int i = 1; i < linhas.size(); ++i) {
            int dp = linhas[i].indexOf(':');
            // Header names are lower-cased; a repeated header keeps its last value.
            if (dp > 0) p.cabecalhos[linhas[i].left(dp).trimmed().toLower()] = linhas[i].mid(dp + 1).trimmed();
        }
        // The headers leave buf. What remains belongs to the body or to the next request.
        buf.remove(0, fimCab + 4);
        // Any Transfer-Encoding stops parsing here, and atender answers 411 and closes, since the
        // body's length is not known.
        if (!p.cabecalho("transfer-encoding").isEmpty()) {
            p.semTamanho = true;
            return true;
        }
        // A missing Content-Length parses as 0, so no body is read. Above 1 MiB the connection
        // closes with no answer.
        qint64 tam = p.cabecalho("content-length").toLongLong();
        if (tam < 0 || tam > 1024 * 1024) return false;
        // The interim answer goes out before the body is awaited, or a client that sent Expect
        // would wait for it.
        if (p.cabecalho("expect").toLower() == "100-continue") {
            static const char cont[] = "HTTP/1.1 100 Continue\r\n\r\n";
            EscreverTls(ssl, cont, sizeof cont - 1);
        }
        while (buf.size() < tam) {
            int n = SSL_read(ssl, bloco, sizeof bloco);
            if (n <= 0) return false;
            buf.append(bloco, n);
        }
        p.corpo = buf.left(tam);
        buf.remove(0, int(tam));
        return true;
    }

    void atender(SSL* ssl)
    {
        // Reason phrases for the statuses this code produces.
        static const std::map<int, const char*> frases{
            {200, "OK"},          {201, "Created"},   {400, "Bad Request"}, {401, "Unauthorized"},
            {403, "Forbidden"},   {404, "Not Found"}, {411, "Length Required"}, {503, "Service Unavailable"}};
        QByteArray buf;
        bool continuar = true;
        // Serves requests on one connection until the client asks to close, a read fails or the
        // listener starts stopping.
        while (continuar && !escuta.parando()) {
            Pedido p;
            if (!lerPedido(ssl, buf, p)) break;
            Resposta r;
            if (p.semTamanho) {
                r = problema(411, "RequisicaoInvalida", QStringLiteral("Requisição Inválida"),
                             QStringLiteral("Envie o corpo com Content-Length."));
                continuar = false;
            } else {
                r = processar(p);
                QByteArray conexao = p.cabecalho("connection").toLower();
                // HTTP/1.1 keeps the connection unless Connection: close is sent; other versions
                // close unless keep-alive is asked for.
                continuar = p.versao == "HTTP/1.1" ? conexao != "close" : conexao == "keep-alive";
            }
            registrar(QString("%1 %2 -> %3")
                          .arg(QString::fromLatin1(p.metodo), QString::fromUtf8(p.caminho))
                          .arg(r.http));
            auto fr = frases.find(r.http);
            // An unknown status gets the reason "Error", and every content type gets the charset
            // suffix.
            QByteArray cab = "HTTP/1.1 " + QByteArray::number(r.http) + " " +
                             (fr == frases.end() ? "Error" : fr->second) + "\r\nContent-Type: " + r.tipo +
                             "; charset=utf-8\r\nContent-Length: " + QByteArray::number(r.corpo.size()) + "\r\n";
            for (const auto& [nome, valor] : r.cabecalhos) cab += nome + ": " + valor + "\r\n";
            cab += continuar ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
            // one write: a header record waiting for the body's ACK costs a delayed-ACK round
            cab += r.corpo;
            // Once parar has begun, the answer is dropped and the loop ends.
            if (escuta.parando() || !EscreverTls(ssl, cab.constData(), size_t(cab.size()))) break;
        }
    }
};

// Certificates are prepared and the state loaded here, so a bad folder throws at construction,
// before start.
PspSimulador::PspSimulador(OpcoesPspSim opcoes) : d(std::make_unique<Impl>())
{
    d->op = std::move(opcoes);
    d->log = &log;
    // Without pasta the certificates live in a temporary directory removed with the simulator, so
    // each run has a new CA.
    if (d->op.pasta.isEmpty()) {
        d->temporaria = std::make_unique<QTemporaryDir>();
        d->op.pasta = d->temporaria->path();
    }
    d->certs = PrepararCertificadosPSP(d->op.pasta);
    d->carregarEstado();
}

PspSimulador::~PspSimulador() { stop(); }

int PspSimulador::start(int porta)
{
    // A second start returns the current port instead of throwing as EscutaTls would.
    if (rodando()) return d->escuta.porta();
    OpcoesEscutaTls tls;
    tls.endereco = d->op.endereco;
    tls.certificado = d->certs.certificado;
    tls.chave = d->certs.chave;
    // A non-empty caClientes makes clients present a certificate chained to that CA.
    tls.caClientes = d->op.caClientes;
    tls.idSessao = "psp-sim";
    // answers go in one write each; no delayed-ACK round on small records
    tls.semAtrasoTcp = true;
    // Refused handshakes go to the same log as requests.
    d->escuta.log = [this](const QString& linha) { d->registrar(linha); };
    return d->escuta.iniciar(tls, porta, [this](SSL* ssl) { d->atender(ssl); });
}

void PspSimulador::stop() { d->escuta.parar(); }

int PspSimulador::porta() const { return d->escuta.porta(); }
bool PspSimulador::rodando() const { return d->escuta.rodando(); }
QString PspSimulador::caCertificado() const { return d->certs.ca; }
QString PspSimulador::caChave() const { return d->certs.chaveCa; }
// Uses localhost whatever address is listened on, which matches the server certificate's names.
QString PspSimulador::urlBase() const { return QString("https://localhost:%1").arg(d->escuta.porta()); }
QString PspSimulador::urlToken() const { return urlBase() + "/oauth/token"; }
QString PspSimulador::urlApi() const { return urlBase() + "/api/v2"; }

void PspSimulador::pagarAposConsultas(int n)
{
    std::lock_guard<std::mutex> t(d->m);
    // Setting base as well keeps the value through later reloads of the control file.
    d->ctl.pagarAposConsultas = d->base.pagarAposConsultas = n;
}

void PspSimulador::pagarAposMs(int ms)
{
    std::lock_guard<std::mutex> t(d->m);
    d->ctl.pagarAposMs = d->base.pagarAposMs = ms;
}

void PspSimulador::copiaEColaVazio(bool v)
{
    std::lock_guard<std::mutex> t(d->m);
    d->ctl.copiaEColaVazio = d->base.copiaEColaVazio = v;
}

void PspSimulador::recusarCriacao(bool v)
{
    std::lock_guard<std::mutex> t(d->m);
    d->ctl.recusarCriacao = d->base.recusarCriacao = v;
}

void PspSimulador::falharConsultas(int n)
{
    std::lock_guard<std::mutex> t(d->m);
    // Only the countdown changes, since it has no base value.
    d->falharConsultas = n;
}

void PspSimulador::recusarRevisao(bool v)
{
    std::lock_guard<std::mutex> t(d->m);
    d->ctl.recusarRevisao = d->base.recusarRevisao = v;
}

void PspSimulador::removerPeloPsp(bool v)
{
    std::lock_guard<std::mutex> t(d->m);
    d->ctl.removerPeloPsp = d->base.removerPeloPsp = v;
}

bool PspSimulador::pagar(const QString& txid)
{
    std::lock_guard<std::mutex> t(d->m);
    // True only when the charge exists and was ATIVA.
    return d->simPagar(txid).http == 200;
}

std::optional<PspSimulador::Cobranca> PspSimulador::cobranca(const QString& txid) const
{
    std::lock_guard<std::mutex> t(d->m);
    auto it = d->cobs.find(txid);
    if (it == d->cobs.end()) return std::nullopt;
    Impl::Cob& c = it->second;
    // evoluir runs here too, so reading from code can settle a timed payment; it does not count as
    // a consultation.
    d->evoluir(c);
    return Cobranca{c.txid, c.status, c.valor, c.location, c.copiaECola, c.endToEndId, c.revisao, c.consultas};
}

QString PspSimulador::ultimoTxid() const
{
    std::lock_guard<std::mutex> t(d->m);
    return d->ultimoTxid;
}

int PspSimulador::pedidosToken() const
{
    std::lock_guard<std::mutex> t(d->m);
    return d->pedidosToken;
}

QByteArray PspSimulador::ultimoCorpoJson() const
{
    std::lock_guard<std::mutex> t(d->m);
    return d->ultimoCorpo;
}

QString PspSimulador::crc16(const QByteArray& dados)
{
    // CRC-16 with polynomial 0x1021 and start value 0xFFFF, processed one bit at a time, high bit
    // first.
    quint16 crc = 0xFFFF;
    for (char ch : dados) {
        crc ^= quint16(static_cast<unsigned char>(ch)) << 8;
        for (int i = 0; i < 8; ++i) crc = (crc & 0x8000) ? quint16((crc << 1) ^ 0x1021) : quint16(crc << 1);
    }
    // Four uppercase hex digits, zero-padded; for example, 0x0A3F gives "0A3F".
    return QString("%1").arg(crc, 4, 16, QChar('0')).toUpper();
}

QString PspSimulador::brCode(const QString& location, const QString& nome, const QString& cidade)
{
    // Each field is its id, a two-digit decimal length and the value; for example, campo("58",
    // "BR") is "5802BR".
    auto campo = [](const char* id, const QString& v) {
        return QLatin1String(id) + QString("%1").arg(v.size(), 2, 10, QChar('0')) + v;
    };
    // Field 26 nests its own subfields, the domain and the location. The name and city are cut to
    // 25 and 15 ASCII characters.
    QString s = campo("00", "01") + campo("01", "12") +
                campo("26", campo("00", "br.gov.bcb.pix") + campo("25", location)) + campo("52", "0000") +
                campo("53", "986") + campo("58", "BR") + campo("59", textoEmv(nome, 25)) +
                campo("60", textoEmv(cidade, 15)) + campo("62", campo("05", "***")) + "6304";
    // The CRC covers everything up to and including "6304", the CRC field's id and length, and its
    // four digits complete the code.
    return s + crc16(s.toUtf8());
}
