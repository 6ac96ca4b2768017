// One sale, one total: what the screen charged, the receipt row, the
// payments and the authorised NFC-e agree to the cent, sales rung up by keys
// at a terminal whose authority checks the document's sums.
#include <gtest/gtest.h>

#include <QXmlStreamReader>

#include "SimSAT.h"
#include "TerminalNFCe.h"
#include "fiscal/sat/DadosCFe.h"
#include "sale/Descontos.h"
#include "util/Texto.h"

namespace {

// The amounts of a document, as its text gives them.
struct Documento {
    struct Item {
        Decimal qCom, vProd, vDesc;
        bool temDesconto = false;
        QString vUnCom;
    };
    std::vector<Item> itens;
    Decimal vProd, vDesc, vOutro, vNF, vPag, vTroco;
};

Decimal dec(const QString& s) { return Decimal::parse(s.toStdString()).value_or(Decimal(-999999)); }

Documento ler(const QString& xml)
{
    Documento d;
    QXmlStreamReader r(xml);
    QStringList pilha;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isEndElement()) {
            pilha.removeLast();
            continue;
        }
        if (!r.isStartElement()) continue;
        const QString nome = r.name().toString(), pai = pilha.isEmpty() ? QString() : pilha.last();
        pilha << nome;
        if (nome == "det") d.itens.emplace_back();
        if (pai == "prod") {
            Documento::Item& it = d.itens.back();
            if (nome == "qCom") it.qCom = dec(r.readElementText());
            else if (nome == "vUnCom") it.vUnCom = r.readElementText();
            else if (nome == "vProd") it.vProd = dec(r.readElementText());
            else if (nome == "vDesc") it.temDesconto = true, it.vDesc = dec(r.readElementText());
            else continue;
            pilha.removeLast();
        } else if (pai == "ICMSTot") {
            if (nome == "vProd") d.vProd = dec(r.readElementText());
            else if (nome == "vDesc") d.vDesc = dec(r.readElementText());
            else if (nome == "vOutro") d.vOutro = dec(r.readElementText());
            else if (nome == "vNF") d.vNF = dec(r.readElementText());
            else continue;
            pilha.removeLast();
        } else if ((pai == "detPag" && nome == "vPag") || (pai == "pag" && nome == "vTroco")) {
            (nome == "vPag" ? d.vPag : d.vTroco) += dec(r.readElementText());
            pilha.removeLast();
        }
    }
    return d;
}

// qCom x vUnCom, exactly, against vProd: the authority allows a cent.
bool produtoConfere(const Documento::Item& it)
{
    const QString u = it.vUnCom;
    const int ponto = u.indexOf('.');
    const int casas = ponto < 0 ? 0 : int(u.size()) - ponto - 1;
    const __int128 unit = QString(u).remove('.').toLongLong();
    __int128 escala = 1;
    for (int i = 0; i < casas; ++i) escala *= 10;
    // qCom.raw has four decimals: the product has casas + 4
    const __int128 produto = __int128(it.qCom.raw()) * unit;
    const __int128 vProd = __int128(it.vProd.raw()) * escala;   // vProd.raw has four decimals too
    const __int128 dif = produto > vProd ? produto - vProd : vProd - produto;
    return dif <= __int128(100) * escala;   // 0.01 at four decimals is 100
}

struct Venda : TerminalNFCe {
    Venda()
    {
        sql.exec("update pdv set pdvambientedesc = 'T', pdvusadesc = 'S'");
        ctx.AmbienteDesc = "T";
        ctx.UsaDesc = "S";
    }
    void preco(int procod, const char* valor)
    {
        ExecutaQuery(sql, "update pro set provl = :0, prodesc = 100 where procod = :1", {D(valor), procod});
    }
    Decimal cuptotal(int cup) { return valor("select cuptotal from cupom where cupcod=:0", cup).toDecimal(); }

    // F5 and one payment of `pago` in cash; `antes` plays the screen first
    // (a total discount). Returns what the screen charged.
    QString pagar(const QString& pago, const std::function<void(TFormPagamento&)>& antes = {})
    {
        QString cobrado;
        op.expectForm<TFormPagamento>("TFormPagamento", [&](TFormPagamento& f) {
            if (antes) antes(f);
            cobrado = f.EditRestante;
            f.EditRestante = pago.isEmpty() ? f.EditRestante : pago;
            f.FormKeyDown(Qt::Key_F1, Qt::NoModifier);
            EXPECT_TRUE(f.fechado());
        });
        tecla(Qt::Key_F5);
        op.verifyDone();
        return cobrado;
    }

