// The PSP simulator as a PIX API client sees it: libcurl over real TLS
// sockets, the token, charges created / read / removed, the problems of
// each refusal and the switches that make the PSP pay, fail or remove.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <curl/curl.h>

#include <chrono>
#include <map>
#include <thread>

#include "psp/CertificadosPSP.h"
#include "psp/PspSimulador.h"

namespace {

// The receiver key the simulator is configured with; corpoCob uses it by default, so a charge
// naming any other key is refused as "chave de outro recebedor".
const QString kChave = QStringLiteral("loja@example.com");
const QString kId = QStringLiteral("pdv-01");
// The secret holds ':' and '&'. Basic auth must therefore split user and password at the first
// colon only, and the form-encoded variant sent near the end of the token test must decode back to
// this exact value.
const QString kSegredo = QStringLiteral("s3gr3do:com&simbolos");

// A status of 0 with erro filled means curl failed before any HTTP answer, as in the refused TLS
// handshakes of the mutual-TLS test.
struct Resposta {
    long status = 0;      // 0 = no HTTP answer
    QString erro;         // curl's, when no answer
    QByteArray corpo;
    std::map<QByteArray, QByteArray> cabecalhos;  // lower-case names
    // A body that is not a JSON object gives an empty object, so later value() lookups compare as
    // undefined and fail the expectation instead of crashing.
    QJsonObject json() const { return QJsonDocument::fromJson(corpo).object(); }
    // Takes a lower-case name, because the header callback lower-cases every key; a missing header
    // gives an empty array, so startsWith checks on it fail.
    QByteArray cabecalho(const char* n) const
    {
        auto it = cabecalhos.find(n);
        return it == cabecalhos.end() ? QByteArray() : it->second;
    }
};

// chamar uses the PEM pair whenever certificado is set and falls back to pfx only otherwise; with
// all fields empty no client certificate is sent.
struct TLSCliente {
    QString certificado, chave;   // PEM
    QString pfx, senha;           // or PKCS#12
};

// A plain HTTPS client; one curl handle per client so connections are kept
// between calls, as a real client does.
class Cliente {
public:
    // ca_ is the simulator's CA file, used to verify the server; h_ is created here and released
    // in the destructor.
    explicit Cliente(QString ca) : ca_(std::move(ca)), h_(curl_easy_init()) {}
    ~Cliente() { curl_easy_cleanup(h_); }
    TLSCliente tls;

