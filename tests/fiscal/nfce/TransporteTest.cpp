// The NFC-e web services against the local authority (sim/sefaz) over real
// TLS sockets: each answer the authority can give, and each way the network
// can fail, as the issuing flow sees them (Retorno and ErroNFCe's text).
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <curl/curl.h>
#include <libxml/parser.h>
#include <openssl/pem.h>

#include "CertTeste.h"
#include "tls/CertificateStore.h"
#include "fiscal/nfce/AssinaturaXml.h"
#include "fiscal/nfce/ComponenteNFCe.h"
#include "fiscal/nfce/MontarNFCe.h"
#include "fiscal/nfce/SchemaNFe.h"
#include "sefaz/CertificadosTLS.h"
#include "sefaz/SefazSimulador.h"

namespace {

const QString kSrc = QStringLiteral(VELMORA_SRC_DIR);
const QString kSchemas = kSrc + "/fiscal/nfce/schemas";

QString erroDe(const std::function<void()>& f)
{
    try {
        f();
    } catch (const ErroNFCe& e) {
        return e.texto();
    }
    return {};
}

// What the issuing flow decides on: the reason and the authority's code.
struct Falha {
    bool houve = false;
    MotivoNFCe motivo = MotivoNFCe::Outro;
    int cStat = 0;
    QString texto;
};
Falha falhaDe(const std::function<void()>& f)
{
    try {
        f();
    } catch (const ErroNFCe& e) {
        return {true, e.motivo(), e.cStat(), e.texto()};
    }
    return {};
}

// The ret* element of a raw answer, checked against its official schema.
QString retornoConformeSchema(const QByteArray& bruto, const char* raiz, const QString& xsd)
{
    xmlDocPtr doc = xmlReadMemory(bruto.constData(), int(bruto.size()), nullptr, "UTF-8", XML_PARSE_NONET);
    if (!doc) return "não é XML";
    xmlNodePtr ret = ProcurarElemento(xmlDocGetRootElement(doc), raiz);
    QByteArray so = ret ? SerializarElemento(doc, ret) : QByteArray();
    xmlFreeDoc(doc);
    if (so.isEmpty()) return QString("sem %1").arg(raiz);
    return ValidarSchema(so, kSchemas + "/" + xsd);
}

DadosNFCe dadosVenda(int nNF)
{
    DadosNFCe d;
    d.cUF = 35;
    d.cNF = 20000000 + nNF;
    d.natOp = "VENDA";
    d.serie = 1;
    d.nNF = nNF;
    d.dhEmi = QDateTime::currentDateTime();
    d.cMunFG = 3550308;
    d.tpAmb = 2;
    d.CNPJ = "11222333000181";
    d.IE = "111111111111";
    d.xNome = "LOJA DEMONSTRACAO LTDA";
    d.xLgr = "RUA DAS FLORES";
    d.nro = "100";
    d.xBairro = "CENTRO";
    d.xMun = "SAO PAULO";
    d.UF = "SP";
    d.CEP = "01001000";
    d.cMun = 3550308;
    d.CRT = 1;
    const struct {
        const char* xProd;
        const char* ncm;
        int centavos;
    } itens[] = {{"REFRIGERANTE LATA 350ML", "22021000", 500}, {"BISCOITO RECHEADO 140G", "19053100", 750}};
    int n = 0;
    for (const auto& i : itens) {
        ItemDadosNFCe it;
        it.nItem = ++n;
        it.cProd = QString::number(n);
        it.xProd = i.xProd;
        it.NCM = i.ncm;
        it.CFOP = "5102";
        it.uCom = "UN";
        it.qCom = Decimal(1);
        it.vProd = Decimal::fromRaw(int64_t(i.centavos) * 100);
        it.CSOSN = "102";
        it.CSTPisCofins = "07";
        d.itens.push_back(it);
        d.vProd += it.vProd;
    }
    d.vNF = d.vProd;
    PagDadosNFCe p;
    p.tPag = "01";
    p.vPag = d.vNF;
    d.pag.push_back(p);
    return d;
}

Decimal dec(const char* texto) { return *Decimal::parse(texto); }

// The note's total from its totals, and the change from the payments.
void fecharNota(DadosNFCe& d)
{
    d.vNF = d.vProd - d.vDesc + d.vOutro;
    Decimal pago;
    for (const PagDadosNFCe& p : d.pag) pago += p.vPag;
    d.vTroco = pago - d.vNF;
}

void somarItens(DadosNFCe& d)
{
    d.vProd = d.vDesc = d.vOutro = d.vBC = d.vICMS = d.vPIS = d.vCOFINS = Decimal();
    for (const ItemDadosNFCe& it : d.itens) {
        d.vProd += it.vProd;
        d.vDesc += it.vDesc;
        d.vOutro += it.vOutro;
        d.vBC += it.vBC;
        d.vICMS += it.vICMS;
        d.vPIS += it.vPIS;
        d.vCOFINS += it.vCOFINS;
    }
    fecharNota(d);
}

// A sale with every amount the authority adds up: a discount on one item,
// another expense on the other, ICMS, PIS and COFINS on both, two payments
// and change. Totals 13.47 - 0.50 + 0.30 = 13.27, paid 15.00, change 1.73.
DadosNFCe vendaComValores(int nNF)
{
    DadosNFCe d = dadosVenda(nNF);
    d.CRT = 3;
    const struct {
        const char *qCom, *vProd, *vDesc, *vOutro, *vBC, *vICMS, *vPIS, *vCOFINS;
    } itens[] = {
        {"3", "5.97", "0.50", "0", "5.47", "0.98", "0.09", "0.42"},    // 3 x 1.99
        {"1.5", "7.50", "0", "0.30", "7.80", "1.40", "0.13", "0.59"},  // 1.5 x 5.00
    };
    for (size_t i = 0; i < std::size(itens); ++i) {
        ItemDadosNFCe& it = d.itens.at(i);
        it.qCom = dec(itens[i].qCom);
        it.vProd = dec(itens[i].vProd);
        it.vDesc = dec(itens[i].vDesc);
        it.vOutro = dec(itens[i].vOutro);
        it.CST = "00";
        it.vBC = dec(itens[i].vBC);
        it.pICMS = Decimal(18);
        it.vICMS = dec(itens[i].vICMS);
        it.CSTPisCofins = "01";
        it.vBCPisCofins = it.vBC;
        it.pPIS = dec("1.65");
        it.vPIS = dec(itens[i].vPIS);
        it.pCOFINS = dec("7.60");
        it.vCOFINS = dec(itens[i].vCOFINS);
    }
    PagDadosNFCe cartao;
    cartao.tPag = "03";
    cartao.vPag = Decimal(10);
    cartao.tpIntegra = 2;
    PagDadosNFCe dinheiro;
    dinheiro.tPag = "01";
    dinheiro.vPag = Decimal(5);
    d.pag = {cartao, dinheiro};
    somarItens(d);
    return d;
}

class TransporteNFCe : public ::testing::Test {
protected:
    static inline QTemporaryDir* pasta = nullptr;
    static inline CertificadosTLS tls;
    static inline QString pfx;
    static inline QString pemLoja;  // the store's certificate alone, as a client CA

