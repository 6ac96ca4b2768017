// The NFC-e of a closed sale: golden documents checked against the official
// schemas and verified as signatures, the offline form, the reuse of the
// stored document, the operation conversion and the refusals of bad input.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include "LojaNFCe.h"
#include "Terminal.h"
#include "payment/TFormPagamento.h"
#include "fiscal/nfce/AssinaturaXml.h"
#include "fiscal/nfce/QrCodeNFCe.h"
#include "fiscal/nfce/SchemaNFe.h"
#include "fiscal/nfce/TabelasNFCe.h"
#include "fiscal/emissao/CarregarNFCe.h"

namespace {
const QString kSchema = NFCE_FONTES "/schemas/nfe_v4.00.xsd";

// The document laid out one element per line, with what the random test
// key changes (signature value, certificate) left out.
QString legivel(const QByteArray& xml)
{
    QString s = QString::fromUtf8(xml);
    s.replace(QRegularExpression("<SignatureValue>[^<]*</SignatureValue>"), "<SignatureValue>*</SignatureValue>");
    s.replace(QRegularExpression("<X509Certificate>[^<]*</X509Certificate>"), "<X509Certificate>*</X509Certificate>");
    // leaves (with their text) on one line; no mixed content in these documents
    static const QRegularExpression token("<[^/][^>]*/>|<[^/][^>]*>[^<]*</[^>]+>|</[^>]+>|<[^>]+>");
    QString out;
    int nivel = 0;
    for (auto it = token.globalMatch(s); it.hasNext();) {
        const QString t = it.next().captured(0);
        const bool fecha = t.startsWith("</"), folha = !fecha && (t.endsWith("/>") || t.contains("</"));
        if (fecha) --nivel;
        out += QString(nivel, ' ') + t + "\n";
        if (!fecha && !folha) ++nivel;
    }
    return out;
}

void conferirGolden(const QString& nome, const QByteArray& xml)
{
    const QString arquivo = QString(NFCE_GOLDEN) + "/" + nome + ".xml";
    const QString atual = legivel(xml);
    if (qEnvironmentVariableIsSet("VELMORA_GRAVAR_GOLDEN")) {
        QFile f(arquivo);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(atual.toUtf8());
        return;
    }
    QFile f(arquivo);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << arquivo.toStdString();
    EXPECT_EQ(atual.toStdString(), QString::fromUtf8(f.readAll()).toStdString()) << nome.toStdString();
}

// What every stored document must hold: valid by the official schemas, an
// intact signature, the row carrying exactly what the component holds.
void conferirDocumento(LojaNFCe& l, int cupom)
{
    const DocumentoNFCe& d = l.dm.ACBrNFe1.documento;
    EXPECT_EQ(ValidarSchema(d.xml, kSchema), "");
    EXPECT_EQ(VerificarAssinaturaXml(d.xml, "infNFe"), "");
    const Variante linha = l.valor("select cupsefazchave, cupsefazxmlnaoautorizado from cupom where cupcod=:0", cupom);
    EXPECT_EQ(linha[0].toString(), "NFe" + d.chave);
    EXPECT_EQ(linha[1].toString().toUtf8(), d.xml);
    EXPECT_TRUE(ChaveValida(d.chave));
    EXPECT_FALSE(d.xml.contains(kCscTeste));
    EXPECT_FALSE(d.xml.contains(kSenhaTeste));
    EXPECT_FALSE(d.xml.contains('\n'));
}

QString campo(const QByteArray& xml, const QString& tag)
{
    const QRegularExpression re("<" + tag + ">([^<]*)</" + tag + ">");
    return re.match(QString::fromUtf8(xml)).captured(1);
}
QStringList campos(const QByteArray& xml, const QString& tag)
{
    QStringList r;
    const QRegularExpression re("<" + tag + ">([^<]*)</" + tag + ">");
    for (auto it = re.globalMatch(QString::fromUtf8(xml)); it.hasNext();) r << it.next().captured(1);
    return r;
}
}  // namespace