    // The sale's document is authorised and its sums hold; its total is the
    // receipt's and what was paid less the change.
    Documento conferir(int cup)
    {
        const Linha l = linha(cup);
        EXPECT_EQ(l.situacao, "AUTORIZADO") << l.mens.toStdString();
        const Documento d = ler(l.xml.isEmpty() ? l.naoAutorizado : l.xml);
        Decimal vProd, vDesc;
        for (size_t i = 0; i < d.itens.size(); ++i) {
            const Documento::Item& it = d.itens[i];
            SCOPED_TRACE(i + 1);
            EXPECT_TRUE(produtoConfere(it)) << it.qCom.toString() << " x " << it.vUnCom.toStdString() << " vs "
                                            << it.vProd.toString(2);
            if (it.temDesconto) {
                EXPECT_GT(it.vDesc, Decimal());
                EXPECT_LE(it.vDesc, it.vProd);
            }
            vProd += it.vProd;
            vDesc += it.vDesc;
        }
        EXPECT_EQ(vProd, d.vProd);
        EXPECT_EQ(vDesc, d.vDesc);
        EXPECT_EQ(d.vNF, d.vProd - d.vDesc + d.vOutro);
        const Variante c = valor("select cuptotal, cuppago, cuptroco, (select sum(pagvalor) from pag where "
                                 "pagcupcod=cupcod and pagcanchorario is null), (select sum(itemvltotal) from item "
                                 "where itemcupcod=cupcod and itemcanchorario is null) from cupom where cupcod=:0",
                                 cup);
        EXPECT_EQ(d.vNF, c[0].toDecimal());
        EXPECT_EQ(d.vPag, c[1].toDecimal());
        EXPECT_EQ(d.vTroco, c[2].toDecimal());
        EXPECT_EQ(d.vPag - d.vTroco, d.vNF);
        EXPECT_GE(d.vTroco, Decimal());
        EXPECT_EQ(c[3].toDecimal(), c[0].toDecimal());
        EXPECT_EQ(c[4].toDecimal(), c[0].toDecimal());
        return d;
    }
};

}  // namespace

// A line at half a cent goes to the even cent on the tape, in the receipt
// row and in the document (2,125 -> 2,12; 39,905 -> 39,90): the document's
// total was a cent above what was paid, with a negative change.
TEST(UmTotal, LinhaNaMetadeDoCentavoArredondaParaOParEmTodaParte)
{
    Venda t;
    t.preco(31, "2.125");
    t.preco(32, "39.905");
    t.preco(33, "2.135");
    t.preco(34, "2.99");
    t.op.expectMessage("Nota legal?", mrNo, tmConfirmacao);
    t.digitar("31");
    t.digitar("32");
    t.digitar("33");
    t.digitar("1,5X34");   // 4,485
    const int cup = t.cupom();
    const QStringList fita = t.fita();
    for (const char* v : {"2,12g", "39,90g", "2,14g", "4,48g"})
        EXPECT_EQ(fita.filter(QRegularExpression(" " + QRegularExpression::escape(v) + "$")).size(), 1)
            << v << "\n" << fita.join('\n').toStdString();
    EXPECT_EQ(t.form.tela().EditTotal, "48,64");
    EXPECT_EQ(t.pagar(""), "48,64");
    EXPECT_EQ(t.cuptotal(cup), D("48.64"));
    const Documento d = t.conferir(cup);
    EXPECT_EQ(d.vNF, D("48.64"));
    EXPECT_EQ(d.vTroco, Decimal());
    EXPECT_TRUE(t.textoImpresso().contains("48,64")) << t.textoImpresso().toStdString();
}

// A total discount spread over the items leaves a small line with no share:
// its document line carries no discount at all (a "0.00" is refused by the
// schema and the sale stayed unsent).
TEST(UmTotal, DescontoNoTotalNaoDeixaDescontoZeroNumItem)
{
    Venda t;
    t.preco(31, "1.111");
    t.preco(32, "100.00");
    t.op.expectMessage("Nota legal?", mrNo, tmConfirmacao);
    t.digitar("3X31");   // 3,333 -> 3,33
    t.digitar("32");
    const int cup = t.cupom();
    EXPECT_EQ(t.pagar("110,00",
                      [&](TFormPagamento& f) {
                          t.op.expectForm<TFormDescTotal>("TFormDescTotal", [](TFormDescTotal& d) {
                              d.EditDesconto = "0,01";
                              d.FormKeyDown(Qt::Key_F5);
                          });
                          t.op.expectMessage("Tem certeza que deseja aplicar desconto?", mrYes, tmConfirmacao);
                          f.FormKeyDown(Qt::Key_F7, Qt::ControlModifier);
                      }),
              "103,32");
    const Documento d = t.conferir(cup);
    ASSERT_EQ(d.itens.size(), 2u);
    // the cent went to the larger line
    EXPECT_EQ(d.itens[0].temDesconto + d.itens[1].temDesconto, 1);
    EXPECT_EQ(d.vDesc, D("0.01"));
    EXPECT_EQ(d.vNF, D("103.32"));
    EXPECT_EQ(d.vTroco, D("6.68"));
}