    static void SetUpTestSuite()
    {
        pasta = new QTemporaryDir;
        tls = GerarCertificadosTLS(pasta->filePath("tls"));
        pfx = pasta->filePath("loja.pfx");
        CriarCertificadoTeste(pfx, 0x5E1A0DE, 365, "senha-da-loja", "LOJA DEMONSTRACAO LTDA:11222333000181");
        Certificado loja = Certificado::carregarPfx(pfx, "senha-da-loja");
        pemLoja = pasta->filePath("loja.pem");
        FILE* f = fopen(QFile::encodeName(pemLoja).constData(), "w");
        PEM_write_X509(f, loja.x509());
        fclose(f);
    }
    static void TearDownTestSuite()
    {
        delete pasta;
    }

    OpcoesSefazSim opcoes(const QString& caClientes = {}) const
    {
        OpcoesSefazSim o;
        o.certificado = tls.certificado;
        o.chave = tls.chave;
        o.caClientes = caClientes;
        o.pastaSchemas = kSchemas;
        return o;
    }

    void SetUp() override
    {
        sim = std::make_unique<SefazSimulador>(opcoes());
        porta = sim->start();
        // the shipped table, and beside it the local file that sends every
        // service to the simulator
        servicos = pasta->filePath("nfce-servicos.json");
        QFile::remove(servicos);
        ASSERT_TRUE(QFile::copy(kSrc + "/fiscal/nfce/nfce-servicos.json", servicos));
        escreverLocal(QJsonObject{{"substituir", QJsonObject{{"url", QString("https://127.0.0.1:%1/ws/").arg(porta)},
                                                              {"ca", tls.ca}}}});
        nf.Configuracoes.uf = "SP";
        nf.Configuracoes.ambiente = 2;
        nf.Configuracoes.idCSC = "1";
        nf.Configuracoes.csc = "CSC-DE-TESTE-0123456789ABCDEF";
        nf.Configuracoes.pastaSchemas = kSchemas;
        nf.Configuracoes.arquivoQrCode = kSrc + "/fiscal/nfce/qrcode-urls.json";
        nf.Configuracoes.arquivoServicos = servicos;
        nf.Configuracoes.timeoutMs = 5000;
        nf.Configuracoes.aguardarConsultaRetMs = 10;
        nf.certificado = Certificado::carregarPfx(pfx, "senha-da-loja");
    }

    void TearDown() override { sim->stop(); }