    Resposta chamar(const char* metodo, const QString& url, const QByteArray& corpo = {},
                    const QList<QByteArray>& cabecalhos = {}, const QString& basic = {})
    {
        Resposta r;
        // curl_easy_reset drops every option from the previous call, such as a body, auth or
        // client certificate, but keeps live connections, so the next request can reuse the
        // socket.
        curl_easy_reset(h_);
        // The encoded buffers are locals that live until chamar returns, which covers
        // curl_easy_perform.
        QByteArray u = url.toUtf8(), ca = QFile::encodeName(ca_);
        curl_easy_setopt(h_, CURLOPT_URL, u.constData());
        curl_easy_setopt(h_, CURLOPT_CAINFO, ca.constData());
        // Sets TLS 1.2 as the lowest version curl will negotiate.
        curl_easy_setopt(h_, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
        // A hung simulator then ends the call with a curl error and status 0 instead of blocking
        // the test.
        curl_easy_setopt(h_, CURLOPT_TIMEOUT_MS, 10000L);
        curl_easy_setopt(h_, CURLOPT_CUSTOMREQUEST, metodo);
        // Any non-GET gets a body, even an empty one, so a bare POST such as /sim/pagar goes out
        // with a zero-length body. A GET without a body is left as a plain GET.
        if (!corpo.isEmpty() || std::strcmp(metodo, "GET") != 0) {
            // libcurl does not copy POSTFIELDS data; corpo is the caller's argument and stays
            // alive through perform.
            curl_easy_setopt(h_, CURLOPT_POSTFIELDS, corpo.constData());
            curl_easy_setopt(h_, CURLOPT_POSTFIELDSIZE, long(corpo.size()));
        }
        // Declared outside the if so its buffer is still valid when curl_easy_perform runs.
        QByteArray usuario = basic.toUtf8();
        // libcurl splits USERPWD at the first colon, so "pdv-01:s3gr3do:com&simbolos" yields user
        // "pdv-01" and the whole remainder as the password.
        if (!basic.isEmpty()) {
            curl_easy_setopt(h_, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC));
            curl_easy_setopt(h_, CURLOPT_USERPWD, usuario.constData());
        }
        QByteArray cert = QFile::encodeName(tls.certificado), chave = QFile::encodeName(tls.chave),
                   pfx = QFile::encodeName(tls.pfx), senha = tls.senha.toUtf8();
        // The PEM pair takes precedence; PKCS#12 is used only when no PEM certificate is set.
        if (!tls.certificado.isEmpty()) {
            curl_easy_setopt(h_, CURLOPT_SSLCERT, cert.constData());
            curl_easy_setopt(h_, CURLOPT_SSLKEY, chave.constData());
        } else if (!tls.pfx.isEmpty()) {
            curl_easy_setopt(h_, CURLOPT_SSLCERTTYPE, "P12");
            curl_easy_setopt(h_, CURLOPT_SSLCERT, pfx.constData());
            curl_easy_setopt(h_, CURLOPT_KEYPASSWD, senha.constData());
        }
        // With no headers the list stays null, and setting a null HTTPHEADER leaves only curl's
        // default headers.
        curl_slist* lista = nullptr;
        for (const QByteArray& c : cabecalhos) lista = curl_slist_append(lista, c.constData());
        curl_easy_setopt(h_, CURLOPT_HTTPHEADER, lista);
        // The unary + turns the captureless lambda into a plain function pointer, which the
        // variadic setopt needs. Returning t*n reports every byte as consumed; any other count
        // makes curl abort the transfer.
        curl_easy_setopt(h_, CURLOPT_WRITEFUNCTION, +[](char* p, size_t t, size_t n, void* u) {
            static_cast<QByteArray*>(u)->append(p, qsizetype(t * n));
            return t * n;
        });
        curl_easy_setopt(h_, CURLOPT_WRITEDATA, &r.corpo);
        // Called once per header line, including the status line and the closing blank line; those
        // have no ':' after position 0 and are skipped. Names are lower-cased and values trimmed
        // of spaces and CRLF, and a repeated header keeps its last value.
        curl_easy_setopt(h_, CURLOPT_HEADERFUNCTION, +[](char* p, size_t t, size_t n, void* u) {
            QByteArray linha(p, qsizetype(t * n));
            int dp = linha.indexOf(':');
            if (dp > 0) (*static_cast<std::map<QByteArray, QByteArray>*>(u))[linha.left(dp).toLower()] = linha.mid(dp + 1).trimmed();
            return t * n;
        });
        curl_easy_setopt(h_, CURLOPT_HEADERDATA, &r.cabecalhos);
        CURLcode c = curl_easy_perform(h_);
        // The header list is only needed during the transfer, so it is freed right after perform
        // on both the success and failure paths.
        curl_slist_free_all(lista);
        // On failure only erro is set and status stays 0; on success the HTTP code is read,
        // whatever it is.
        if (c != CURLE_OK) r.erro = QString::fromUtf8(curl_easy_strerror(c));
        else curl_easy_getinfo(h_, CURLINFO_RESPONSE_CODE, &r.status);
        return r;
    }

private:
    QString ca_;
    CURL* h_;
};

// Independent of the simulator's: bit by bit, poly 0x1021, init 0xFFFF.
quint16 crcCcitt(const QByteArray& s)
{
    // MSB-first with no reflection and no final XOR. The BRCode test checks it against the
    // standard check value: "123456789" gives 0x29B1.
    quint16 crc = 0xFFFF;
    for (unsigned char c : s) {
        for (int b = 7; b >= 0; --b) {
            // Feeding one message bit is the same as XOR-ing it with the register's outgoing top
            // bit; when the two differ, the polynomial is applied after the shift.
            bool topo = (crc & 0x8000) != 0;
            bool bit = (c >> b) & 1;
            // The cast drops the bit shifted out past 16.
            crc = quint16(crc << 1);
            if (topo != bit) crc ^= 0x1021;
        }
    }
    return crc;
}

// EMV TLV fields (ID -> value) of one level of a BR Code.
std::map<QString, QString> campos(const QString& s)
{
    // Each field is a 2-char ID, a 2-digit decimal length, then that many chars. For example,
    // "000201" gives ID "00" with value "01", then the loop moves on 6 chars. A repeated ID keeps
    // its last value, a non-numeric length reads as 0, and fewer than 4 trailing chars end the
    // loop.
    std::map<QString, QString> r;
    for (int i = 0; i + 4 <= s.size();) {
        QString id = s.mid(i, 2);
        int n = s.mid(i + 2, 2).toInt();
        r[id] = s.mid(i + 4, n);
        i += 4 + n;
    }
    return r;
}

// The amount travels as a JSON string such as "12.34", which is how the tests compare it back; the
// expiry is fixed at 3600 seconds.
QByteArray corpoCob(const QString& valor = "12.34", const QString& chave = kChave)
{
    return QJsonDocument(QJsonObject{{"calendario", QJsonObject{{"expiracao", 3600}}},
                                     {"devedor", QJsonObject{{"nome", "FULANO DE TAL"}, {"cpf", "12345678909"}}},
                                     {"valor", QJsonObject{{"original", valor}}},
                                     {"chave", chave}})
        .toJson(QJsonDocument::Compact);
}

// Each test gets a fresh temporary folder, simulator and client. The bearer token is fetched
// lazily by api() and kept in the fixture.
class PspSim : public ::testing::Test {
protected:
    QTemporaryDir pasta;
    std::unique_ptr<PspSimulador> sim;
    std::unique_ptr<Cliente> cli;
    QByteArray token;

