// Random sales typed at the sale screen and checked to the cent, on a fixed
// sample: 40 NFC-e sales and 15 SAT sales from one seed. bench_totais runs
// thousands from any seed; VELMORA_TOTAIS_SEMENTE=nfce:<n> (or sat:<n>)
// replays one sale here, with its keys.
#include <gtest/gtest.h>

#include <QLoggingCategory>
#include <iostream>

#include "CampanhaTotais.h"
#include "DecimalTeste.h"
#include "Documento.h"
#include "Plano.h"
#include "db/Query.h"

namespace {
constexpr uint64_t kSementeAmostra = 20250314;
constexpr int kVendasNFCe = 40;
constexpr int kVendasSAT = 15;
}  // namespace

// ---------------------------------------------------------------- the rules themselves

TEST(TotaisRegras, ArredondamentoDaLinhaEDosDescontos)
{
    struct Caso {
        const char* qt;
        const char* preco;
        const char* valor;
    };
    const Caso linhas[] = {
        {"1", "2.125", "2.12"},     {"1", "39.905", "39.90"},      {"3", "2.125", "6.38"},   {"1", "3.3333", "3.33"},
        {"0.755", "12.99", "9.81"}, {"2", "0.0125", "0.02"},       {"1.5", "1.005", "1.51"}, {"0.4", "0.0125", "0"},
        {"3", "0.335", "1"},        {"0.333", "149.995", "49.95"},
    };
    for (const Caso& k : linhas) EXPECT_EQ(ValorLinha(D(k.qt), D(k.preco)), D(k.valor)) << k.qt << " x " << k.preco;
    EXPECT_EQ(DescontoPercentual(D("9.99"), D("15")), D("1.50"));  // 1,4985
    EXPECT_EQ(DescontoPercentual(D("0.50"), D("5")), D("0.02"));   // 0,025: to the even cent
    EXPECT_EQ(DescontoPercentual(D("0.70"), D("5")), D("0.04"));   // 0,035
    EXPECT_EQ(PrecoFaixaPercentual(D("4.67"), D("10")), D("4.203"));
    EXPECT_EQ(PrecoFaixaPercentual(D("3.3333"), D("7.5")), D("3.0833"));  // 0,2499975 -> 0,25
}

TEST(TotaisRegras, EtiquetaECodigoDeBarras)
{
    EXPECT_EQ(DigitoGtin("789123400001"), 9);  // product 1: 7891234000019
    EXPECT_EQ(EtiquetaBalanca(2001, D("12.50")), "2200100012509");
    EXPECT_EQ(EtiquetaBalanca(2001, D("100.00")), "2200100100008");
    EXPECT_EQ(TextoDigitado(D("0.755")), "0,755");
    EXPECT_EQ(TextoDigitado(D("3")), "3");
    EXPECT_EQ(TextoValor(D("1234.5")), "1234,50");
}

TEST(TotaisRegras, DocumentoLidoEmValoresExatos)
{
    const auto a = Exato::ler("3.3333333333"), b = Exato::ler("3.0000"), c = Exato::ler("10.00");
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ((*a * *b).texto(), "9.99999999990000");
    EXPECT_TRUE((*c - *a * *b).abs() <= (Exato{1, 2}));
    EXPECT_FALSE((*c - *a * *b).abs() <= (Exato{1, 12}));
    EXPECT_FALSE(Exato::ler("1,5"));
    EXPECT_FALSE(Exato::ler(""));

    const QByteArray xml =
        "<nfeProc><NFe><infNFe>"
        "<det nItem=\"1\"><prod><qCom>2.0000</qCom><vUnCom>1.125</vUnCom><vProd>2.25</vProd><vDesc>0.00</vDesc></prod>"
        "<imposto><ICMS><ICMS00><vBC>2.25</vBC><vICMS>0.41</vICMS></ICMS00></ICMS>"
        "<PIS><PISAliq><vBC>2.25</vBC><vPIS>0.01</vPIS></PISAliq></PIS>"
        "<COFINS><COFINSAliq><vBC>2.25</vBC><vCOFINS>0.06</vCOFINS></COFINSAliq></COFINS></imposto></det>"
        "<det nItem=\"2\"><prod><qCom>1.0000</qCom><vUnCom>3</vUnCom><vProd>3.00</vProd></prod><imposto/></det>"
        "<total><ICMSTot><vBC>2.25</vBC><vProd>5.25</vProd><vNF>5.25</vNF></ICMSTot></total>"
        "<pag><detPag><tPag>01</tPag><vPag>10.00</vPag></detPag><vTroco>4.75</vTroco></pag>"
        "</infNFe></NFe></nfeProc>";
    const DocumentoLido d = LerDocumento(xml);
    ASSERT_TRUE(d.erro.isEmpty()) << d.erro.toStdString();
    EXPECT_EQ(d.raiz, "nfeProc");
    ASSERT_EQ(d.itens.size(), 2u);
    EXPECT_EQ(d.itens[0].nItem, 1);
    EXPECT_EQ(d.itens[0].vUnCom, "1.125");
    ASSERT_TRUE(d.itens[0].vDesc.has_value());
    EXPECT_EQ(*d.itens[0].vDesc, "0.00");
    EXPECT_EQ(d.itens[0].vBC, "2.25");
    EXPECT_EQ(d.itens[0].vPIS, "0.01");
    EXPECT_EQ(d.itens[0].vCOFINS, "0.06");
    EXPECT_FALSE(d.itens[1].vDesc.has_value());
    EXPECT_EQ(d.total.at("vNF"), "5.25");
    EXPECT_EQ(d.pagamentos, std::vector<QString>{"10.00"});
    EXPECT_EQ(d.vTroco, "4.75");
}