    void escreverLocal(const QJsonObject& o)
    {
        QFile f(pasta->filePath("nfce-servicos.local.json"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QJsonDocument(o).toJson());
    }

    // A signed, schema-valid NFC-e held by the component.
    void novaNFCe(int nNF) { novaNFCe(dadosVenda(nNF)); }
    void novaNFCe(const DadosNFCe& d)
    {
        NFCeMontada m = MontarNFCe(d);
        nf.Limpar();
        nf.documento.xml = m.xml;
        nf.Assinar();
        nf.Validar();
    }

    std::unique_ptr<SefazSimulador> sim;
    int porta = 0;
    QString servicos;
    ComponenteNFCe nf;
};

TEST_F(TransporteNFCe, AutorizaComProtocolo)
{
    novaNFCe(1);
    std::vector<StatusNFe> status;
    nf.OnStatusChange = [&](StatusNFe s) { status.push_back(s); };
    nf.Enviar(1);

    EXPECT_EQ(nf.Retorno.cStat, 100);
    EXPECT_EQ(nf.Retorno.xMotivo, "Autorizado o uso da NF-e");
    EXPECT_TRUE(QRegularExpression("^[0-9]{15}$").match(nf.Retorno.nProt).hasMatch()) << nf.Retorno.nProt.toStdString();
    EXPECT_TRUE(nf.Retorno.dhRecbto.isValid());
    EXPECT_EQ(nf.Retorno.digVal, nf.documento.digVal);
    EXPECT_EQ(nf.documento.nProt, nf.Retorno.nProt);
    EXPECT_EQ(nf.documento.cStatProt, 100);
    auto n = sim->nota(nf.documento.chave);
    ASSERT_TRUE(n.has_value());
    EXPECT_EQ(n->nProt, nf.Retorno.nProt);
    // what was sent is the synchronous lot with the document byte for byte
    EXPECT_TRUE(nf.Retorno.xmlEnvio.contains("<indSinc>1</indSinc>" + nf.documento.xml));
    EXPECT_EQ(retornoConformeSchema(nf.Retorno.xmlRetorno, "retEnviNFe", "retEnviNFe_v4.00.xsd"), "");
    EXPECT_EQ(status, (std::vector<StatusNFe>{StatusNFe::Enviando, StatusNFe::Recebendo, StatusNFe::Ocioso}));
}

TEST_F(TransporteNFCe, ReenvioAnswersDuplicateWithTheFirstProtocol)
{
    novaNFCe(2);
    nf.Enviar(1);
    const QString protocolo = nf.Retorno.nProt;

    // no exception: the flow records the document as authorised
    nf.Enviar(1);
    EXPECT_EQ(nf.Retorno.cStat, 204);
    EXPECT_TRUE(nf.Retorno.xMotivo.contains("Duplicidade de NF-e")) << nf.Retorno.xMotivo.toStdString();
    EXPECT_EQ(nf.Retorno.nProt, protocolo);
    EXPECT_EQ(nf.documento.nProt, protocolo);
    EXPECT_TRUE(nf.Retorno.xmlRetorno.contains("<cStat>204</cStat>"));
}

TEST_F(TransporteNFCe, RejeicaoNcmNamesTheItem)
{
    sim->ncmInexistentes({"19053100"});
    novaNFCe(3);
    QString erro = erroDe([&] { nf.Enviar(1); });
    EXPECT_EQ(erro, "Rejeicao: Informado NCM inexistente [nItem: 2]");
    EXPECT_EQ(nf.Retorno.cStat, 778);
    EXPECT_EQ(nf.Retorno.xMotivo, erro);
    EXPECT_TRUE(nf.Retorno.nProt.isEmpty());
    EXPECT_TRUE(nf.Retorno.xmlRetorno.contains("nItem: 2"));
    EXPECT_FALSE(sim->nota(nf.documento.chave).has_value());
}

// Amounts that do not add up are refused with the authority's code, one
// broken rule at a time; the unit price may miss the item's amount by one
// cent once the product is rounded to cents, not by two.
TEST_F(TransporteNFCe, ValoresQueNaoFechamSaoRecusados)
{
    const Decimal centavo = dec("0.01");
    const struct {
        const char* caso;
        std::function<void(DadosNFCe&)> dados;           // before the document is written
        std::vector<std::pair<QString, QString>> texto;  // then in its text, before it is signed
        int cStat;
        const char* xMotivo;
    } casos[] = {
        {"tudo fecha", {}, {}, 100, ""},
        {"3 x 1.9947 = 5.9841, arredondado 5.98: um centavo de 5.97", {},
         {{"<vUnCom>1.99</vUnCom>", "<vUnCom>1.9947</vUnCom>"}}, 100, ""},
        {"3 x 1.9967 = 5.9901, arredondado 5.99: dois centavos", {},
         {{"<vUnCom>1.99</vUnCom>", "<vUnCom>1.9967</vUnCom>"}}, 629,
         "Rejeicao: Valor do Produto difere do produto Valor Unitario de Comercializacao e Quantidade Comercial [nItem: 1]"},
        {"1.504 x 5.00 tributável = 7.52", {}, {{"<qTrib>1.5000</qTrib>", "<qTrib>1.5040</qTrib>"}}, 630,
         "Rejeicao: Valor do Produto difere do produto Valor Unitario de Tributacao e Quantidade Tributavel [nItem: 2]"},
        {"desconto maior que o item",
         [&](DadosNFCe& d) {
             d.itens[1].vDesc = d.itens[1].vProd + centavo;
             somarItens(d);
         },
         {}, 483, "Rejeicao: Valor do desconto maior que valor do produto [nItem: 2]"},
        {"total dos produtos",
         [&](DadosNFCe& d) {
             d.vProd += centavo;
             fecharNota(d);
         },
         {}, 564, "Rejeicao: Total do Produto / Servico difere do somatorio dos itens"},
        {"total do desconto",
         [&](DadosNFCe& d) {
             d.vDesc -= centavo;
             fecharNota(d);
         },
         {}, 537, "Rejeicao: Total do Desconto difere do somatorio dos itens"},
        {"total de outras despesas",
         [&](DadosNFCe& d) {
             d.vOutro += centavo;
             fecharNota(d);
         },
         {}, 604, "Rejeicao: Total do vOutro difere do somatorio dos itens"},
        {"base do ICMS", [&](DadosNFCe& d) { d.vBC += centavo; }, {}, 531,
         "Rejeicao: Total da BC ICMS difere do somatorio dos itens"},
        {"total do ICMS", [&](DadosNFCe& d) { d.vICMS -= centavo; }, {}, 532,
         "Rejeicao: Total do ICMS difere do somatorio dos itens"},
        {"total do PIS", [&](DadosNFCe& d) { d.vPIS += centavo; }, {}, 602,
         "Rejeicao: Total do PIS difere do somatorio dos itens sujeitos ao ICMS"},
        {"total da COFINS", [&](DadosNFCe& d) { d.vCOFINS += centavo; }, {}, 603,
         "Rejeicao: Total da COFINS difere do somatorio dos itens sujeitos ao ICMS"},
        {"total da nota",
         [&](DadosNFCe& d) {
             d.vNF += centavo;
             d.vTroco -= centavo;
         },
         {}, 610, "Rejeicao: Total da NF difere do somatorio dos Valores compoe o valor Total da NF"},
        {"pago um centavo a menos",
         [&](DadosNFCe& d) {
             d.pag[1].vPag = d.vNF - d.pag[0].vPag - centavo;
             d.vTroco = Decimal();
         },
         {}, 865, "Rejeicao: Total dos pagamentos menor que o total da nota"},
        {"pago a mais sem troco", {}, {{"<vTroco>1.73</vTroco>", ""}}, 866,
         "Rejeicao: Ausencia de troco quando o valor dos pagamentos informados for maior que o total da nota"},
        {"troco errado", [&](DadosNFCe& d) { d.vTroco += centavo; }, {}, 869, "Rejeicao: Valor do troco incorreto"},
        {"sem pagamento (tPag 90)",
         [](DadosNFCe& d) {
             d.pag.resize(1);
             d.pag[0] = PagDadosNFCe{};
             d.pag[0].tPag = "90";
             d.vTroco = Decimal();
         },
         {}, 100, ""},
    };
    int nNF = 100;
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        DadosNFCe d = vendaComValores(++nNF);
        if (c.dados) c.dados(d);
        QString xml = QString::fromUtf8(MontarNFCe(d).xml);
        for (const auto& [de, para] : c.texto) {
            EXPECT_TRUE(xml.contains(de)) << de.toStdString();
            xml.replace(de, para);
        }
        nf.Limpar();
        nf.documento.xml = xml.toUtf8();
        nf.Assinar();
        nf.Validar();
        const QString erro = erroDe([&] { nf.Enviar(1); });
        EXPECT_EQ(nf.Retorno.cStat, c.cStat) << erro.toStdString();
        EXPECT_EQ(erro.toStdString(), c.xMotivo);
        EXPECT_EQ(sim->nota(nf.documento.chave).has_value(), c.cStat == 100);
    }
}

// What the authority finds wrong in the message itself.
TEST_F(TransporteNFCe, SchemaAndSignatureAreChecked)
{
    const struct {
        const char* caso;
        QRegularExpression de;
        QString para;
        int cStat;
        const char* texto;
    } casos[] = {
        {"campo obrigatório removido", QRegularExpression("<natOp>[^<]*</natOp>"), "", 225,
         "Rejeicao: Falha no Schema XML do lote de NFe"},
        {"descrição alterada depois da assinatura", QRegularExpression("REFRIGERANTE LATA"), "REFRIGERANTE PET", 297,
         "Rejeicao: Assinatura difere do calculado"},
    };
    int nNF = 10;
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        novaNFCe(++nNF);
        nf.documento.xml = QString::fromUtf8(nf.documento.xml).replace(c.de, c.para).toUtf8();
        QString erro = erroDe([&] { nf.Enviar(1); });
        EXPECT_TRUE(erro.startsWith(c.texto)) << erro.toStdString();
        EXPECT_EQ(nf.Retorno.cStat, c.cStat);
        EXPECT_FALSE(sim->nota(nf.documento.chave).has_value());
    }
}