// Five sales a store makes every day, each as a golden document.
TEST(DocumentoNFCe, DocumentosDeReferencia)
{
    struct Caso {
        const char* nome;
        std::function<int(LojaNFCe&)> venda;
    };
    const Caso casos[] = {
        {"venda_dinheiro",
         [](LojaNFCe& l) {
             const int c = l.venda();
             l.item(c, 1, "2");        // ICMS 7 %, PIS/COFINS 06
             l.item(c, 5, "1");        // ICMS 18 %, PIS/COFINS 01
             l.item(c, 1001, "0.75");  // produce by the kilo, exempt, no barcode
             l.pag(c, "DINHEIRO", "50.00", "27.00");
             return c;
         }},
        {"venda_cartao",
         [](LojaNFCe& l) {
             const int c = l.venda(214, 0, "NAO OBTIDO", 2);
             l.item(c, 6, "3");   // tax substitution, CST 60
             l.item(c, 10, "1");  // ICMS on a reduced base, CST 20
             l.pag(c, "CARTAO CRED", "5.00", "0", "REDE", "01.425.787/0001-04", "001", "AUT123");
             l.pag(c, "POS DEB", "4.00", "0", "POS", "01.425.787/0001-04", "002", "999");
             l.pag(c, "CARTAO DEB", "4.58", "0", "CIELO", "01027058000191", "005", "AUT9");
             return c;
         }},
        {"venda_desconto",
         [](LojaNFCe& l) {
             const int c = l.venda(214, 0, "NAO OBTIDO", 3);
             // list price 10.00 sold at 9.00, three units, discount on the line
             l.exec("update pro set provl=10 where procod=4 and proembcod=1");
             l.item(c, 4, "3", "9.00", true);
             l.item(c, 7, "2");
             l.pag(c, "DINHEIRO", "40.00", "7.92");
             return c;
         }},
        {"cliente_cadastrado",
         [](LojaNFCe& l) {
             const int c = l.venda(214, 21, {}, 4);
             l.item(c, 12, "1");
             l.pag(c, "CONVENIO", "5.09");
             return c;
         }},
        {"consumidor_cpf",
         [](LojaNFCe& l) {
             const int c = l.venda(214, 0, "123.456.789-09", 5);
             l.item(c, 3, "1");
             l.pag(c, "TICKET", "1.44");
             return c;
         }},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        LojaNFCe l;
        const int cupom = caso.venda(l);
        l.form.MeuCarregarNFCe(cupom, false);
        conferirDocumento(l, cupom);
        EXPECT_EQ(l.form.tela().LabelEstado, "DANFE");
        conferirGolden(caso.nome, l.dm.ACBrNFe1.documento.xml);
    }
}