TEST(TotaisRegras, PlanoVemDaSemente)
{
    Catalogo c;
    for (int i = 1; i <= 30; ++i) {
        ItemCatalogo p;
        p.procod = i;
        p.preco = Decimal::deUnidades(100 + i * 37, 2);
        const QString doze = "7891234" + QString::number(i).rightJustified(5, '0');
        p.codbar = doze + QString::number(DigitoGtin(doze));
        if (i == 10) p.faixas.push_back({6, 11, D("4.20"), Decimal()});
        if (i == 20) {
            p.pesado = true;
            p.codbar.clear();
        }
        if (i == 21) p.etiqueta = true;
        c.produtos.push_back(p);
    }
    auto textos = [&c](uint64_t s) {
        const VendaPlano v = PlanejarVenda(s, c);
        QStringList t;
        for (const LinhaPlano& l : v.linhas) t << l.texto;
        t << v.cpf << v.descontoTotalTexto;
        for (const PagamentoPlano& p : v.pagamentos) t << QString::number(p.tecla) + "/" + QString::number(p.permil);
        return t;
    };
    EXPECT_EQ(textos(42), textos(42));
    EXPECT_NE(textos(42), textos(43));
    for (int n = 0; n < 300; ++n) {
        const VendaPlano v = PlanejarVenda(SementeDaVenda(7, n), c);
        const Esperado e = Calcular(v, c);
        ASSERT_GE(v.linhas.size(), 1u);
        ASSERT_LE(v.linhas.size(), 27u);  // 25, a refused line and one to have something to pay
        EXPECT_GT(e.bruto, Decimal()) << n;
        EXPECT_EQ(e.total, e.bruto - e.desconto);
        EXPECT_FALSE(v.pagamentos.empty());
    }
}

// ---------------------------------------------------------------- the checks catch what they must

// A closed sale that breaks no rule, spoiled afterwards in its rows or its
// document: the rule that guards each one names it.
TEST(Totais, ConferenciaAcusaOQueFoiAdulterado)
{
    CampanhaTotais c;
    std::optional<SementeVenda> limpa;
    for (int i = 0; i < 60 && !limpa; ++i) {
        const SementeVenda s{Fiscal::NFCe, SementeDaVenda(kSementeAmostra, i)};
        if (c.vender(s).falhas.isEmpty()) limpa = s;
    }
    ASSERT_TRUE(limpa) << "nenhuma venda sem falhas para adulterar";

    struct Caso {
        const char* sql;
        const char* regra;
    };
    const Caso casos[] = {
        {"update pag set pagpago = pagpago + 1 where pagcupcod = :0", "pago-troco=cuptotal"},
        {"update cupom set cupsefazxml = replace(cupsefazxml, '<vNF>', '<vNF>1') where cupcod = :0", "vNF=cuptotal"},
        {"update cupom set cupsefazxml = replace(cupsefazxml, '<vNF>', '<vNF>1') where cupcod = :0", "tot.vNF"},
        {"update item set itemqt = itemqt + 1 where itemcupcod = :0 and itemseq = 1", "linhas"},
        {"update item set itemvltotal = itemvltotal + 0.01 where itemcupcod = :0 and itemseq = 1", "itens=cuptotal"},
        {"update cupom set cuptroco = -cuptroco - 0.01 where cupcod = :0", "troco>=0"},
        {"update cupom set cupdesc = coalesce(cupdesc, 0) + 0.01 where cupcod = :0", "desconto.total"},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.regra);
        c.antesDeConferir = [&k](Connection& sql, int cupom) { ExecutaQuery(sql, k.sql, cupom); };
        const ResultadoVenda r = c.vender(*limpa);
        EXPECT_TRUE(r.regras().contains(k.regra)) << r.relatorio().toStdString();
    }
    c.antesDeConferir = nullptr;
    EXPECT_TRUE(c.vender(*limpa).falhas.isEmpty());
    EXPECT_EQ(c.terminais(), 1);
}

// ---------------------------------------------------------------- the sample

TEST(Totais, AmostraDeVendasConfereAoCentavo)
{
    std::vector<SementeVenda> sementes;
    if (const auto uma = SementeDoAmbiente()) {
        sementes.push_back(*uma);
    } else {
        for (int i = 0; i < kVendasNFCe; ++i) sementes.push_back({Fiscal::NFCe, SementeDaVenda(kSementeAmostra, i)});
        for (int i = 0; i < kVendasSAT; ++i)
            sementes.push_back({Fiscal::SAT, SementeDaVenda(kSementeAmostra, kVendasNFCe + i)});
    }
    // each sale logs its steps; the broken ones are reported below
    if (!qEnvironmentVariableIsSet("QT_LOGGING_RULES")) QLoggingCategory::setFilterRules("*.info=false\n*.debug=false");
    CampanhaTotais c;
    ResumoTotais resumo;
    for (const SementeVenda& s : sementes) {
        const ResultadoVenda r = c.vender(s);
        resumo.somar(r);
        if (!r.falhas.isEmpty()) std::cerr << r.relatorio().toStdString();
        if (sementes.size() == 1) {
            std::cerr << "prompts:\n";
            for (const QString& p : r.prompts) std::cerr << "  " << p.toStdString() << "\n";
            std::cerr << "fita:\n";
            for (const QString& p : r.fita) std::cerr << "  " << p.toStdString() << "\n";
            std::cerr << "impresso:\n";
            for (const QString& p : r.impresso) std::cerr << "  " << p.toStdString() << "\n";
        }
    }
    std::cerr << resumo.texto().toStdString();
    EXPECT_EQ(resumo.falhas, 0) << resumo.texto().toStdString();
}