// The key's numeric code must not be guessable: eight equal or rising digits,
// or the document number itself, are refused (897) and nothing is authorised.
TEST_F(TransporteNFCe, CodigoNumericoTrivialOuIgualAoNumeroRecusado)
{
    const int kIgualAoNumero = -1;
    const struct {
        const char* caso;
        int cNF;
        int cStat;
    } casos[] = {
        {"oito zeros", 0, 897},
        {"oito dígitos iguais", 77777777, 897},
        {"dígitos crescentes", 12345678, 897},
        {"crescentes dando a volta", 90123456, 897},
        {"crescentes a partir do zero", 1234567, 897},
        {"igual ao número do documento", kIgualAoNumero, 897},
        {"decrescentes", 87654321, 100},
        {"sorteado", 52813907, 100},
    };
    int nNF = 40;
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        DadosNFCe d = dadosVenda(++nNF);
        d.cNF = c.cNF == kIgualAoNumero ? nNF : c.cNF;
        novaNFCe(d);
        const QString erro = erroDe([&] { nf.Enviar(1); });
        EXPECT_EQ(nf.Retorno.cStat, c.cStat);
        if (c.cStat == 897) {
            EXPECT_EQ(erro, "Rejeicao: Codigo numerico em formato invalido");
            EXPECT_FALSE(sim->nota(nf.documento.chave).has_value());
        } else {
            EXPECT_EQ(erro, "");
            EXPECT_TRUE(sim->nota(nf.documento.chave).has_value());
        }
    }
}