// Item discounts by value and by percentage take whole cents off their
// lines, and the tape, the total and the document say the same.
TEST(UmTotal, DescontoNoItemTiraCentavosInteiros)
{
    Venda t;
    t.preco(31, "9.99");
    t.preco(32, "3.333");
    t.op.expectMessage("Nota legal?", mrNo, tmConfirmacao);
    t.digitar("31");
    t.digitar("3X32");   // 9,999 -> 10,00
    const int cup = t.cupom();
    // 7 % of 9,99 = 0,6993 -> 0,70
    t.op.expectForm<TFormDescItem>("TFormDescItem", [](TFormDescItem& f) {
        f.EditItem = "1";
        f.FormKeyDown(Qt::Key_Return);
        f.EditDesconto = "7";
        f.FormKeyDown(Qt::Key_F6);
        EXPECT_TRUE(f.fechado());
    });
    t.op.expectMessage("Tem certeza que deseja aplicar desconto?", mrYes, tmConfirmacao);
    t.tecla(Qt::Key_F7, Qt::ControlModifier);
    t.op.verifyDone();
    EXPECT_EQ(t.fita().last(), "Desconto no item: 001" + LPad("-0,70", 28));
    // half a cent comes to no cent at all: refused, nothing changes
    t.op.expectForm<TFormDescItem>("TFormDescItem", [](TFormDescItem& f) {
        f.EditItem = "2";
        f.FormKeyDown(Qt::Key_Return);
        f.EditDesconto = "0,005";
        f.FormKeyDown(Qt::Key_F5);
        EXPECT_FALSE(f.fechado());
        f.FormKeyDown(Qt::Key_Escape);
    });
    t.op.expectMessage("Informe o Desconto.", mrOk, tmInformacao);
    t.op.expectMessage("Tem certeza que deseja desistir da operação?", mrYes, tmConfirmacao);
    t.tecla(Qt::Key_F7, Qt::ControlModifier);
    t.op.verifyDone();
    EXPECT_EQ(t.form.tela().EditTotal, "19,29");
    EXPECT_EQ(t.valor("select itemvltotal from item where itemcupcod=:0 and itemseq=1", cup).toDecimal(), D("9.29"));
    EXPECT_EQ(t.pagar("20,00"), "19,29");
    const Documento d = t.conferir(cup);
    EXPECT_EQ(d.vDesc, D("0.70"));
    EXPECT_EQ(d.vTroco, D("0.71"));
}

// Quantity bands beside an ordinary line and a cancelled band line: the
// discounts written per line add up to the document's, and its total is what
// the payment screen charged.
TEST(UmTotal, FaixasComItemCanceladoFechamNoCentavo)
{
    Venda t;
    t.preco(30, "1.135");
    t.preco(31, "7.77");
    t.sql.exec("insert into descqtde (dqcod, dqsta, dqdtini, dqdtfim, dqprocod, dquvecod) "
               "values (900, 'A', current_date - 1, current_date + 1, 30, 1)");
    t.sql.exec("insert into descqtdei (dqidqcod, dqiqtde, dqiqtate, dqiperc, dqivl) values (900, 6, 99, 0, 0.9999)");
    t.op.expectMessage("Nota legal?", mrNo, tmConfirmacao);
    t.digitar("3X30");     // 3,405 -> 3,40
    t.digitar("3X30");
    t.digitar("2,5X31");   // 19,425 -> 19,42
    t.digitar("3X30");
    t.fiscal();
    t.op.expectInput("CANCELAR_ITEM", {InputAttempt::type("4")});
    t.tecla(Qt::Key_F4);
    t.op.verifyDone();
    const int cup = t.cupom();
    // 6 units reach the band: 3 x 0,9999 = 2,9997 -> 3,00 twice, and 19,42
    EXPECT_EQ(t.pagar("50,00"), "25,42");
    const Documento d = t.conferir(cup);
    EXPECT_EQ(d.vNF, D("25.42"));
    EXPECT_EQ(d.vProd, D("3.40") + D("3.40") + D("19.42"));
    EXPECT_EQ(d.vDesc, D("0.80"));
    EXPECT_EQ(d.vTroco, D("24.58"));
}

