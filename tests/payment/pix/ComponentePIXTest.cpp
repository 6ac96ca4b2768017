// The PIX client: the BR Code and its QR modules, then the API calls over
// real TLS sockets against a small HTTPS server that answers as the test
// scripts it (token, charges, refusals, a client-certificate PSP).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <csignal>
#include <deque>
#include <optional>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "CertTeste.h"
#include "ServidorHttps.h"
#include "LeituraQr.h"
#include "tls/CertificateStore.h"
#include "payment/pix/ComponentePIX.h"

namespace {

// A complete dynamic BR Code used as the reference. Its last four characters are the value of the
// CRC field, so the tests below feed the CRC everything before them.
const QString kVetor = "00020101021226760014br.gov.bcb.pix2554pix.example.com/qr/v2/9d36b84fc70b478fb95c12729b90ca25"
                       "5204000053039865802BR5917LOJA EXEMPLO LTDA6009SAO PAULO62070503***63044846";

// Top-level EMV fields of a BR Code, id -> value.
std::map<QString, QString> camposEmv(const QString& s)
{
    // Reads the top level as a chain of 2-digit id, 2-digit decimal length and value. For example,
    // "5802BR" gives id 58 with value "BR". It does not descend into nested templates; a
    // template's value is parsed by calling this again on it. The loop stops when fewer than 4
    // characters remain.
    std::map<QString, QString> r;
    for (int i = 0; i + 4 <= s.size();) {
        const int n = s.mid(i + 2, 2).toInt();
        r[s.mid(i, 2)] = s.mid(i + 4, n);
        i += 4 + n;
    }
    return r;
}

// Helpers for readable gtest output. Compact JSON of a parsed object lets two bodies be compared
// without regard to whitespace.
QJsonObject json(const QByteArray& b) { return QJsonDocument::fromJson(b).object(); }
std::string str(const QString& s) { return s.toStdString(); }
std::string str(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString(); }

// ---- BR Code and QR --------------------------------------------------------------

TEST(BrCode, CrcCcittFalse)
{
    // CRC-16/CCITT-FALSE: "123456789" gives the standard check value 29B1, and empty input leaves
    // the initial FFFF. The vector's own body reproduces its final four characters.
    const struct {
        QByteArray texto;
        const char* crc;
    } casos[] = {
        {"123456789", "29B1"},
        {"", "FFFF"},
        {kVetor.left(kVetor.size() - 4).toUtf8(), "4846"},
    };
    for (const auto& c : casos) EXPECT_EQ(str(CrcBRCode(c.texto)), c.crc) << c.texto.constData();
}

TEST(BrCode, CobrancaDinamicaDoVetorDeTeste)
{
    ComponentePIX pix;
    pix.Recebedor.Nome = "LOJA EXEMPLO LTDA";
    pix.Recebedor.Cidade = "SAO PAULO";
    // Generating from the same location, name and city must match the vector character for
    // character, so field order, lengths and CRC all agree.
    EXPECT_EQ(str(pix.GerarQRCodeDinamico("pix.example.com/qr/v2/9d36b84fc70b478fb95c12729b90ca25")), str(kVetor));
    // a location that comes with its scheme gives the same code
    EXPECT_EQ(str(pix.GerarQRCodeDinamico("https://pix.example.com/qr/v2/9d36b84fc70b478fb95c12729b90ca25")),
              str(kVetor));
}

TEST(BrCode, NomeECidadeSemAcentosNoTamanhoDoCampo)
{
    // Name and city are upper-cased, stripped of accents, with runs of spaces collapsed and ends
    // trimmed. They are cut to 25 characters (field 59) and 15 (field 60): "SUPERMERCADO ECONOMICO
    // BO" is exactly 25, and "SAO JOSE DOS CA" 15. In the last case the 25th character is a space,
    // so 24 remain.
    const struct {
        const char* nome;
        const char* cidade;
        const char* campo59;
        const char* campo60;
    } casos[] = {
        {"Padaria São João Ltda", "Ribeirão Preto", "PADARIA SAO JOAO LTDA", "RIBEIRAO PRETO"},
        {"  Açaí   &  Cia  ", "Florianópolis", "ACAI & CIA", "FLORIANOPOLIS"},
        {"Supermercado Econômico Bom Preço", "São José dos Campos", "SUPERMERCADO ECONOMICO BO", "SAO JOSE DOS CA"},
        // the cut falls on a space: no trailing blank
        {"Mercadinho da Esquina do Zé", "Mogi das Cruzes", "MERCADINHO DA ESQUINA DO", "MOGI DAS CRUZES"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        ComponentePIX pix;
        pix.Recebedor.Nome = QString::fromUtf8(c.nome);
        pix.Recebedor.Cidade = QString::fromUtf8(c.cidade);
        const QString br = pix.GerarQRCodeDinamico("psp.example/qr/v2/abc");
        auto f = camposEmv(br);
        EXPECT_EQ(str(f["59"]), c.campo59);
        EXPECT_EQ(str(f["60"]), c.campo60);
        // The location sits in subfield 25 of template 26.
        EXPECT_EQ(str(camposEmv(f["26"])["25"]), "psp.example/qr/v2/abc");
        // The CRC at the end covers everything before the four CRC characters.
        EXPECT_EQ(str(br.right(4)), str(CrcBRCode(br.left(br.size() - 4).toUtf8())));
    }
}

TEST(BrCode, StatusDaCobrancaEmTexto)
{
    // Each known status survives the round trip through text. stcNENHUM becomes an empty string,
    // and unknown text such as "EXPIRADA" maps back to stcNENHUM.
    for (auto s : {stcATIVA, stcCONCLUIDA, stcREMOVIDA_PELO_USUARIO_RECEBEDOR, stcREMOVIDA_PELO_PSP})
        EXPECT_EQ(StatusCobrancaDeTexto(TextoStatusCobranca(s)), s);
    EXPECT_EQ(str(TextoStatusCobranca(stcREMOVIDA_PELO_PSP)), "REMOVIDA_PELO_PSP");
    EXPECT_EQ(str(TextoStatusCobranca(stcNENHUM)), "");
    EXPECT_EQ(StatusCobrancaDeTexto("EXPIRADA"), stcNENHUM);
}

TEST(QrCode, TamanhoEMargem)
{
    // byte capacity per version at level M (ISO/IEC 18004)
    const int capacidadeM[] = {14, 26, 42, 62, 84, 106, 122, 152, 180, 213};
    // The side is 17 + 4 × version plus a margin on each side. The vector at version 9 with margin
    // 4 gives 53 + 8 = 61.
    const struct {
        QString texto;
        int margem;
        int versao;
    } casos[] = {
        // the text's bytes and nothing else: 14 fill version 1 at level M in
        // byte mode; one more needs version 2
        {"12345678901234", 0, 1},
        {"123456789012345", 2, 2},
        {kVetor, 4, 9},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(str(c.texto));
        const int bytes = int(c.texto.toUtf8().size());
        // Each expected version is the smallest whose level-M byte capacity holds the text, so the
        // size check proves the encoder picks the minimal version.
        ASSERT_LE(bytes, capacidadeM[c.versao - 1]);
        if (c.versao > 1) {
            ASSERT_GT(bytes, capacidadeM[c.versao - 2]);
        }

        MatrizQR m = MatrizQRCode(c.texto, c.margem);
        const int tamanhoVersao = 17 + 4 * c.versao;
        ASSERT_EQ(m.lado, tamanhoVersao + 2 * c.margem);
        ASSERT_EQ(m.modulos.size(), size_t(m.lado * m.lado));
        for (int y = 0; y < m.lado; ++y)
            for (int x = 0; x < m.lado; ++x) {
                // The quiet zone must be all light modules.
                const bool margem = x < c.margem || y < c.margem || x >= m.lado - c.margem || y >= m.lado - c.margem;
                if (margem) {
                    ASSERT_FALSE(m.preto(x, y)) << x << "," << y;
                }
            }
        // the top-left finder starts right after the quiet zone
        for (int i = 0; i < 7; ++i) {
            // Top-left finder: the outer 7-module row and column are dark, the ring one module in
            // is light, and the centre three in is dark.
            EXPECT_TRUE(m.preto(c.margem + i, c.margem));
            EXPECT_TRUE(m.preto(c.margem, c.margem + i));
        }
        EXPECT_FALSE(m.preto(c.margem + 1, c.margem + 1));
        EXPECT_TRUE(m.preto(c.margem + 3, c.margem + 3));
    }
}

// What a payer's phone reads off the code is the BR Code itself: no
// byte-order mark in front, and a strict parser takes it.
TEST(QrCode, LidoPorUmLeitorEhOBrCodeExato)
{
    ComponentePIX pix;
    pix.Recebedor.Nome = "Padaria São João Ltda";
    pix.Recebedor.Cidade = "Ribeirão Preto";
    const QString casos[] = {
        kVetor,
        pix.GerarQRCodeDinamico("psp.example.com.br/qr/v2/cobv/0123456789abcdef0123456789abcdef"),
    };
    for (const QString& br : casos) {
        SCOPED_TRACE(str(br));
        // The check takes the bytes as Latin-1. The generated code has no accents (names are
        // stripped above), so the conversion changes nothing.
        ASSERT_EQ(str(ErroBrCode(br.toLatin1())), "");
        for (int margem : {2, 4}) {
            const MatrizQR m = MatrizQRCode(br, margem);
            // Decodes the drawn modules back to bytes, so the comparison checks the exact payload,
            // with nothing added in front or behind.
            const QByteArray lido = LerModulos(m.lado, [&](int x, int y) { return m.preto(x, y); });
            EXPECT_EQ(lido.toStdString(), br.toStdString()) << "margem " << margem;
            EXPECT_EQ(str(ErroBrCode(lido)), "");
        }
    }
}

// The strict reading refuses what payment apps refuse.
TEST(BrCode, AnaliseEstritaRecusaOQueOsAppsRecusam)
{
    // The UTF-8 byte-order mark. Each bad payload below changes one thing in the vector: a prefix,
    // a trailing newline, the last CRC digit, the CRC field removed (the final 8 characters), the
    // format indicator 01 turned into 02, or a foreign GUI.
    const QByteArray bom("\xEF\xBB\xBF");
    const QByteArray vetor = kVetor.toLatin1();
    QByteArray crcErrado = vetor;
    crcErrado[crcErrado.size() - 1] = '7';
    QByteArray semGui = vetor;
    semGui.replace("br.gov.bcb.pix", "br.gov.bcb.xyz");
    const struct {
        QByteArray payload;
        const char* erro;   // part of the message; "" = accepted
    } casos[] = {
        {vetor, ""},
        {bom + vetor, "byte 0xEF at 0"},
        {vetor + "\n", "byte 0x0A"},
        {crcErrado, "CRC 4847 should be 4846"},
        {vetor.left(vetor.size() - 8), "does not end with the CRC field"},
        {"000202" + vetor.mid(6), "payload format indicator"},
        {semGui, "CRC"},
    };
    // An empty expected text means accepted; otherwise the message must carry the common prefix
    // and the given fragment.
    for (const auto& c : casos) {
        SCOPED_TRACE(c.payload.toStdString());
        const QString erro = ErroBrCode(c.payload);
        if (*c.erro == 0) {
            EXPECT_EQ(str(erro), "");
        } else {
            EXPECT_TRUE(erro.startsWith("invalid emv code: ")) << str(erro);
            EXPECT_TRUE(erro.contains(c.erro)) << str(erro);
        }
    }
    // with its CRC made right, the foreign GUI is what is refused
    semGui = semGui.left(semGui.size() - 4);
    semGui += CrcBRCode(semGui).toLatin1();
    EXPECT_TRUE(ErroBrCode(semGui).contains("no PIX GUI")) << str(ErroBrCode(semGui));
}

// ---- the API over TLS --------------------------------------------------------------

const char* const kSegredo = "s3gr3d0-do-cliente-PIX";
// Client credentials sent by configurar; the token test checks them in the Basic header and makes
// sure they are absent from the form body.
const char* const kClientId = "velmora-pdv";

QByteArray cobGerada(const char* txid, const char* valor, const char* status = "ATIVA", int revisao = 0)
{
    // A charge as the PSP returns it. The location and copy-and-paste text are built from the
    // txid, so tests can check that CobGerada takes each field from the answer.
    return QJsonDocument(
               QJsonObject{{"calendario", QJsonObject{{"criacao", "2024-05-10T10:00:00Z"}, {"expiracao", 600}}},
                           {"txid", txid},
                           {"revisao", revisao},
                           {"loc", QJsonObject{{"id", 7}, {"location", QString("pix.example.com/qr/v2/") + txid},
                                               {"tipoCob", "cob"}}},
                           {"location", QString("pix.example.com/qr/v2/") + txid},
                           {"status", status},
                           {"valor", QJsonObject{{"original", valor}}},
                           {"chave", "chave@loja.com.br"},
                           {"pixCopiaECola", QString("000201-copia-e-cola-") + txid}})
        .toJson();
}

// Runs the client against a scripted HTTPS server. The CA, server certificate, second CA and
// client PFX files are made once per suite in a temporary folder.
class PixHttp : public ::testing::Test {
protected:
    static inline QTemporaryDir* pasta = nullptr;
    static inline ParTls ca, servidorTls, outraCa;
    static inline QString caPem, outraCaPem, pfx, pfxSenhaErrada;

    static void SetUpTestSuite()
    {
        // Ignoring SIGPIPE turns writes to a socket the peer has closed, as in refused handshakes
        // or timeouts, into errors instead of ending the test process.
        std::signal(SIGPIPE, SIG_IGN);
        pasta = new QTemporaryDir;
        ca = CriarCA("CA do PSP de teste");
        servidorTls = CriarCertificadoServidor(ca);
        outraCa = CriarCA("Outra CA");
        caPem = pasta->filePath("ca.pem");
        outraCaPem = pasta->filePath("outra-ca.pem");
        GravarPem(ca.cert.get(), caPem);
        GravarPem(outraCa.cert.get(), outraCaPem);
        pfx = pasta->filePath("cliente-pix.pfx");
        // The copy gets a .senha file holding another password; the mutual-TLS test expects that
        // copy to fail to load.
        CriarCertificadoTeste(pfx, 0x91C5, 365, "senha-do-pfx", "LOJA DEMO PIX");
        pfxSenhaErrada = pasta->filePath("cliente-pix-2.pfx");
        QFile::copy(pfx, pfxSenhaErrada);
        QFile s(pfxSenhaErrada + ".senha");
        s.open(QIODevice::WriteOnly);
        s.write("nao-e-esta");
    }
    // Deleting the QTemporaryDir removes every file written into it.
    static void TearDownTestSuite() { delete pasta; }

    void SetUp() override
    {
        // A new server for each test, so pedidos() holds only this test's requests; its handler
        // answers through this fixture's tratar().
        servidor = std::make_unique<ServidorHttps>(servidorTls, [this](const PedidoHttp& p) { return tratar(p); });
        configurar(servidor->porta());
    }

    void configurar(int porta)
    {
        // Points both URLs at the given port. The API base ends in '/', yet requests arrive at
        // /api/v2/cob with no doubled slash. CAFile trusts the test CA, and tests call this again
        // to aim at another port.
        const QString base = QString("https://127.0.0.1:%1").arg(porta);
        pix.PSP.UrlToken = base + "/oauth/token";
        pix.PSP.UrlApi = base + "/api/v2/";
        pix.PSP.ClientID = kClientId;
        pix.PSP.ClientSecret = kSegredo;
        pix.PSP.ChavePIX = "chave@loja.com.br";
        pix.PSP.CAFile = caPem;
        pix.TimeOut = 5000;
    }

    // The token endpoint hands out tok-1, tok-2, ... unless the test set
    // its answers; the API answers from `api` or through `rotaApi`.
    RespostaHttp tratar(const PedidoHttp& p)
    {
        if (p.alvo == "/oauth/token") {
            // Scripted token answers are used first, in order; after that each call issues a new
            // token, tok-1, tok-2 and so on, valid for expiresIn seconds.
            if (!respostasToken.empty()) {
                RespostaHttp r = respostasToken.front();
                respostasToken.pop_front();
                return r;
            }
            ++tokensEmitidos;
            return {200, QJsonDocument(QJsonObject{{"access_token", QString("tok-%1").arg(tokensEmitidos)},
                                                   {"token_type", "Bearer"},
                                                   {"expires_in", expiresIn},
                                                   {"scope", "cob.write cob.read pix.write pix.read"}})
                             .toJson()};
        }
        if (rotaApi) return rotaApi(p);
        // With no route and no queued answer, the reply is a 500, so an unplanned API call fails
        // visibly.
        if (api.empty()) return {500, "{\"title\":\"sem resposta programada\",\"status\":500}"};
        RespostaHttp r = api.front();
        api.pop_front();
        return r;
    }

    std::unique_ptr<ServidorHttps> servidor;
    ComponentePIX pix;
    std::deque<RespostaHttp> api, respostasToken;
    std::function<RespostaHttp(const PedidoHttp&)> rotaApi;
    int tokensEmitidos = 0;
    // Token lifetime in seconds given by the token endpoint; TokenRenovadoAntesDeVencer lowers it
    // to 1.
    int expiresIn = 3600;
};

TEST_F(PixHttp, CriaCobrancaComCredenciaisBasicETokenBearer)
{
    // The PixCobSolicitada fields in order: expiry, debtor name, CPF, CNPJ, amount, key. fromRaw
    // carries four decimal places, so 105000 is "10.50" and 100 is "0.01", while Decimal(1234567)
    // is "1234567.00". An expiry of 0 leaves calendario empty, CPF and CNPJ lose their
    // punctuation, and an empty key falls back to the configured ChavePIX.
    const struct {
        const char* caso;
        PixCobSolicitada cob;
        const char* corpoEsperado;
    } casos[] = {
        {"sem devedor, chave das configurações",
         {600, "", "", "", Decimal::fromRaw(105000), ""},
         R"({"calendario":{"expiracao":600},"valor":{"original":"10.50"},"chave":"chave@loja.com.br"})"},
        {"CPF formatado, sem expiração",
         {0, "Fulano de Tal", "123.456.789-09", "", Decimal::fromRaw(100), "+5511999990000"},
         R"({"calendario":{},"devedor":{"cpf":"12345678909","nome":"Fulano de Tal"},"valor":{"original":"0.01"},)"
         R"("chave":"+5511999990000"})"},
        {"CNPJ",
         {3600, "Empresa Cliente", "", "11.222.333/0001-81", Decimal(1234567), ""},
         R"({"calendario":{"expiracao":3600},"devedor":{"cnpj":"11222333000181","nome":"Empresa Cliente"},)"
         R"("valor":{"original":"1234567.00"},"chave":"chave@loja.com.br"})"},
    };
    int n = 0;
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        const QByteArray txid = "VELMORA0000000000000000000" + QByteArray::number(++n);
        // The answer echoes the amount taken from the expected body, so CobGerada.valorOriginal
        // can be compared with what was requested.
        const QByteArray valor = json(QByteArray(c.corpoEsperado))["valor"].toObject()["original"].toString().toUtf8();
        api.push_back({201, cobGerada(txid, valor)});
        pix.CobSolicitada = c.cob;
        ASSERT_TRUE(pix.CriarCobrancaImediata()) << str(pix.Problema.AsJSON());
        EXPECT_EQ(str(pix.CobGerada.txId), txid.toStdString());
        EXPECT_EQ(pix.CobGerada.revisao, 0);
        EXPECT_EQ(str(pix.CobGerada.location), "pix.example.com/qr/v2/" + txid.toStdString());
        EXPECT_EQ(str(pix.CobGerada.pixCopiaECola), "000201-copia-e-cola-" + txid.toStdString());
        EXPECT_EQ(pix.CobGerada.status, stcATIVA);
        EXPECT_EQ(pix.CobGerada.valorOriginal, c.cob.valorOriginal);

        const PedidoHttp p = servidor->pedidos().back();
        EXPECT_EQ(p.metodo, "POST");
        EXPECT_EQ(p.alvo, "/api/v2/cob");
        EXPECT_EQ(p.cabecalho("content-type"), "application/json");
        // Every case carries tok-1: the first token is reused across calls.
        EXPECT_EQ(p.cabecalho("authorization"), "Bearer tok-1");
        EXPECT_EQ(str(json(p.corpo)), str(json(QByteArray(c.corpoEsperado))));
    }
    // one token for all: asked first, with the client's credentials in Basic
    const auto pedidos = servidor->pedidos();
    // One extra request: the single token request made before the first charge.
    ASSERT_EQ(pedidos.size(), std::size(casos) + 1);
    const PedidoHttp& t = pedidos.front();
    EXPECT_EQ(t.metodo, "POST");
    EXPECT_EQ(t.alvo, "/oauth/token");
    // The Basic header is the Base64 of "client_id:secret". The secret must not also appear in the
    // form body.
    EXPECT_EQ(t.cabecalho("authorization"), "Basic " + QByteArray(kClientId).append(':').append(kSegredo).toBase64());
    EXPECT_EQ(t.cabecalho("content-type"), "application/x-www-form-urlencoded");
    QUrlQuery form(QString::fromUtf8(t.corpo));
    EXPECT_EQ(str(form.queryItemValue("grant_type")), "client_credentials");
    EXPECT_EQ(str(form.queryItemValue("scope", QUrl::FullyDecoded)), "cob.write cob.read pix.write pix.read");
    EXPECT_FALSE(t.corpo.contains(kSegredo));
}

TEST_F(PixHttp, ConsultaCobrancaPagaComOsPixRecebidos)
{
    QJsonObject cob = json(cobGerada("VELMORA00000000000000000042", "25.90", "CONCLUIDA", 1));
    cob["pix"] = QJsonArray{QJsonObject{{"endToEndId", "E12345678202405101000abcdefghijk"},
                                        {"txid", "VELMORA00000000000000000042"},
                                        {"valor", "25.90"},
                                        {"horario", "2024-05-10T10:01:30.25Z"}}};
    api.push_back({200, QJsonDocument(cob).toJson()});

    ASSERT_TRUE(pix.ConsultarCobrancaImediata("VELMORA00000000000000000042")) << str(pix.Problema.AsJSON());
    const PedidoHttp p = servidor->pedidos().back();
    EXPECT_EQ(p.metodo, "GET");
    EXPECT_EQ(p.alvo, "/api/v2/cob/VELMORA00000000000000000042");
    EXPECT_TRUE(p.corpo.isEmpty());
    EXPECT_EQ(p.cabecalho("authorization"), "Bearer tok-1");

    EXPECT_EQ(pix.CobCompleta.status, stcCONCLUIDA);
    EXPECT_EQ(pix.CobCompleta.revisao, 1);
    // fromRaw(259000) is 25.90, matching both the charge amount and the received PIX.
    EXPECT_EQ(pix.CobCompleta.valorOriginal, Decimal::fromRaw(259000));
    ASSERT_EQ(pix.CobCompleta.pix.size(), 1u);
    const PixRecebido& r = pix.CobCompleta.pix[0];
    EXPECT_EQ(str(r.endToEndId), "E12345678202405101000abcdefghijk");
    EXPECT_EQ(str(r.txid), "VELMORA00000000000000000042");
    EXPECT_EQ(str(r.horario), "2024-05-10T10:01:30.25Z");
    EXPECT_EQ(r.valor, Decimal::fromRaw(259000));
}

TEST_F(PixHttp, RevisaCobrancaComONovoStatus)
{
    api.push_back({200, cobGerada("VELMORA00000000000000000043", "12.00", "REMOVIDA_PELO_USUARIO_RECEBEDOR", 1)});
    pix.CobRevisada.status = stcREMOVIDA_PELO_USUARIO_RECEBEDOR;

    ASSERT_TRUE(pix.RevisarCobrancaImediata("VELMORA00000000000000000043")) << str(pix.Problema.AsJSON());
    const PedidoHttp p = servidor->pedidos().back();
    EXPECT_EQ(p.metodo, "PATCH");
    EXPECT_EQ(p.alvo, "/api/v2/cob/VELMORA00000000000000000043");
    // The PATCH body carries only the new status.
    EXPECT_EQ(p.corpo, R"({"status":"REMOVIDA_PELO_USUARIO_RECEBEDOR"})");
    EXPECT_EQ(pix.CobRevisada.status, stcREMOVIDA_PELO_USUARIO_RECEBEDOR);
    EXPECT_EQ(pix.CobRevisada.revisao, 1);
    EXPECT_EQ(str(pix.CobRevisada.txId), "VELMORA00000000000000000043");
}

TEST_F(PixHttp, RecusasViramProblema)
{
    // Maps refusals to Problema. A problem+json body is kept, with each violation written as
    // "propriedade: razao". A non-JSON body gets a title naming the HTTP code, with the HTML title
    // as detail. An empty body gets "resposta vazia", and an OAuth error on the token gives
    // "Acesso negado pelo PSP: <error>" with its description as detail.
    const QByteArray problema400 =
        R"({"type":"https://pix.bcb.gov.br/api/v2/error/CobOperacaoInvalida","title":"Cobrança inválida.",)"
        R"("status":400,"detail":"A requisição que busca alterar ou criar uma cobrança não respeita o schema.",)"
        R"("correlationId":"c0ffee-42","violacoes":[{"razao":"O campo cob.valor.original não respeita o schema.",)"
        R"("propriedade":"cob.valor.original","valor":"0.00"},{"razao":"Chave de outro recebedor.",)"
        R"("propriedade":"cob.chave"}]})";
    const QByteArray problema404 = R"({"type":"https://pix.bcb.gov.br/api/v2/error/CobNaoEncontrado",)"
                                   R"("title":"Cobrança não encontrada.","status":404})";
    const struct {
        const char* caso;
        std::optional<RespostaHttp> token, resposta;
        bool consultar;
        QStringList violacoes;
        QByteArray asJson;
    } casos[] = {
        {"problema com violações", {}, RespostaHttp{400, problema400, "application/problem+json"}, false,
         {"cob.valor.original: O campo cob.valor.original não respeita o schema.", "cob.chave: Chave de outro recebedor."},
         problema400},
        {"cobrança não encontrada", {}, RespostaHttp{404, problema404, "application/problem+json"}, true, {}, problema404},
        {"HTML de um proxy", {},
         RespostaHttp{502, "<html><head><title>502 Bad Gateway</title></head><body><h1>Bad Gateway</h1></body></html>",
                      "text/html"},
         true, {},
         R"j({"type":"","title":"Resposta inesperada do PSP (HTTP 502)","status":502,"detail":"502 Bad Gateway"})j"},
        {"corpo vazio", {}, RespostaHttp{503, "", ""}, false, {},
         R"j({"type":"","title":"Resposta inesperada do PSP (HTTP 503)","status":503,"detail":"resposta vazia"})j"},
        {"credenciais recusadas",
         RespostaHttp{401, R"({"error":"invalid_client","error_description":"Client authentication failed"})"}, {},
         false, {},
         R"({"type":"","title":"Acesso negado pelo PSP: invalid_client","status":401,)"
         R"("detail":"Client authentication failed"})"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        // Clearing the PSP state before each case means the token refusal is met on a fresh token
        // request.
        pix.LimparPSP();
        if (c.token) respostasToken.push_back(*c.token);
        if (c.resposta) api.push_back(*c.resposta);
        pix.CobSolicitada.valorOriginal = Decimal(5);
        const bool ok = c.consultar ? pix.ConsultarCobrancaImediata("VELMORA00000000000000000044")
                                    : pix.CriarCobrancaImediata();
        EXPECT_FALSE(ok);
        const QJsonObject esperado = json(c.asJson);
        EXPECT_EQ(pix.Problema.status, esperado["status"].toInt());
        EXPECT_EQ(str(pix.Problema.title), str(esperado["title"].toString()));
        EXPECT_EQ(pix.Problema.violacoes, c.violacoes);
        EXPECT_EQ(str(json(pix.Problema.AsJSON().toUtf8())), str(esperado));
        // Every queued API answer was used.
        EXPECT_TRUE(api.empty());
    }
}

TEST_F(PixHttp, FalhaDeTransporteDaStatusZero)
{
    // a port nobody listens on
    int livre = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(livre, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    getsockname(livre, reinterpret_cast<sockaddr*>(&a), &n);
    const int portaFechada = ntohs(a.sin_port);
    close(livre);

    const struct {
        const char* caso;
        std::function<void()> preparar;
        const char* noDetalhe;
    } casos[] = {
        {"conexão recusada", [&] { configurar(portaFechada); }, "127.0.0.1"},
        {"servidor de outra autoridade", [&] { pix.PSP.CAFile = outraCaPem; }, "certificate"},
        {"servidor mudo", [&] { pix.TimeOut = 400; api.push_back({200, "", "", true}); }, "400 ms"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        // Each case starts again from the fixture's port, since the first case moved the URLs.
        configurar(servidor->porta());
        pix.LimparPSP();
        c.preparar();
        EXPECT_FALSE(pix.ConsultarCobrancaImediata("VELMORA00000000000000000045"));
        // Status 0 marks a failure with no HTTP answer, as opposed to an HTTP refusal.
        EXPECT_EQ(pix.Problema.status, 0);
        EXPECT_EQ(str(pix.Problema.title), "Sem comunicação com o PSP");
        EXPECT_TRUE(pix.Problema.detail.contains(c.noDetalhe)) << str(pix.Problema.detail);
    }
}

TEST_F(PixHttp, TokenRecusadoERenovadoUmaVez)
{
    // the PSP stops accepting tok-1 after the first call
    bool tok1Valido = true;
    rotaApi = [&](const PedidoHttp& p) -> RespostaHttp {
        if (p.cabecalho("authorization") == "Bearer tok-1" && tok1Valido) return {201, cobGerada("VELMORA00000000000000000046", "3.00")};
        if (p.cabecalho("authorization") == "Bearer tok-2") return {200, cobGerada("VELMORA00000000000000000046", "3.00")};
        return {401, R"({"error":"invalid_token"})"};
    };
    pix.CobSolicitada.valorOriginal = Decimal(3);
    ASSERT_TRUE(pix.CriarCobrancaImediata());
    tok1Valido = false;
    ASSERT_TRUE(pix.ConsultarCobrancaImediata("VELMORA00000000000000000046")) << str(pix.Problema.AsJSON());
    EXPECT_EQ(pix.CobCompleta.valorOriginal, Decimal(3));

    // Lists method, target and the first 12 characters of the authorization header: enough to show
    // "Bearer tok-N" or the start of the Basic credentials.
    auto sequencia = [&] {
        QStringList s;
        for (const auto& p : servidor->pedidos())
            s << QString::fromLatin1(p.metodo + " " + p.alvo + " " + p.cabecalho("authorization").left(12));
        return s;
    };
    // When tok-1 is refused, the client gets a new token once and repeats the GET with tok-2.
    EXPECT_EQ(sequencia(), (QStringList{"POST /oauth/token Basic dmVsbW", "POST /api/v2/cob Bearer tok-1",
                                        "GET /api/v2/cob/VELMORA00000000000000000046 Bearer tok-1",
                                        "POST /oauth/token Basic dmVsbW",
                                        "GET /api/v2/cob/VELMORA00000000000000000046 Bearer tok-2"}));

    // a token just issued and refused is not asked again
    pix.LimparPSP();
    const auto antes = servidor->pedidos().size();
    EXPECT_FALSE(pix.ConsultarCobrancaImediata("VELMORA00000000000000000046"));
    EXPECT_EQ(pix.Problema.status, 401);
    EXPECT_EQ(str(pix.Problema.title), "Acesso negado pelo PSP: invalid_token");
    EXPECT_EQ(sequencia().mid(int(antes)), (QStringList{"POST /oauth/token Basic dmVsbW",
                                                        "GET /api/v2/cob/VELMORA00000000000000000046 Bearer tok-3"}));
}

TEST_F(PixHttp, TokenRenovadoAntesDeVencer)
{
    // The token lasts 1 s. After 600 ms it is renewed before the second query, giving 4 requests:
    // token, GET, token, GET with tok-2.
    expiresIn = 1;
    rotaApi = [](const PedidoHttp&) { return RespostaHttp{200, cobGerada("VELMORA00000000000000000047", "1.00")}; };
    ASSERT_TRUE(pix.ConsultarCobrancaImediata("VELMORA00000000000000000047"));
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    ASSERT_TRUE(pix.ConsultarCobrancaImediata("VELMORA00000000000000000047"));
    const auto pedidos = servidor->pedidos();
    ASSERT_EQ(pedidos.size(), 4u);
    EXPECT_EQ(pedidos[2].alvo, "/oauth/token");
    EXPECT_EQ(pedidos[3].cabecalho("authorization"), "Bearer tok-2");
}

TEST_F(PixHttp, LogSemSegredoNemToken)
{
    // The port in the file name keeps runs from sharing a log file.
    pix.ArqLOG = QDir(pasta->path()).filePath("pix-log-" + QString::number(servidor->porta()) + ".txt");
    // an answer that echoes the token must not leak it either
    rotaApi = [](const PedidoHttp& p) -> RespostaHttp {
        if (p.metodo == "POST") return {201, cobGerada("VELMORA00000000000000000048", "10.00")};
        return {401, QByteArray(R"({"error":"invalid_token","error_description":"token )") +
                         p.cabecalho("authorization").mid(7) + " expirado\"}"};
    };
    pix.CobSolicitada.valorOriginal = Decimal(10);
    ASSERT_TRUE(pix.CriarCobrancaImediata());
    EXPECT_FALSE(pix.ConsultarCobrancaImediata("VELMORA00000000000000000048"));

    QFile f(pix.ArqLOG);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString log = QString::fromUtf8(f.readAll());
    const QString base = QString("https://127.0.0.1:%1").arg(servidor->porta());
    // Requests are logged with '>' and answers with '<' plus the status. The access token in the
    // token answer is written as "***", and bodies appear in full.
    for (const QString& deve : {"> POST " + base + "/oauth/token grant_type=client_credentials",
                                "< 200 POST " + base + "/oauth/token",
                                QString(R"("access_token":"***")"),
                                "> POST " + base + R"(/api/v2/cob {"calendario":{},"chave":"chave@loja.com.br","valor":{"original":"10.00"}})",
                                "< 201 POST " + base + "/api/v2/cob",
                                QString(R"("txid":"VELMORA00000000000000000048")"),
                                "< 401 GET " + base + "/api/v2/cob/VELMORA00000000000000000048"})
        EXPECT_TRUE(log.contains(deve)) << str(deve) << "\n" << str(log);
    // Neither the secret, the tokens (even the one echoed back in the 401 body), nor any header
    // name or credential may reach the log.
    for (const QString& nunca : {QString(kSegredo), QString("tok-1"), QString("tok-2"), QString("Bearer t"),
                                 QString("Authorization"), QString("Basic"),
                                 QString::fromLatin1(QByteArray(kClientId).append(':').append(kSegredo).toBase64())})
        EXPECT_FALSE(log.contains(nunca)) << str(nunca) << "\n" << str(log);
}

TEST_F(PixHttp, TlsMutuoComCertificadoDoCliente)
{
    // the PSP trusts the store's certificate
    const Certificado cliente = Certificado::carregarPfx(pfx, "senha-do-pfx");
    // This server requires a client certificate and accepts only the store's certificate from the
    // PFX.
    ServidorHttps exigente(servidorTls, [this](const PedidoHttp& p) { return tratar(p); }, cliente.x509());
    const struct {
        const char* caso;
        QString pfx;
        bool aceito;
        const char* titulo;
    } casos[] = {
        {"sem certificado", "", false, "Sem comunicação com o PSP"},
        {"senha errada no .senha", pfxSenhaErrada, false, "Certificado do cliente PIX não carregado"},
        {"com o certificado", pfx, true, ""},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        configurar(exigente.porta());
        pix.LimparPSP();
        pix.PSP.CertificadoPFX = c.pfx;
        api.push_back({200, cobGerada("VELMORA00000000000000000049", "8.00")});
        const int recusadosAntes = exigente.handshakesRecusados();
        EXPECT_EQ(pix.ConsultarCobrancaImediata("VELMORA00000000000000000049"), c.aceito);
        EXPECT_EQ(str(pix.Problema.title), c.titulo) << str(pix.Problema.detail);
        if (c.pfx.isEmpty()) {
            EXPECT_GT(exigente.handshakesRecusados(), recusadosAntes);
        }
    }
    // Drops the answers left unused by the two failing cases.
    api.clear();
    // both the token and the API call went with the store's certificate
    const auto pedidos = exigente.pedidos();
    // Only the accepted case reached the server: its token request and its GET, each carrying the
    // store certificate's CN.
    ASSERT_EQ(pedidos.size(), 2u);
    for (const auto& p : pedidos) EXPECT_EQ(str(p.clienteCN), "LOJA DEMO PIX");
}

}  // namespace