// Signed with a certificate of another company (another CNPJ root): refused
// (213) and nothing authorised; a branch of the same company signs fine.
TEST_F(TransporteNFCe, AssinadaComCertificadoDeOutroCnpjRecusada)
{
    const QString kRecusa = "Rejeicao: CNPJ-Base do Emitente difere do CNPJ-Base do Certificado Digital";
    // the store's certificate: CNPJ 11222333000181 in the otherName and the CN
    const struct {
        const char* caso;
        QString emitente;
        int cStat;
    } casos[] = {
        {"outra empresa", "12345678000195", 213},
        {"filial da mesma empresa", "11222333000262", 100},
        {"a própria loja", "11222333000181", 100},
    };
    int nNF = 60;
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        DadosNFCe d = dadosVenda(++nNF);
        d.CNPJ = c.emitente;
        novaNFCe(d);
        const QString erro = erroDe([&] { nf.Enviar(1); });
        EXPECT_EQ(nf.Retorno.cStat, c.cStat);
        EXPECT_EQ(erro, c.cStat == 213 ? kRecusa : QString());
        EXPECT_EQ(sim->nota(nf.documento.chave).has_value(), c.cStat == 100);
    }

    // the otherName is what counts: a CN of the store does not make another company's certificate its own
    const QString outra = pasta->filePath("outra.pfx");
    CriarCertificadoTeste(outra, 0x5E1A0DF, 365, "senha-outra", "LOJA DEMONSTRACAO LTDA:11222333000181",
                          QString("12345678000195"));
    nf.certificado = Certificado::carregarPfx(outra, "senha-outra");
    novaNFCe(++nNF);
    EXPECT_EQ(erroDe([&] { nf.Enviar(1); }), kRecusa);
    EXPECT_EQ(nf.Retorno.cStat, 213);
}

TEST_F(TransporteNFCe, Lote104WithoutProtocolThenQueryFindsIt)
{
    sim->cenario(CenarioSefaz::Lote104);
    novaNFCe(4);
    nf.Enviar(1);
    EXPECT_EQ(nf.Retorno.cStat, 104);
    EXPECT_TRUE(nf.Retorno.nProt.isEmpty());

    sim->cenario(CenarioSefaz::Normal);
    nf.Consultar(nf.documento.chave);
    EXPECT_EQ(nf.Retorno.cStat, 100);
    EXPECT_EQ(nf.Retorno.nProt, sim->nota(nf.documento.chave)->nProt);
    EXPECT_EQ(nf.Retorno.digVal, nf.documento.digVal);
    EXPECT_EQ(nf.Retorno.chNFe, nf.documento.chave);
    EXPECT_EQ(retornoConformeSchema(nf.Retorno.xmlRetorno, "retConsSitNFe", "retConsSitNFe_v4.00.xsd"), "");
}

TEST_F(TransporteNFCe, QueuedLotIsPolledUntilProcessed)
{
    sim->cenario(CenarioSefaz::Assincrono);
    novaNFCe(5);
    nf.Enviar(1);
    EXPECT_EQ(nf.Retorno.cStat, 100);
    EXPECT_FALSE(nf.Retorno.nProt.isEmpty());
    EXPECT_TRUE(nf.Retorno.xmlEnvio.startsWith("<enviNFe"));
    EXPECT_EQ(retornoConformeSchema(nf.Retorno.xmlRetorno, "retConsReciNFe", "retConsReciNFe_v4.00.xsd"), "");
}

// Answers that are not the authority's: a clear text, never taken for a
// rejection (the flow records "NAO ENVIADO"), the raw body kept.
TEST_F(TransporteNFCe, BadAnswersGiveClearErrors)
{
    const struct {
        CenarioSefaz cenario;
        const char* texto;
        bool processou;  // the authority got the document before the answer went wrong
        const char* bruto;
        MotivoNFCe motivo;
        int cStat;
    } casos[] = {
        {CenarioSefaz::Lento, "Tempo esgotado (400 ms)", true, "", MotivoNFCe::SemResposta, 0},
        {CenarioSefaz::PaginaHtml, "página HTML em vez de XML: Acesso bloqueado", false, "<html>",
         MotivoNFCe::RespostaInvalida, 0},
        {CenarioSefaz::Erro500, "(HTTP 500): página HTML em vez de XML", false, "500 - Erro interno",
         MotivoNFCe::RespostaInvalida, 0},
        {CenarioSefaz::Truncado, "XML incompleto ou malformado", true, "<soap:Envelope", MotivoNFCe::RespostaInvalida,
         0},
        {CenarioSefaz::Interrompido, "Resposta incompleta", true, "<soap:Envelope", MotivoNFCe::SemResposta, 0},
        {CenarioSefaz::Paralisado, "Servico Paralisado Momentaneamente", false, "<cStat>108</cStat>",
         MotivoNFCe::ServicoParalisado, 108},
    };
    nf.Configuracoes.timeoutMs = 400;
    sim->atrasoMs(3000);
    int nNF = 20;
    for (const auto& c : casos) {
        SCOPED_TRACE(SefazSimulador::nomeCenario(c.cenario).toStdString());
        sim->cenario(c.cenario);
        novaNFCe(++nNF);
        const Falha f = falhaDe([&] { nf.Enviar(1); });
        const QString& erro = f.texto;
        EXPECT_TRUE(erro.contains(c.texto)) << erro.toStdString();
        EXPECT_FALSE(erro.contains("rejeicao", Qt::CaseInsensitive) || erro.contains("duplicidade", Qt::CaseInsensitive));
        EXPECT_STREQ(NomeMotivoNFCe(f.motivo), NomeMotivoNFCe(c.motivo));
        EXPECT_EQ(f.cStat, c.cStat);
        EXPECT_TRUE(nf.Retorno.xmlRetorno.contains(c.bruto));
        EXPECT_EQ(sim->nota(nf.documento.chave).has_value(), c.processou);
    }
}