// The same document also holds for the reference implementation of the
// signature standard (the xmlsec1 command line).
TEST(DocumentoNFCe, AssinaturaConfereNaLinhaDeComando)
{
    const QString xmlsec = QStandardPaths::findExecutable("xmlsec1");
    ASSERT_FALSE(xmlsec.isEmpty()) << "xmlsec1 command line not installed";
    LojaNFCe l;
    const int c = l.venda();
    l.item(c, 2, "1");
    l.pag(c, "DINHEIRO", "10.00", "8.31");
    l.form.MeuCarregarNFCe(c, false);
    const QString arquivo = l.dir.filePath("nfce.xml");
    QFile f(arquivo);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(l.dm.ACBrNFe1.documento.xml);
    f.close();
    QProcess p;
    p.start(xmlsec, {"--verify", "--insecure", "--id-attr:Id", "http://www.portalfiscal.inf.br/nfe:infNFe", arquivo});
    ASSERT_TRUE(p.waitForFinished(20000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();

    // a changed amount breaks it
    const QByteArray alterado = QString::fromUtf8(l.dm.ACBrNFe1.documento.xml)
                                    .replace(QRegularExpression("<vNF>[^<]*</vNF>"), "<vNF>999.99</vNF>")
                                    .toUtf8();
    ASSERT_NE(alterado, l.dm.ACBrNFe1.documento.xml);
    EXPECT_NE(VerificarAssinaturaXml(alterado, "infNFe"), "");
}

TEST(DocumentoNFCe, ContingenciaOffline)
{
    LojaNFCe l;
    const int c = l.venda();
    l.item(c, 1, "1");
    l.pag(c, "DINHEIRO", "10.00", "5.33");
    l.form.tela().cbOffline = true;   // the screen's box alone makes it offline
    l.form.MeuCarregarNFCe(c, false);
    conferirDocumento(l, c);
    const DocumentoNFCe& d = l.dm.ACBrNFe1.documento;
    EXPECT_EQ(d.chave.mid(34, 1), "9");
    EXPECT_EQ(d.tpEmis, "9");
    EXPECT_EQ(d.dhCont, "2025-03-14T10:30:00-03:00");
    EXPECT_EQ(d.xJust, "EMISSOR SEM INTERNET");
    // QR offline: day, total, the DigestValue as hex, id and hash
    const QString url = "https://www.homologacao.nfce.fazenda.sp.gov.br/qrcode";
    const QString parametros = d.chave + "|2|2|14|4.67|" + DigValHex(d.digVal) + "|1";
    EXPECT_EQ(d.qrCode, url + "?p=" + parametros + "|" + HashQrCode(parametros, kCscTeste));
    EXPECT_EQ(d.digVal, campo(d.xml, "DigestValue"));
    EXPECT_EQ(d.urlChave, "https://www.homologacao.nfce.fazenda.sp.gov.br/NFCeConsultaPublica");
    conferirGolden("contingencia_offline", d.xml);

    // the argument does it as well, without the box
    LojaNFCe l2;
    const int c2 = l2.venda();
    l2.item(c2, 1, "1");
    l2.pag(c2, "DINHEIRO", "4.67");
    l2.form.MeuCarregarNFCe(c2, true);
    EXPECT_EQ(l2.dm.ACBrNFe1.documento.tpEmis, "9");
}

TEST(DocumentoNFCe, DocumentoGuardadoEReaproveitado)
{
    LojaNFCe l;
    const int c = l.venda();
    l.item(c, 1, "1");
    l.item(c, 2, "2");
    l.pag(c, "DINHEIRO", "20.00");
    l.form.MeuCarregarNFCe(c, false);
    const DocumentoNFCe primeiro = l.dm.ACBrNFe1.documento;
    ASSERT_EQ(primeiro.tpEmis, "1");

    // later: another clock, the offline box ticked, the component holding
    // something else — the stored document comes back unchanged
    AgoraNFCe = [] { return MomentoTeste().addSecs(3600); };
    l.form.tela().cbOffline = true;
    l.dm.ACBrNFe1.Limpar();
    l.dm.ACBrNFe1.Retorno.cStat = 999;
    l.form.MeuCarregarNFCe(c, true);
    const DocumentoNFCe& d = l.dm.ACBrNFe1.documento;
    EXPECT_EQ(d.xml, primeiro.xml);
    EXPECT_EQ(d.chave, primeiro.chave);
    EXPECT_EQ(d.digVal, primeiro.digVal);
    EXPECT_EQ(d.qrCode, primeiro.qrCode);
    EXPECT_EQ(d.dhEmi, "2025-03-14T10:30:00-03:00");
    EXPECT_EQ(l.dm.ACBrNFe1.Retorno.cStat, 0);
    // what the receipt and the transmission read back from the stored XML
    ASSERT_EQ(d.itens.size(), 2u);
    EXPECT_EQ(d.itens[1].nItem, 2);
    EXPECT_EQ(d.itens[1].cEAN, "7891234000026");
    EXPECT_EQ(d.itens[1].qCom, "2.0000");
    EXPECT_EQ(d.emitCNPJ, "12345678000195");
    EXPECT_EQ(d.vNF, campo(primeiro.xml, "vNF"));
    EXPECT_EQ(d.vTroco, Valor2(Decimal(20) - *Decimal::parse(d.vNF.toStdString())));
    ASSERT_EQ(d.pag.size(), 1u);
    EXPECT_EQ(d.pag[0].tPag, "01");
    EXPECT_TRUE(d.infCpl.startsWith("PDV: 001 Op: 1\r\nDOCUMENTO DE DEMONSTRACAO\r\n"));
    EXPECT_EQ(d.nNF, "1");

    // once the stored text is cleared a new document is built
    l.exec("update cupom set cupsefazxmlnaoautorizado=null where cupcod=:0", c);
    l.form.MeuCarregarNFCe(c, false);
    EXPECT_EQ(l.dm.ACBrNFe1.documento.tpEmis, "9");
    EXPECT_NE(l.dm.ACBrNFe1.documento.chave, primeiro.chave);
}

// The key's numeric code: drawn once per sale, never trivial nor the document
// number, kept with the sale so a document built again has the same key.
TEST(DocumentoNFCe, CodigoNumericoSorteadoUmaVezPorVenda)
{
    LojaNFCe l;
    // the sale code equal to the document number, as on a store's first terminal
    const int c = l.venda();
    l.exec("update cupom set cupnum=cupcod, cupcnf=null where cupcod=:0", c);
    l.item(c, 1, "1");
    l.pag(c, "DINHEIRO", "4.67");
    auto guardado = [&] { return l.valor("select cupcnf from cupom where cupcod=:0", c).toInt(); };
    auto novoDocumento = [&](bool offline) {
        l.exec("update cupom set cupsefazxmlnaoautorizado=null where cupcod=:0", c);
        l.form.MeuCarregarNFCe(c, offline);
        return l.dm.ACBrNFe1.documento;
    };
    const DocumentoNFCe primeiro = novoDocumento(false);
    conferirDocumento(l, c);
    const int cNF = guardado();
    EXPECT_TRUE(CodigoNumericoValido(cNF, c)) << cNF;
    EXPECT_EQ(campo(primeiro.xml, "cNF"), QString::number(cNF).rightJustified(8, '0'));
    EXPECT_EQ(primeiro.chave.mid(35, 8), campo(primeiro.xml, "cNF"));

    // built again: the same code, so the same key; offline only tpEmis changes
    EXPECT_EQ(novoDocumento(false).chave, primeiro.chave);
    const DocumentoNFCe offline = novoDocumento(true);
    EXPECT_EQ(offline.chave.left(34) + "1" + offline.chave.mid(35, 8), primeiro.chave.left(43));
    EXPECT_EQ(guardado(), cNF);

    // a code kept that the authority would refuse is drawn again
    for (const int recusado : {11111111, 12345678, c}) {
        SCOPED_TRACE(recusado);
        l.exec("update cupom set cupcnf=:0 where cupcod=:1", {recusado, c});
        const DocumentoNFCe d = novoDocumento(false);
        EXPECT_TRUE(CodigoNumericoValido(guardado(), c)) << guardado();
        EXPECT_EQ(campo(d.xml, "cNF"), QString::number(guardado()).rightJustified(8, '0'));
    }

    // each sale draws its own
    const int outra = l.venda(214, 0, "NAO OBTIDO", 2);
    l.exec("update cupom set cupcnf=null where cupcod=:0", outra);
    l.item(outra, 1, "1");
    l.pag(outra, "DINHEIRO", "4.67");
    l.form.MeuCarregarNFCe(outra, false);
    const int cNFOutra = l.valor("select cupcnf from cupom where cupcod=:0", outra).toInt();
    EXPECT_TRUE(CodigoNumericoValido(cNFOutra, 2));
    EXPECT_NE(cNFOutra, guardado());
}

TEST(DocumentoNFCe, VendaNaoFiscalPassaParaOperacaoFiscal)
{
    LojaNFCe l;
    l.exec("update pdv set pdvseqnf=41, pdvserienf=3");
    const int c = l.venda(900, 0, "NAO OBTIDO", 7);
    l.item(c, 1, "1");
    l.pag(c, "POS CRED", "4.67", "0", "POS");
    l.exec("insert into parc (parccod, parclojacod, parcpdvcod, parcopnfcod, parccupcod, parcpagcod, parcvalor) "
           "select nextval('parc_parccod_seq'), 1, 1, 900, :0, pagcod, 4.67 from pag where pagcupcod=:1",
           {c, c});
    l.form.MeuCarregarNFCe(c, false);
    conferirDocumento(l, c);
    const Variante cup = l.valor("select cupnum, cupserie, cupopnfcod from cupom where cupcod=:0", c);
    EXPECT_EQ(cup[0].toInt(), 42);
    EXPECT_EQ(cup[1].toInt(), 3);
    EXPECT_EQ(cup[2].toInt(), 214);
    EXPECT_EQ(l.valor("select pdvseqnf from pdv").toInt(), 42);
    EXPECT_EQ(l.valor("select count(*) from item where itemcupcod=:0 and itemopnfcod=214", c).toInt(), 1);
    EXPECT_EQ(l.valor("select count(*) from pag where pagcupcod=:0 and pagopnfcod=214", c).toInt(), 1);
    EXPECT_EQ(l.valor("select count(*) from parc where parccupcod=:0 and parcopnfcod=214", c).toInt(), 1);
    const DocumentoNFCe& d = l.dm.ACBrNFe1.documento;
    EXPECT_EQ(d.nNF, "42");
    EXPECT_EQ(d.serie, "3");
    EXPECT_EQ(campo(d.xml, "natOp"), "VENDA A CONSUMIDOR - NFC-E");
    // a stand-alone card machine: not integrated, nothing else of the card
    EXPECT_TRUE(d.xml.contains("<card><tpIntegra>2</tpIntegra></card>"));
}

TEST(DocumentoNFCe, ConversaoQueFalhaDeixaTudoNaOperacaoAntiga)
{
    LojaNFCe l;
    l.exec("update pdv set pdvseqnf=41, pdvserienf=3");
    const int c = l.venda(900, 0, "NAO OBTIDO", 7);
    l.item(c, 1, "1");
    l.pag(c, "DINHEIRO", "4.67");
    l.exec("insert into parc (parccod, parclojacod, parcpdvcod, parcopnfcod, parccupcod, parcpagcod, parcvalor) "
           "select nextval('parc_parccod_seq'), 1, 1, 900, :0, pagcod, 4.67 from pag where pagcupcod=:1",
           {c, c});
    // the last of the four statements fails
    l.exec("create function pg_temp_falha() returns trigger language plpgsql as "
           "$$ begin raise exception 'parcela bloqueada'; end $$");
    l.exec("create trigger t_falha before update on parc for each row execute procedure pg_temp_falha()");
    EXPECT_THROW(l.form.MeuCarregarNFCe(c, false), DbError);
    const Variante cup = l.valor("select cupnum, cupserie, cupopnfcod, cupsefazxmlnaoautorizado from cupom "
                                 "where cupcod=:0",
                                 c);
    EXPECT_EQ(cup[0].toInt(), 7);
    EXPECT_EQ(cup[1].toInt(), 1);
    EXPECT_EQ(cup[2].toInt(), 900);
    EXPECT_TRUE(cup[3].toString().isEmpty());
    EXPECT_EQ(l.valor("select pdvseqnf from pdv").toInt(), 41);
    EXPECT_EQ(l.valor("select count(*) from item where itemcupcod=:0 and itemopnfcod=900", c).toInt(), 1);
    EXPECT_EQ(l.valor("select count(*) from pag where pagcupcod=:0 and pagopnfcod=900", c).toInt(), 1);
    EXPECT_EQ(l.valor("select count(*) from parc where parccupcod=:0 and parcopnfcod=900", c).toInt(), 1);
}

// The rules the sale rows go through on their way into the document.
TEST(DocumentoNFCe, RegrasDosCamposDaVenda)
{
    LojaNFCe l;
    const int c = l.venda();
    l.item(c, 1, "1", nullptr, false, QString("7891234"));            // 7 characters: not sent
    l.item(c, 2, "1", nullptr, false, QString("7891234000026"));      // 13 digits: sent
    l.item(c, 3, "1", nullptr, false, QString("17891234000016"));     // 14 (the column holds no more)
    l.item(c, 4, "1");
    l.exec("update item set itemtribcst='90' where itemcupcod=:0 and itemprocod=4", c);
    l.exec("update item set itemcanchorario=now() where itemcupcod=:0 and itemprocod=1", c);   // cancelled
    l.pag(c, "CARTAO CRED", "5.00", "0", "REDE", "", "005", "A1");    // unknown brand: unset
    l.pag(c, "CARTAO DEB", "5.00", "0", "REDE", "", "", "A2");        // no brand: 99
    l.pag(c, "VOUCHER", "10.00");
    l.form.MeuCarregarNFCe(c, false);
    conferirDocumento(l, c);
    const QByteArray& x = l.dm.ACBrNFe1.documento.xml;
    EXPECT_EQ(campos(x, "cEAN"), QStringList({"7891234000026", "17891234000016", "7891234000040"}));
    EXPECT_EQ(campos(x, "cProd"), QStringList({"2", "3", "4"}));   // numbered 1.. over the valid items
    EXPECT_TRUE(x.contains("<det nItem=\"3\"><prod><cProd>4</cProd>"));
    EXPECT_TRUE(x.contains("<ICMS00><orig>0</orig><CST>00</CST>"));
    EXPECT_EQ(campos(x, "tBand"), QStringList({"99"}));
    EXPECT_EQ(campos(x, "tPag"), QStringList({"03", "04", "01"}));
    EXPECT_FALSE(x.contains("<dest>"));   // "NAO OBTIDO": no recipient
    // paid 20.00 for less: positive change
    EXPECT_EQ(campo(x, "vTroco"), Valor2(Decimal(20) - *Decimal::parse(campo(x, "vNF").toStdString())));

    // a store that does not send barcodes
    l.exec("update emp set empenviarcodbarsefaz='N'");
    const int c2 = l.venda(214, 0, "NAO OBTIDO", 2);
    l.item(c2, 2, "1");
    l.pag(c2, "DINHEIRO", "10.00");
    l.form.MeuCarregarNFCe(c2, false);
    EXPECT_EQ(campos(l.dm.ACBrNFe1.documento.xml, "cEAN"), QStringList({"SEM GTIN"}));
}

// The unit price is the line's amount over its quantity worked out in
// decimal: a price in the millions keeps its cents, with no binary noise
// in the tenth decimal.
TEST(DocumentoNFCe, PrecoUnitarioSemRuidoDePontoFlutuante)
{
    LojaNFCe l;
    const int c = l.venda();
    l.item(c, 1, "47", "7131313.94");
    l.item(c, 2, "117", "9240738.55");
    l.pag(c, "DINHEIRO", "1416338165.53");
    l.form.MeuCarregarNFCe(c, false);
    const QByteArray& x = l.dm.ACBrNFe1.documento.xml;
    EXPECT_EQ(campos(x, "vProd").mid(0, 2), QStringList({"335171755.18", "1081166410.35"}));
    EXPECT_EQ(campos(x, "vUnCom"), QStringList({"7131313.94", "9240738.55"}));
    EXPECT_EQ(campos(x, "vUnTrib"), QStringList({"7131313.94", "9240738.55"}));
}

// Bad data stops the document with a message naming the field; nothing is
// stored and no secret shows.
TEST(DocumentoNFCe, DadoRuimNaoGeraDocumento)
{
    struct Caso {
        const char* nome;
        const char* sql;
        const char* campo;
    };
    const Caso casos[] = {
        {"item sem NCM", "update item set itemncm=null", "det[nItem=1]/prod/NCM"},
        {"item sem CFOP", "update item set itemtribcfopcod=null", "det[nItem=1]/prod/CFOP"},
        {"CNPJ da loja", "update emp set empcnpj='12345678000100'", "emit/CNPJ"},
        {"código da UF", "update emp set empufcod=99", "ide/cUF"},
        {"sigla da UF", "update emp set empuf='XX'", "emit/enderEmit/UF"},
        {"UF e código diferentes", "update emp set empufcod=33", "ide/cUF"},
        {"CPF do consumidor", "update cupom set cupclicnpjcpf='12345678900'", "dest/CPF"},
        // refused by the schema: change cannot be negative
        {"pagamento a menor", "update pag set pagpago=1", "pag/vTroco"},
        {"inscrição estadual", "update emp set empie='ABC'", "emit/IE"},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        LojaNFCe l;
        const int c = l.venda();
        l.item(c, 1, "1");
        l.pag(c, "DINHEIRO", "10.00");
        l.exec(caso.sql);
        try {
            l.form.MeuCarregarNFCe(c, false);
            ADD_FAILURE() << "document built";
        } catch (const ErroNFCe& e) {
            const QString t = e.texto();
            EXPECT_TRUE(t.contains(caso.campo)) << t.toStdString();
            EXPECT_FALSE(t.contains(kCscTeste));
            EXPECT_FALSE(t.contains(kSenhaTeste));
        }
        EXPECT_TRUE(l.valor("select cupsefazxmlnaoautorizado from cupom where cupcod=:0", c).toString().isEmpty());
        EXPECT_TRUE(l.valor("select cupsefazchave from cupom where cupcod=:0", c).toString().isEmpty());
    }
}

TEST(DocumentoNFCe, SemCertificadoOuCscNaoAssina)
{
    LojaNFCe l;
    const int c = l.venda();
    l.item(c, 1, "1");
    l.pag(c, "DINHEIRO", "10.00");
    l.dm.ACBrNFe1.Configuracoes.csc.clear();
    EXPECT_THROW(l.form.MeuCarregarNFCe(c, false), ErroNFCe);
    l.dm.ACBrNFe1.Configuracoes.csc = kCscTeste;
    l.dm.ACBrNFe1.certificado = Certificado();
    try {
        l.form.MeuCarregarNFCe(c, false);
        ADD_FAILURE() << "signed without a certificate";
    } catch (const ErroNFCe& e) {
        EXPECT_TRUE(e.texto().contains("Certificado")) << e.what();
    }
    EXPECT_TRUE(l.valor("select cupsefazxmlnaoautorizado from cupom where cupcod=:0", c).toString().isEmpty());
}

// A sale typed at the terminal as a non-fiscal document, sent later as an
// NFC-e: the sale screen's own rows make a valid signed document.
TEST(DocumentoNFCe, VendaFeitaNaTelaDeVenda)
{
    Terminal t;
    t.iniciar();
    t.form.tela().CBOp = false;
    t.op.expectMessage("Nota legal?", mrNo, tmConfirmacao);
    t.digitar("1");
    t.digitar("2X7891234000026");
    const int c = t.cupom();
    t.op.expectForm<TFormPagamento>("TFormPagamento", [](TFormPagamento& f) {
        f.EditRestante = "20,00";
        f.FormKeyDown(Qt::Key_F1, Qt::NoModifier);
    });
    t.tecla(Qt::Key_F5);
    t.op.verifyDone();
    ASSERT_EQ(t.valor("select cupopnfcod from cupom where cupcod=:0", c).toInt(), 900);

    ComponenteNFCe& nfe = t.dm.ACBrNFe1;
    nfe.Configuracoes.csc = kCscTeste;
    nfe.Configuracoes.idCSC = "1";
    nfe.Configuracoes.pastaSchemas = NFCE_FONTES "/schemas";
    nfe.Configuracoes.arquivoQrCode = NFCE_FONTES "/qrcode-urls.json";
    nfe.certificado = CertificateStore(t.dir.filePath("certificados")).porNumeroSerie("ABC");
    t.form.MeuCarregarNFCe(c, false);
    const QByteArray& x = nfe.documento.xml;
    EXPECT_EQ(ValidarSchema(x, kSchema), "");
    EXPECT_EQ(VerificarAssinaturaXml(x, "infNFe"), "");
    EXPECT_EQ(t.valor("select cupopnfcod from cupom where cupcod=:0", c).toInt(), 214);
    EXPECT_EQ(campos(x, "cEAN"), QStringList({"7891234000019", "7891234000026"}));
    EXPECT_EQ(campo(x, "vNF"), t.valor("select trunc(cuptotal,2) from cupom where cupcod=:0", c).toDecimal().toString(2).c_str());
    EXPECT_EQ(campo(x, "vTroco"), Valor2(Decimal(20) - *Decimal::parse(campo(x, "vNF").toStdString())));
}