// A quantity of zero (or below) is refused at entry, whatever the code: a
// paid sale with such a line could never have its document.
TEST(UmTotal, QuantidadeZeroRecusadaNaEntrada)
{
    Venda t;
    for (const char* linha : {"0X7891234000026", "0X32", "0,00001X32", "-1X32", "-2X7891234000026"}) {
        SCOPED_TRACE(linha);
        t.digitar(linha);
        EXPECT_EQ(t.form.tela().MemoPainel, "QUANTIDADE INVÁLIDA");
        EXPECT_EQ(t.form.estadoGravado(), "LIVRE");
    }
    EXPECT_EQ(t.valor("select count(*) from item").toInt(), 0);
    EXPECT_EQ(t.valor("select count(*) from cupom").toInt(), 0);
    t.op.verifyDone();
}

// The SAT works each item's value out itself from the quantity and a unit
// price of at most three decimals: the coupon it issues must still come to
// the receipt's total, with the change the receipt gave.
TEST(UmTotal, CupomDoSATTemOTotalDoCupom)
{
    SimSAT sim;
    Terminal t;
    t.sql.exec(SimSAT::sqlTerminal());
    t.sql.exec("update pdv set pdvambientedesc = 'T', pdvusadesc = 'S'");
    for (const auto& [procod, preco] : std::vector<std::pair<int, const char*>>{
             {31, "2.125"}, {32, "3.3333"}, {33, "2.99"}, {34, "0.0125"}, {35, "149.9"}})
        ExecutaQuery(t.sql, "update pro set provl = :0, prodesc = 100 where procod = :1", {D(preco), procod});
    t.iniciar();
    t.op.verifyDone();
    t.op.expectMessage("Nota legal?", mrNo, tmConfirmacao);
    t.digitar("31");        // 2,125 -> 2,12
    t.digitar("3X32");      // 9,9999 -> 10,00
    t.digitar("1,5X33");    // 4,485 -> 4,48
    t.digitar("25X34");     // 0,3125 -> 0,31
    t.digitar("0,333X35");  // 49,9167 -> 49,92
    const int cup = t.cupom();
    t.op.expectForm<TFormPagamento>("TFormPagamento", [&](TFormPagamento& f) {
        EXPECT_EQ(f.EditRestante, "66,83");
        t.op.expectForm<TFormDescTotal>("TFormDescTotal", [](TFormDescTotal& d) {
            d.EditDesconto = "0,05";
            d.FormKeyDown(Qt::Key_F5);
        });
        t.op.expectMessage("Tem certeza que deseja aplicar desconto?", mrYes, tmConfirmacao);
        f.FormKeyDown(Qt::Key_F7, Qt::ControlModifier);
        EXPECT_EQ(f.EditRestante, "66,78");
        f.EditRestante = "70,00";
        f.FormKeyDown(Qt::Key_F1, Qt::NoModifier);
    });
    t.tecla(Qt::Key_F5);
    t.op.verifyDone();
    const Variante r = t.valor("select cupsefazsituacao, cupsefazxml, cuptotal, cuptroco from cupom where cupcod=:0",
                               cup);
    ASSERT_EQ(r[0].toString(), "AUTORIZADO");
    DadosCFe cfe;
    cfe.SetXMLString(r[1].toString().toUtf8());
    EXPECT_EQ(cfe.vCFe, D("66.78"));
    EXPECT_EQ(cfe.vCFe, r[2].toDecimal());
    EXPECT_EQ(cfe.vTroco, r[3].toDecimal());
    EXPECT_EQ(cfe.vTroco, D("3.22"));
    Decimal itens;
    for (const ItemCFe& it : cfe.det) {
        EXPECT_GE(it.vDesc, Decimal());
        EXPECT_EQ(it.vItem, it.vProd - it.vDesc + it.vOutro);
        itens += it.vItem;
    }
    EXPECT_EQ(itens - cfe.vDescSubtot + cfe.vAcresSubtot, cfe.vCFe);
    const QString impresso = t.impresso().join('\n');
    EXPECT_TRUE(QRegularExpression("TOTAL R\\$ +66,78").match(impresso).hasMatch()) << impresso.toStdString();
}