// The reason the issuing flow decides on (rejected, contingency, a
// message about the certificate), whatever the words: each refusal the
// authority or the component can give.
TEST_F(TransporteNFCe, MotivoECStatDeCadaRecusa)
{
    const struct {
        const char* caso;
        std::function<void()> preparar;   // then the document held is sent
        MotivoNFCe motivo;
        int cStat;
    } casos[] = {
        {"NCM desconhecido", [this] { sim->ncmInexistentes({"19053100"}); },
         MotivoNFCe::Rejeitada, 778},
        {"schema recusado pela SEFAZ",
         [this] {
             nf.documento.xml =
                 QString::fromUtf8(nf.documento.xml).replace(QRegularExpression("<natOp>[^<]*</natOp>"), "").toUtf8();
         },
         MotivoNFCe::Rejeitada, 225},
        {"mesmo número com outra chave",
         [this] {
             DadosNFCe d = dadosVenda(80);
             d.cNF = 38172645;
             novaNFCe(d);
             nf.Enviar(1);
             d.cNF = 47261538;
             novaNFCe(d);
         },
         MotivoNFCe::Duplicidade, 539},
        {"mensagem grande demais (falha SOAP)",
         [this] {
             DadosNFCe d = dadosVenda(81);
             ItemDadosNFCe modelo = d.itens.front();
             modelo.xProd = QString(120, 'X');
             for (int i = 3; i <= 990; ++i) {
                 ItemDadosNFCe it = modelo;
                 it.nItem = i;
                 it.cProd = QString::number(i);
                 d.itens.push_back(it);
                 d.vProd += it.vProd;
             }
             d.vNF = d.vProd;
             d.pag.front().vPag = d.vNF;
             novaNFCe(d);
             // the authority's limit is 500 kB a message
             ASSERT_GT(nf.documento.xml.size(), 500 * 1024);
         },
         MotivoNFCe::Rejeitada, 0},
        {"sem certificado", [this] { nf.certificado = Certificado(); }, MotivoNFCe::SemCertificado, 0},
        // last: the simulator stays down
        {"SEFAZ fora do ar", [this] { sim->stop(); }, MotivoNFCe::SemResposta, 0},
    };
    int nNF = 70;
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        sim->ncmInexistentes({});
        nf.certificado = Certificado::carregarPfx(pfx, "senha-da-loja");
        novaNFCe(++nNF);
        c.preparar();
        const Falha f = falhaDe([&] { nf.Enviar(1); });
        ASSERT_TRUE(f.houve);
        EXPECT_STREQ(NomeMotivoNFCe(f.motivo), NomeMotivoNFCe(c.motivo)) << f.texto.toStdString();
        EXPECT_EQ(f.cStat, c.cStat) << f.texto.toStdString();
        const bool recusada = c.motivo == MotivoNFCe::Rejeitada || c.motivo == MotivoNFCe::Duplicidade;
        EXPECT_EQ(ErroNFCe(f.motivo, f.texto, f.cStat).recusada(), recusada);
    }

    // before any call: the component's own checks
    nf.certificado = Certificado();
    nf.documento.xml = MontarNFCe(dadosVenda(90)).xml;
    EXPECT_EQ(falhaDe([&] { nf.Assinar(); }).motivo, MotivoNFCe::SemCertificado);
    nf.certificado = Certificado::carregarPfx(pfx, "senha-da-loja");
    novaNFCe(91);
    nf.documento.xml = QString::fromUtf8(nf.documento.xml).replace("<natOp>VENDA</natOp>", "").toUtf8();
    const Falha schema = falhaDe([&] { nf.Validar(); });
    EXPECT_EQ(schema.motivo, MotivoNFCe::SchemaInvalido) << schema.texto.toStdString();
}

TEST(MotivoNFCe, DoCStatDaSefaz)
{
    const struct {
        int cStat;
        MotivoNFCe motivo;
    } casos[] = {
        {100, MotivoNFCe::Outro},  {104, MotivoNFCe::Outro},
        {105, MotivoNFCe::EmProcessamento}, {108, MotivoNFCe::ServicoParalisado}, {109, MotivoNFCe::ServicoParalisado},
        {110, MotivoNFCe::Denegada}, {205, MotivoNFCe::Denegada}, {301, MotivoNFCe::Denegada},
        {302, MotivoNFCe::Denegada}, {303, MotivoNFCe::Denegada},
        {204, MotivoNFCe::Duplicidade}, {539, MotivoNFCe::Duplicidade},
        {213, MotivoNFCe::Rejeitada}, {225, MotivoNFCe::Rejeitada}, {573, MotivoNFCe::Rejeitada},
        {656, MotivoNFCe::Rejeitada}, {778, MotivoNFCe::Rejeitada}, {781, MotivoNFCe::Rejeitada},
        {999, MotivoNFCe::Rejeitada}, {0, MotivoNFCe::Outro},
    };
    for (const auto& c : casos)
        EXPECT_STREQ(NomeMotivoNFCe(MotivoDoCStat(c.cStat)), NomeMotivoNFCe(c.motivo)) << c.cStat;
}