    OpcoesPspSim opcoes()
    {
        OpcoesPspSim o;
        // The simulator's folder sits in the per-test temporary directory, so nothing carries over
        // between tests.
        o.pasta = pasta.filePath("psp");
        o.clienteId = kId;
        o.segredo = kSegredo;
        o.chave = kChave;
        // The accented, over-long name and city exercise the BR Code's ASCII conversion and
        // truncation, checked in the charge-creation test.
        o.nomeRecebedor = QStringLiteral("Padaria e Confeitaria São João Ltda");
        o.cidadeRecebedor = QStringLiteral("São José dos Campos");
        return o;
    }

    void iniciar(OpcoesPspSim o)
    {
        // The old client is destroyed before the old simulator, taking its kept connection with
        // it. The new client is then built with the new simulator's CA. token is not cleared, so a
        // restart test can keep using a token issued before the restart.
        cli.reset();
        sim = std::make_unique<PspSimulador>(std::move(o));
        sim->start();
        cli = std::make_unique<Cliente>(sim->caCertificado());
    }

    void SetUp() override { iniciar(opcoes()); }

    Resposta pedirToken(const QByteArray& form = "grant_type=client_credentials", const QString& segredo = kSegredo,
                        const QString& id = kId)
    {
        // The client credentials go as HTTP Basic, with a form-encoded body.
        return cli->chamar("POST", sim->urlToken(), form, {"Content-Type: application/x-www-form-urlencoded"},
                           id + ":" + segredo);
    }

    QByteArray obterToken(const QByteArray& form = "grant_type=client_credentials")
    {
        // EXPECT rather than ASSERT, because gtest's fatal assertions need a void function; on
        // failure the token comes back empty.
        Resposta r = pedirToken(form);
        EXPECT_EQ(r.status, 200) << r.corpo.constData();
        return r.json().value("access_token").toString().toLatin1();
    }

    Resposta api(const char* metodo, const QString& caminho, const QByteArray& corpo = {})
    {
        // The token is requested only on the first call. Tests swap the token member to try other
        // tokens.
        if (token.isEmpty()) token = obterToken();
        QList<QByteArray> cab{"Authorization: Bearer " + token};
        // Content-Type is added only when there is a body, so GET requests carry just the
        // Authorization header.
        if (!corpo.isEmpty()) cab << "Content-Type: application/json";
        return cli->chamar(metodo, sim->urlApi() + caminho, corpo, cab);
    }

    QString criar()
    {
        Resposta r = api("POST", "/cob", corpoCob());
        // Returns an empty txid if the creation was refused, which makes later lookups fail rather
        // than crash.
        EXPECT_EQ(r.status, 201) << r.corpo.constData();
        return r.json().value("txid").toString();
    }