TEST_F(TransporteNFCe, RefusedConnection)
{
    novaNFCe(30);
    sim->stop();
    QString erro = erroDe([&] { nf.Enviar(1); });
    EXPECT_TRUE(erro.contains("conexão recusada")) << erro.toStdString();
    EXPECT_EQ(nf.Retorno.cStat, 0);

    // the network comes back on the same address
    sim->start(porta);
    nf.Enviar(1);
    EXPECT_EQ(nf.Retorno.cStat, 100);
}

// The demo's simulator keeps what it authorised in a file across restarts.
TEST_F(TransporteNFCe, SimulatorRemembersAcrossRestarts)
{
    OpcoesSefazSim o = opcoes();
    o.arquivoEstado = pasta->filePath("estado.json");
    QFile::remove(o.arquivoEstado);
    sim->stop();
    sim = std::make_unique<SefazSimulador>(o);
    sim->start(porta);
    novaNFCe(60);
    nf.Enviar(1);
    const QString protocolo = nf.Retorno.nProt;

    sim->stop();
    sim = std::make_unique<SefazSimulador>(o);
    sim->start(porta);
    nf.Enviar(1);
    EXPECT_EQ(nf.Retorno.cStat, 204);
    EXPECT_EQ(nf.Retorno.nProt, protocolo);
}

TEST_F(TransporteNFCe, StatusDoServico)
{
    std::vector<StatusNFe> status;
    nf.OnStatusChange = [&](StatusNFe s) { status.push_back(s); };
    nf.StatusServico();
    EXPECT_EQ(nf.Retorno.cStat, 107);
    EXPECT_EQ(nf.Retorno.xMotivo, "Servico em Operacao");
    EXPECT_EQ(retornoConformeSchema(nf.Retorno.xmlRetorno, "retConsStatServ", "retConsStatServ_v4.00.xsd"), "");
    EXPECT_EQ(status, (std::vector<StatusNFe>{StatusNFe::StatusServico, StatusNFe::Ocioso}));
}

// Every answer's reception time reaches the clock guard: the status, an
// authorisation, a query and a cancellation event alike.
TEST_F(TransporteNFCe, ReceptionTimeOfEveryAnswerReachesTheClockGuard)
{
    auto perto = [&](qint64 esperado) {
        const auto d = nf.relogio.diferencaSegundos();
        return d && std::abs(*d - esperado) <= 3;
    };
    EXPECT_EQ(nf.relogio.estado(), GuardaRelogio::Estado::Desconhecido);
    sim->desvioRelogioSeg(7 * 60);  // the authority 7 minutes ahead: the terminal is behind
    nf.StatusServico();
    EXPECT_TRUE(perto(-7 * 60)) << *nf.relogio.diferencaSegundos();
    EXPECT_EQ(nf.relogio.aviso(), "Relógio do PDV difere do da SEFAZ em -7 min");

    sim->desvioRelogioSeg(-16 * 60);
    novaNFCe(901);
    nf.Enviar(1);
    EXPECT_TRUE(perto(16 * 60));
    EXPECT_TRUE(nf.relogio.exigeSupervisor());

    sim->desvioRelogioSeg(0);
    nf.Consultar(nf.documento.chave);
    EXPECT_TRUE(perto(0));
    sim->desvioRelogioSeg(-6 * 60);
    nf.EnviarEventoCancelamento(nf.documento.chave, nf.documento.nProt, "Venda cancelada a pedido do cliente");
    EXPECT_TRUE(perto(6 * 60));
}

TEST_F(TransporteNFCe, ConsultaDeChaveDesconhecida)
{
    const QString chave = "35250611222333000181650010000009991200009990";
    nf.Consultar(chave);
    EXPECT_EQ(nf.Retorno.cStat, 217);
    EXPECT_TRUE(nf.Retorno.nProt.isEmpty());
    EXPECT_EQ(nf.Retorno.chNFe, chave);
}

TEST_F(TransporteNFCe, CancelamentoRegistradoEConsultado)
{
    novaNFCe(40);
    nf.Enviar(1);
    const QString chave = nf.documento.chave;
    const QString protocolo = nf.Retorno.nProt;

    // without the document nor its protocol: the component queries it first
    nf.Limpar();
    std::vector<StatusNFe> status;
    nf.OnStatusChange = [&](StatusNFe s) { status.push_back(s); };
    nf.EnviarEventoCancelamento(chave, {}, "Cancelamento devido a erro de operação");
    EXPECT_EQ(nf.Retorno.cStat, 135);
    EXPECT_EQ(nf.Retorno.xMotivo, "Evento registrado e vinculado a NF-e");
    EXPECT_FALSE(nf.Retorno.nProt.isEmpty());
    EXPECT_NE(nf.Retorno.nProt, protocolo);
    EXPECT_EQ(VerificarAssinaturaXml(nf.Retorno.xmlEnvio, "infEvento"), "");
    EXPECT_EQ(retornoConformeSchema(nf.Retorno.xmlRetorno, "retEnvEvento", "retEnvEventoCancNFe_v1.00.xsd"), "");
    EXPECT_EQ(status.front(), StatusNFe::Cancelando);
    EXPECT_EQ(status.back(), StatusNFe::Ocioso);
    const QString protCanc = nf.Retorno.nProt;

    nf.Consultar(chave);
    EXPECT_EQ(nf.Retorno.cStat, 101);
    EXPECT_EQ(nf.Retorno.nProt, protCanc);
    EXPECT_EQ(retornoConformeSchema(nf.Retorno.xmlRetorno, "retConsSitNFe", "retConsSitNFe_v4.00.xsd"), "");

    QString erro = erroDe([&] { nf.EnviarEventoCancelamento(chave, protocolo, "Cancelamento devido a erro de operação"); });
    EXPECT_EQ(erro, "Rejeicao: Duplicidade de evento");
    EXPECT_EQ(nf.Retorno.cStat, 573);
}

TEST_F(TransporteNFCe, ClientCertificateIsRequired)
{
    // the component refuses to go without the store's key
    novaNFCe(50);
    nf.certificado = Certificado();
    QString erro = erroDe([&] { nf.Enviar(1); });
    EXPECT_TRUE(erro.contains("o conjunto de chaves não está definido", Qt::CaseInsensitive)) << erro.toStdString();
    EXPECT_TRUE(sim->ultimoPedido().isEmpty());

    // and the simulator refuses a client that shows none
    QByteArray url = QString("https://127.0.0.1:%1/ws/NFeStatusServico4").arg(porta).toUtf8();
    QByteArray ca = tls.ca.toUtf8();
    CURL* c = curl_easy_init();
    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    curl_easy_setopt(c, CURLOPT_CAINFO, ca.constData());
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, "<x/>");
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, +[](char*, size_t t, size_t n, void*) { return t * n; });
    CURLcode rc = curl_easy_perform(c);
    long http = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &http);
    curl_easy_cleanup(c);
    EXPECT_NE(rc, CURLE_OK);
    EXPECT_EQ(http, 0);
    EXPECT_TRUE(sim->ultimoPedido().isEmpty());
}

TEST_F(TransporteNFCe, ClientCertificateCheckedAgainstTheAuthoritysCa)
{
    // a simulator that trusts only its own CA refuses the store's self-signed certificate
    sim->stop();
    sim = std::make_unique<SefazSimulador>(opcoes(tls.ca));
    sim->start(porta);
    QString erro = erroDe([&] { nf.StatusServico(); });
    EXPECT_TRUE(erro.contains("conexão segura (TLS)")) << erro.toStdString();

    // one that trusts the store's certificate lets it in
    sim->stop();
    sim = std::make_unique<SefazSimulador>(opcoes(pemLoja));
    sim->start(porta);
    nf.StatusServico();
    EXPECT_EQ(nf.Retorno.cStat, 107);
}

// Addresses from the per-state table (no substitute): the local file
// corrects one service of one state and sets the CA of the authority.
TEST_F(TransporteNFCe, AddressesComeFromTheStatesTable)
{
    escreverLocal(QJsonObject{
        {"ca", tls.ca},
        {"ufs", QJsonObject{{"SP", QJsonObject{{"homologacao", QJsonObject{{"NFeStatusServico4",
                                                                             QString("https://localhost:%1/ws/NFeStatusServico4.asmx").arg(porta)}}}}}}}});
    nf.StatusServico();
    EXPECT_EQ(nf.Retorno.cStat, 107);
}

// The shipped table: every state in both environments, every service, https.
TEST(TabelaServicosNFCe, EveryStateBothEnvironments)
{
    QFile f(kSrc + "/fiscal/nfce/nfce-servicos.json");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QJsonObject ufs = QJsonDocument::fromJson(f.readAll()).object().value("ufs").toObject();
    const char* siglas[] = {"RO", "AC", "AM", "RR", "PA", "AP", "TO", "MA", "PI", "CE", "RN", "PB", "PE", "AL",
                            "SE", "BA", "MG", "ES", "RJ", "SP", "PR", "SC", "RS", "MS", "MT", "GO", "DF"};
    EXPECT_EQ(ufs.size(), int(std::size(siglas)));
    for (const char* uf : siglas)
        for (const char* amb : {"homologacao", "producao"}) {
            QJsonObject e = ufs.value(uf).toObject().value(amb).toObject();
            SCOPED_TRACE(std::string(uf) + " " + amb);
            EXPECT_TRUE(e.value("confirmado").isBool());
            for (const char* s : {"NFeAutorizacao4", "NFeRetAutorizacao4", "NFeConsultaProtocolo4", "NFeStatusServico4",
                                  "NFeRecepcaoEvento4"})
                EXPECT_TRUE(e.value(s).toString().startsWith("https://")) << s;
        }
    // the states the authoriser SVRS serves share its hosts
    EXPECT_EQ(ufs.value("BA").toObject().value("producao").toObject().value("NFeAutorizacao4").toString(),
              "https://nfce.svrs.rs.gov.br/ws/NfeAutorizacao/NFeAutorizacao4.asmx");
}

}  // namespace