    static void problemaEsperado(const Resposta& r, int status, const QString& tipo, const QString& titulo)
    {
        // Checks the problem+json shape: the type URL ends with the given problem name and the
        // body's status repeats the HTTP status.
        EXPECT_EQ(r.status, status) << r.erro.toStdString() << r.corpo.constData();
        EXPECT_TRUE(r.cabecalho("content-type").startsWith("application/problem+json")) << r.cabecalho("content-type").constData();
        QJsonObject o = r.json();
        EXPECT_EQ(o.value("type").toString(), "https://pix.bcb.gov.br/api/v2/error/" + tipo);
        EXPECT_EQ(o.value("title").toString(), titulo);
        EXPECT_EQ(o.value("status").toInt(), status);
    }
};

TEST_F(PspSim, TokenPorCredenciaisDoCliente)
{
    struct {
        const char* caso;
        QByteArray form;
        QString id, segredo;
        int status;
        QString erro;
    } casos[] = {
        {"credenciais certas", "grant_type=client_credentials", kId, kSegredo, 200, {}},
        {"segredo errado", "grant_type=client_credentials", kId, "outro", 401, "invalid_client"},
        {"cliente desconhecido", "grant_type=client_credentials", "pdv-02", kSegredo, 401, "invalid_client"},
        {"outro grant", "grant_type=password&username=a&password=b", kId, kSegredo, 400, "unsupported_grant_type"},
        {"escopo desconhecido", "grant_type=client_credentials&scope=cob.read+tudo", kId, kSegredo, 400, "invalid_scope"},
    };
    for (const auto& c : casos) {
        // Each row is sent with its own id, secret and form, and is checked for either a token or
        // an OAuth error code.
        SCOPED_TRACE(c.caso);
        Resposta r = pedirToken(c.form, c.segredo, c.id);
        ASSERT_EQ(r.status, c.status) << r.erro.toStdString() << r.corpo.constData();
        QJsonObject o = r.json();
        if (c.status == 200) {
            EXPECT_GE(o.value("access_token").toString().size(), 32);
            EXPECT_EQ(o.value("token_type").toString(), "Bearer");
            EXPECT_EQ(o.value("expires_in").toInt(), 3600);
            // With no scope in the form, all four scopes are granted.
            EXPECT_EQ(o.value("scope").toString(), "cob.write cob.read pix.write pix.read");
        } else {
            EXPECT_EQ(o.value("error").toString(), c.erro);
        }
        if (c.status == 401) {
            // A refused client gets a Basic challenge, which tells it to retry with credentials.
            EXPECT_TRUE(r.cabecalho("www-authenticate").startsWith("Basic"));
        }
    }
    // Every token request is counted, refused ones included: five rows give 5, counted before the
    // extra request below.
    EXPECT_EQ(sim->pedidosToken(), int(std::size(casos)));

    // a form-encoded secret (RFC 6749 2.3.1) is the same secret
    Resposta r = pedirToken("grant_type=client_credentials&scope=cob.read", "s3gr3do%3Acom%26simbolos");
    // %3A and %26 decode to ':' and '&', giving back kSegredo. Asking for cob.read alone narrows
    // the granted scope to that.
    EXPECT_EQ(r.status, 200) << r.corpo.constData();
    EXPECT_EQ(r.json().value("scope").toString(), "cob.read");
}

TEST(BRCode, VetorDeTesteDinamico)
{
    const QString vetor = "00020101021226760014br.gov.bcb.pix2554pix.example.com/qr/v2/9d36b84fc70b478fb95c12729b90ca25"
                          "5204000053039865802BR5917LOJA EXEMPLO LTDA6009SAO PAULO62070503***63044846";
    // Confirms this test's own CRC against the standard check value, so it can judge the
    // simulator's output.
    EXPECT_EQ(crcCcitt("123456789"), 0x29B1);
    // The CRC covers everything up to and including "6304", the tag and length of the CRC field
    // itself.
    EXPECT_EQ(crcCcitt(vetor.left(vetor.size() - 4).toUtf8()), 0x4846);
    // brCode is static and builds the whole payload from only the location, name and city.
    EXPECT_EQ(PspSimulador::brCode("pix.example.com/qr/v2/9d36b84fc70b478fb95c12729b90ca25", "LOJA EXEMPLO LTDA",
                                   "SAO PAULO"),
              vetor);
}

TEST_F(PspSim, CriaCobrancaComBRCodeDaLocation)
{
    // A ten-digit amount checks that the value passes through unchanged as a string.
    QByteArray enviado = corpoCob("1234567890.99");
    Resposta r = api("POST", "/cob", enviado);
    ASSERT_EQ(r.status, 201) << r.corpo.constData();
    EXPECT_TRUE(r.cabecalho("content-type").startsWith("application/json"));
    // Compared as parsed documents, so whitespace and key order in the stored body don't matter.
    EXPECT_EQ(QJsonDocument::fromJson(sim->ultimoCorpoJson()), QJsonDocument::fromJson(enviado));

    QJsonObject o = r.json();
    QString txid = o.value("txid").toString();
    EXPECT_TRUE(QRegularExpression("^[a-zA-Z0-9]{26,35}$").match(txid).hasMatch()) << txid.toStdString();
    // The -1 default makes a missing revisao fail instead of reading as 0.
    EXPECT_EQ(o.value("revisao").toInt(-1), 0);
    EXPECT_EQ(o.value("status").toString(), "ATIVA");
    EXPECT_EQ(o.value("chave").toString(), kChave);
    EXPECT_EQ(o.value("valor").toObject().value("original").toString(), "1234567890.99");
    EXPECT_EQ(o.value("devedor").toObject().value("cpf").toString(), "12345678909");
    QJsonObject cal = o.value("calendario").toObject();
    EXPECT_EQ(cal.value("expiracao").toInt(), 3600);
    EXPECT_TRUE(QDateTime::fromString(cal.value("criacao").toString(), Qt::ISODateWithMs).isValid());

    QString location = o.value("location").toString();
    // The location has no scheme: host and the simulator's port, then /qr/v2/ and 32 lower-case
    // hex digits.
    EXPECT_TRUE(QRegularExpression(QString("^localhost:%1/qr/v2/[0-9a-f]{32}$").arg(sim->porta())).match(location).hasMatch())
        << location.toStdString();
    QJsonObject loc = o.value("loc").toObject();
    EXPECT_EQ(loc.value("location").toString(), location);
    EXPECT_EQ(loc.value("tipoCob").toString(), "cob");
    EXPECT_GT(loc.value("id").toInt(), 0);

    QString br = o.value("pixCopiaECola").toString();
    ASSERT_GT(br.size(), 8);
    EXPECT_EQ(br.mid(br.size() - 8, 4), "6304");
    // The CRC is written as 4 upper-case hex digits, zero-padded, so 0x0A3F becomes "0A3F".
    EXPECT_EQ(br.right(4), QString("%1").arg(crcCcitt(br.left(br.size() - 4).toUtf8()), 4, 16, QChar('0')).toUpper());
    auto f = campos(br);
    EXPECT_EQ(f["00"], "01");
    EXPECT_EQ(f["01"], "12");
    // Field 26 is itself a TLV list; it holds the location in sub-field 25 and has no sub-field
    // 01.
    auto mai = campos(f["26"]);
    EXPECT_EQ(mai["00"], "br.gov.bcb.pix");
    EXPECT_EQ(mai["25"], location);
    EXPECT_EQ(mai.count("01"), 0u);
    EXPECT_EQ(f["52"], "0000");
    EXPECT_EQ(f["53"], "986");
    // No field 54, so the payload carries no amount.
    EXPECT_EQ(f.count("54"), 0u);
    EXPECT_EQ(f["58"], "BR");
    // "Padaria e Confeitaria São João Ltda" loses its accents and is cut after 25 chars, ending at
    // "Sao". The city is cut after 15, ending at "Ca".
    EXPECT_EQ(f["59"], "Padaria e Confeitaria Sao");   // ASCII, 25 at most
    EXPECT_EQ(f["60"], "Sao Jose dos Ca");             // 15 at most
    EXPECT_EQ(campos(f["62"])["05"], "***");

    auto c = sim->cobranca(txid);
    // cobranca gives an empty result for an unknown txid, so it is asserted before being
    // dereferenced.
    ASSERT_TRUE(c);
    EXPECT_EQ(c->status, "ATIVA");
    EXPECT_EQ(c->pixCopiaECola, br);
    EXPECT_EQ(sim->ultimoTxid(), txid);
}

TEST_F(PspSim, RecusaCobrancaInvalida)
{
    // Takes the object by value and replaces one field, leaving the good body intact for the other
    // rows.
    auto com = [](QJsonObject o, const char* campo, const QJsonValue& v) {
        o[campo] = v;
        return QJsonDocument(o).toJson(QJsonDocument::Compact);
    };
    const QJsonObject boa = QJsonDocument::fromJson(corpoCob()).object();
    QJsonObject semChave = boa;
    semChave.remove("chave");
    struct {
        const char* caso;
        QByteArray corpo;
        QString propriedade;
    } casos[] = {
        {"valor sem centavos", corpoCob("12"), "cob.valor.original"},
        {"valor com vírgula", corpoCob("12,34"), "cob.valor.original"},
        {"valor numérico", com(boa, "valor", QJsonObject{{"original", 12.34}}), "cob.valor.original"},
        {"valor zero", corpoCob("0.00"), "cob.valor.original"},
        {"chave de outro recebedor", corpoCob("12.34", "outra@example.com"), "cob.chave"},
        {"sem chave", QJsonDocument(semChave).toJson(), "cob.chave"},
        {"CPF e CNPJ", com(boa, "devedor", QJsonObject{{"nome", "A"}, {"cpf", "12345678909"}, {"cnpj", "11222333000181"}}),
         "cob.devedor"},
        {"expiração zero", com(boa, "calendario", QJsonObject{{"expiracao", 0}}), "cob.calendario.expiracao"},
        {"não é JSON", "valor=12.34", "cob"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        Resposta r = api("POST", "/cob", c.corpo);
        // Every bad body gets the same problem; rows differ only in which property the violacoes
        // list names.
        problemaEsperado(r, 400, "CobOperacaoInvalida", "Cobrança inválida.");
        QStringList props;
        for (const QJsonValue& v : r.json().value("violacoes").toArray()) {
            props << v.toObject().value("propriedade").toString();
            EXPECT_FALSE(v.toObject().value("razao").toString().isEmpty());
        }
        // The list may name several properties, so the check is only that it contains the expected
        // one.
        EXPECT_TRUE(props.contains(c.propriedade)) << props.join(", ").toStdString();
        EXPECT_FALSE(r.json().value("detail").toString().isEmpty());
    }
    // Every row was refused, so the simulator never recorded a txid.
    EXPECT_TRUE(sim->ultimoTxid().isEmpty());
}

TEST_F(PspSim, PagaNaEnesimaConsulta)
{
    // The third GET on a charge marks it paid and adds the pix entry.
    sim->pagarAposConsultas(3);
    QString txid = criar();
    for (int i = 1; i <= 3; ++i) {
        SCOPED_TRACE(i);
        Resposta r = api("GET", "/cob/" + txid);
        ASSERT_EQ(r.status, 200) << r.corpo.constData();
        QJsonObject o = r.json();
        EXPECT_EQ(o.value("txid").toString(), txid);
        EXPECT_EQ(o.value("status").toString(), i < 3 ? "ATIVA" : "CONCLUIDA");
        EXPECT_EQ(o.contains("pix"), i == 3);
    }
    // A fourth GET, on the already paid charge, reads the payment entry.
    QJsonObject pix = api("GET", "/cob/" + txid).json().value("pix").toArray().at(0).toObject();
    EXPECT_TRUE(QRegularExpression("^E[a-zA-Z0-9]{31}$").match(pix.value("endToEndId").toString()).hasMatch())
        << pix.value("endToEndId").toString().toStdString();
    EXPECT_EQ(pix.value("txid").toString(), txid);
    EXPECT_EQ(pix.value("valor").toString(), "12.34");
    EXPECT_TRUE(QDateTime::fromString(pix.value("horario").toString(), Qt::ISODateWithMs).isValid());
    auto c = sim->cobranca(txid);
    EXPECT_EQ(c->status, "CONCLUIDA");
    EXPECT_EQ(c->endToEndId, pix.value("endToEndId").toString());
    // All four GETs are counted, including the one after payment.
    EXPECT_EQ(c->consultas, 4);

    problemaEsperado(api("GET", "/cob/naoexiste0000000000000000000"), 404, "CobNaoEncontrado",
                     "Cobrança não encontrada.");
}

TEST_F(PspSim, PagamentoPorTempoPeloClienteOuRemocaoPeloPsp)
{
    // the customer pays through the simulator's own door, without a token
    QString txid = criar();
    // The simulator's own route takes no bearer token and pays the charge at once.
    Resposta r = cli->chamar("POST", sim->urlBase() + "/sim/pagar/" + txid);
    ASSERT_EQ(r.status, 200) << r.corpo.constData();
    EXPECT_EQ(r.json().value("status").toString(), "CONCLUIDA");
    EXPECT_EQ(api("GET", "/cob/" + txid).json().value("status").toString(), "CONCLUIDA");
    // Paying a charge that is already CONCLUIDA is refused as an invalid operation.
    problemaEsperado(cli->chamar("POST", sim->urlBase() + "/sim/pagar/" + txid), 400, "CobOperacaoInvalida",
                     "Cobrança inválida.");
    EXPECT_FALSE(sim->pagar("naoexiste0000000000000000000"));

    // A charge becomes paid 300 ms after creation, so a read 400 ms later sees CONCLUIDA.
    sim->pagarAposMs(300);
    txid = criar();
    EXPECT_EQ(api("GET", "/cob/" + txid).json().value("status").toString(), "ATIVA");
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(api("GET", "/cob/" + txid).json().value("status").toString(), "CONCLUIDA");

    // The time delay is set back to 0 before removal is switched on, so the third charge is
    // checked against removal alone.
    sim->pagarAposMs(0);
    sim->removerPeloPsp(true);
    txid = criar();
    Resposta removida = api("GET", "/cob/" + txid);
    EXPECT_EQ(removida.json().value("status").toString(), "REMOVIDA_PELO_PSP");
    EXPECT_FALSE(removida.json().contains("pix"));
}

TEST_F(PspSim, RevisaoRemoveSoCobrancaAtiva)
{
    // The body carries only the status, the one change a revision may make here.
    const QByteArray remover = R"({"status":"REMOVIDA_PELO_USUARIO_RECEBEDOR"})";
    QString txid = criar();
    Resposta r = api("PATCH", "/cob/" + txid, remover);
    ASSERT_EQ(r.status, 200) << r.corpo.constData();
    // The revision goes from 0 to 1.
    EXPECT_EQ(r.json().value("revisao").toInt(), 1);
    EXPECT_EQ(r.json().value("status").toString(), "REMOVIDA_PELO_USUARIO_RECEBEDOR");
    EXPECT_EQ(api("GET", "/cob/" + txid).json().value("status").toString(), "REMOVIDA_PELO_USUARIO_RECEBEDOR");

    struct {
        const char* caso;
        std::function<QString()> preparar;
        QByteArray corpo;
        QString detalhe;
    } casos[] = {
        {"já removida", [&] { return txid; }, remover, "não está ATIVA"},
        {"paga", [&] { QString t = criar(); sim->pagar(t); return t; }, remover, "não está ATIVA"},
        {"outro status", [&] { return criar(); }, R"({"status":"CONCLUIDA"})", "esquema"},
        {"remoção com outra alteração", [&] { return criar(); },
         R"({"status":"REMOVIDA_PELO_USUARIO_RECEBEDOR","valor":{"original":"1.00"}})", "esquema"},
        {"PSP recusa", [&] { sim->recusarRevisao(true); return criar(); }, remover, "recusou"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        QString t = c.preparar();
        // A snapshot taken before the PATCH, used to prove that a refused revision changes neither
        // status nor revision.
        auto antes = sim->cobranca(t);
        Resposta rr = api("PATCH", "/cob/" + t, c.corpo);
        problemaEsperado(rr, 400, "CobOperacaoInvalida", "Cobrança inválida.");
        EXPECT_TRUE(rr.json().value("detail").toString().contains(c.detalhe)) << rr.corpo.constData();
        EXPECT_EQ(sim->cobranca(t)->status, antes->status);
        EXPECT_EQ(sim->cobranca(t)->revisao, antes->revisao);
    }
}

TEST_F(PspSim, ApiSoComTokenVivoEComEscopo)
{
    QString txid = criar();
    // criar() stored a full-scope token; it is kept so it can be restored after the read-only
    // test.
    const QByteArray valido = token;
    struct {
        const char* caso;
        QList<QByteArray> cabecalhos;
    } casos[] = {
        {"sem Authorization", {}},
        {"token desconhecido", {"Authorization: Bearer abc123"}},
        {"credenciais Basic", {"Authorization: Basic " + (kId + ":" + kSegredo).toUtf8().toBase64()}},
    };
    for (const auto& c : casos) {
        for (const char* metodo : {"GET", "POST"}) {
            SCOPED_TRACE(std::string(c.caso) + " " + metodo);
            // strcmp is non-zero for POST, so POST goes to /cob with a body and GET goes to
            // /cob/txid without one.
            Resposta r = cli->chamar(metodo, sim->urlApi() + (std::strcmp(metodo, "GET") ? "/cob" : "/cob/" + txid),
                                     std::strcmp(metodo, "GET") ? corpoCob() : QByteArray(), c.cabecalhos);
            problemaEsperado(r, 401, "AcessoNegado", "Acesso Negado");
            // Bearer-protected routes answer with a Bearer challenge, unlike the token route's
            // Basic.
            EXPECT_TRUE(r.cabecalho("www-authenticate").startsWith("Bearer"));
        }
    }

    // a read-only token reads but does not create
    token = obterToken("grant_type=client_credentials&scope=cob.read");
    EXPECT_EQ(api("GET", "/cob/" + txid).status, 200);
    problemaEsperado(api("POST", "/cob", corpoCob()), 403, "AcessoNegado", "Acesso Negado");

    token = valido;
    // Unknown routes, a DELETE on an existing charge, and the bare root all return the same 404
    // problem.
    problemaEsperado(api("GET", "/pix"), 404, "NaoEncontrado", "Não Encontrado");
    problemaEsperado(api("DELETE", "/cob/" + txid), 404, "NaoEncontrado", "Não Encontrado");
    problemaEsperado(cli->chamar("GET", sim->urlBase() + "/"), 404, "NaoEncontrado", "Não Encontrado");
}

TEST_F(PspSim, TokenExpirado)
{
    OpcoesPspSim o = opcoes();
    // Tokens live for 1 second, and the 1100 ms sleep lets the cached token expire.
    o.expiresIn = 1;
    iniciar(o);
    Resposta t = pedirToken();
    EXPECT_EQ(t.json().value("expires_in").toInt(), 1);
    token = t.json().value("access_token").toString().toLatin1();
    QString txid = criar();
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    Resposta r = api("GET", "/cob/" + txid);
    problemaEsperado(r, 401, "AcessoNegado", "Acesso Negado");
    // An expired token gets a challenge naming invalid_token, so the client knows to fetch a new
    // one.
    EXPECT_TRUE(r.cabecalho("www-authenticate").contains("invalid_token"));
    token = obterToken();
    EXPECT_EQ(api("GET", "/cob/" + txid).status, 200);
}

TEST_F(PspSim, ConsultasFalhamAsProximasN)
{
    QString txid = criar();
    // Only the next two GETs fail; the third succeeds.
    sim->falharConsultas(2);
    for (int i = 0; i < 2; ++i) {
        Resposta r = api("GET", "/cob/" + txid);
        problemaEsperado(r, 503, "ServicoIndisponivel", "Serviço Indisponível");
    }
    EXPECT_EQ(api("GET", "/cob/" + txid).status, 200);
    // The failed GETs are not counted as reads, only the successful one is.
    EXPECT_EQ(sim->cobranca(txid)->consultas, 1);
}

TEST_F(PspSim, ArquivoDeControleLidoACadaPedido)
{
    OpcoesPspSim o = opcoes();
    o.arquivoControle = pasta.filePath("controle.json");
    iniciar(o);
    auto controle = [&](const QByteArray& json) {
        // The QFile closes at the end of the lambda, so the file is complete before the next
        // request reads it.
        QFile f(o.arquivoControle);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(json);
    };

    // Both switches are read on the next request; the failure count then counts down, as the
    // comment below notes.
    controle(R"({"copiaEColaVazio": true, "falharConsultas": 1})");
    Resposta r = api("POST", "/cob", corpoCob());
    ASSERT_EQ(r.status, 201);
    EXPECT_TRUE(r.json().contains("pixCopiaECola"));
    EXPECT_EQ(r.json().value("pixCopiaECola").toString(), "");
    QString txid = r.json().value("txid").toString();
    EXPECT_EQ(api("GET", "/cob/" + txid).status, 503);
    EXPECT_EQ(api("GET", "/cob/" + txid).status, 200);  // counted down, not re-read as 1

    // Each write replaces the whole file, so switches left out of it go back to their defaults.
    controle(R"({"recusarCriacao": true})");
    problemaEsperado(api("POST", "/cob", corpoCob()), 400, "CobOperacaoInvalida", "Cobrança inválida.");

    controle(R"({"pagarAposConsultas": 1})");
    // Read on this request, the setting pays the charge on this very GET.
    EXPECT_EQ(api("GET", "/cob/" + txid).json().value("status").toString(), "CONCLUIDA");
    r = api("POST", "/cob", corpoCob());  // recusarCriacao gone with the new file
    ASSERT_EQ(r.status, 201);
    EXPECT_FALSE(r.json().value("pixCopiaECola").toString().isEmpty());
}

TEST_F(PspSim, CobrancasETokensSobrevivemAoReinicio)
{
    OpcoesPspSim o = opcoes();
    // State is kept in a file, so a second simulator started with the same options reloads it.
    o.arquivoEstado = pasta.filePath("estado.json");
    iniciar(o);
    QString txid = criar();
    iniciar(o);
    // token is still the one from before the restart, so this GET also proves tokens are kept.
    Resposta r = api("GET", "/cob/" + txid);
    ASSERT_EQ(r.status, 200) << r.corpo.constData();
    EXPECT_EQ(r.json().value("valor").toObject().value("original").toString(), "12.34");
    // pagar succeeds only because the reloaded charge is still ATIVA.
    EXPECT_TRUE(sim->pagar(txid));
}

TEST_F(PspSim, TlsMutuoExigeCertificadoDaAC)
{
    // Two independent CAs: the simulator trusts only the first for client certificates.
    CertificadosPSP ac = PrepararCertificadosPSP(pasta.filePath("ac-clientes"));
    CertificadosPSP outra = PrepararCertificadosPSP(pasta.filePath("outra-ac"));
    CertificadoClientePSP bom = EmitirCertificadoClientePSP(ac, pasta.filePath("cli"), "terminal", "PDV 01");
    CertificadoClientePSP alheio = EmitirCertificadoClientePSP(outra, pasta.filePath("cli"), "alheio", "PDV 99");
    // The PKCS#12 password is read from the ".senha" file stored next to the pfx.
    QFile s(bom.pfx + ".senha");
    ASSERT_TRUE(s.open(QIODevice::ReadOnly));
    const QString senha = QString::fromUtf8(s.readAll());

    OpcoesPspSim o = opcoes();
    o.caClientes = ac.ca;
    iniciar(o);
    struct {
        const char* caso;
        TLSCliente tls;
        bool aceito;
    } casos[] = {
        {"sem certificado", {}, false},
        {"certificado de outra AC", {alheio.certificado, alheio.chave, {}, {}}, false},
        {"certificado da AC (PEM)", {bom.certificado, bom.chave, {}, {}}, true},
        {"certificado da AC (PKCS#12)", {{}, {}, bom.pfx, senha}, true},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        Cliente novo(sim->caCertificado());  // no connection kept from the previous case
        novo.tls = c.tls;
        Resposta r = novo.chamar("POST", sim->urlToken(), "grant_type=client_credentials", {}, kId + ":" + kSegredo);
        if (c.aceito) {
            EXPECT_EQ(r.status, 200) << r.erro.toStdString();
        } else {
            // A refused certificate kills the TLS handshake, so there is no HTTP status, only a
            // curl error.
            EXPECT_EQ(r.status, 0);
            EXPECT_FALSE(r.erro.isEmpty());
        }
    }
}

}  // namespace
