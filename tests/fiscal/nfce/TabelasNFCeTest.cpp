// The NFC-e code tables, the access key and the QR code, case by case.
#include <gtest/gtest.h>

#include <QSet>
#include <QTimeZone>

#include "fiscal/nfce/ComponenteNFCe.h"
#include "fiscal/nfce/MontarNFCe.h"
#include "fiscal/nfce/QrCodeNFCe.h"
#include "fiscal/nfce/TabelasNFCe.h"

TEST(TabelasNFCe, SituacaoIcms)
{
    const std::pair<int, const char*> cst[] = {{0, "00"},  {10, "10"}, {20, "20"}, {30, "30"}, {40, "40"},
                                               {41, "41"}, {45, "45"}, {50, "50"}, {51, "51"}, {60, "60"},
                                               {70, "00"}, {90, "00"}, {1, "00"},  {-5, "00"}};
    for (auto [v, esperado] : cst) EXPECT_EQ(CstIcms(v), esperado) << v;
    const std::pair<int, const char*> csosn[] = {{0, ""},     {101, "101"}, {102, "102"}, {103, "103"}, {201, "201"},
                                                 {202, "202"}, {203, "203"}, {300, "300"}, {400, "400"}, {500, "500"},
                                                 {900, "900"}, {104, ""},    {60, ""}};
    for (auto [v, esperado] : csosn) EXPECT_EQ(CsosnIcms(v), esperado) << v;
}

TEST(TabelasNFCe, SituacaoPisCofins)
{
    const std::pair<int, const char*> casos[] = {{1, "01"},  {2, "02"},  {3, "03"},  {6, "06"},  {9, "09"},
                                                 {10, "01"}, {48, "01"}, {49, "49"}, {56, "56"}, {57, "01"},
                                                 {60, "60"}, {67, "67"}, {68, "01"}, {70, "70"}, {75, "75"},
                                                 {76, "01"}, {98, "98"}, {99, "99"}, {0, "01"},  {100, "01"}};
    for (auto [v, esperado] : casos) EXPECT_EQ(CstPisCofins(v), esperado) << v;
}

TEST(TabelasNFCe, TipoDePagamentoEBandeira)
{
    const std::pair<const char*, const char*> pag[] = {
        {"DINHEIRO", "01"},   {"CHEQUE", "02"}, {"CARTAO CRED", "03"}, {"CARTAO DEB", "04"},
        {"POS CRED", "03"},   {"POS DEB", "04"}, {"TICKET", "10"},      {"POS TICKET", "10"},
        {"CONVENIO", "99"},   {"VOUCHER", "01"}, {"PIX", "01"},         {"VALE", "01"},
        {"dinheiro", "01"},   {"", "01"}};
    for (auto [f, esperado] : pag) EXPECT_EQ(TipoPagamento(f), esperado) << f;
    EXPECT_TRUE(PagamentoComCartao("03"));
    EXPECT_TRUE(PagamentoComCartao("04"));
    EXPECT_FALSE(PagamentoComCartao("10"));

    const std::pair<const char*, const char*> band[] = {{"001", "01"}, {"002", "02"}, {"003", "03"},
                                                        {"004", "04"}, {"099", "99"}, {"", "99"},
                                                        {"   ", "99"}, {"005", nullptr}, {"1", nullptr}};
    for (auto [rede, esperado] : band) {
        const auto b = BandeiraCartao(rede);
        if (esperado) EXPECT_EQ(b.value_or("nenhuma"), esperado) << rede;
        else EXPECT_FALSE(b.has_value()) << rede;
    }
}

TEST(TabelasNFCe, CodigoDeBarrasComoGtin)
{
    const std::pair<const char*, const char*> casos[] = {
        {"", "SEM GTIN"},
        {"7891234000019", "7891234000019"},
        {"17891234000016", "17891234000016"},
        {"78912340", "78912340"},
        {"789123400001", "789123400001"},
        {"7891234", "SEM GTIN"},        // no GTIN length
        {"78912340000A9", "SEM GTIN"},  // not digits
        {" 7891234000019 ", "7891234000019"},
    };
    for (auto [c, esperado] : casos) EXPECT_EQ(CodigoGtin(c), esperado) << c;
}

TEST(TabelasNFCe, DigitoDaChave)
{
    // MOC 7.0 2.2.6.2 (weighted sum 644) and a published CF-e key; then keys
    // whose remainder is 0 or 1, which give 0
    const std::pair<const char*, int> casos[] = {
        {"5206043300991100250655012000000780026730161", 5},
        {"3511120276757900014859858380105015186583399", 2},
        {"3525031234567800019565001000000001100000001", 0},
        {"3525031234567800019565001000000002100000000", 0},
    };
    for (auto [c, dv] : casos) EXPECT_EQ(DigitoChave(c), dv) << c;
    EXPECT_TRUE(ChaveValida("52060433009911002506550120000007800267301615"));
    EXPECT_FALSE(ChaveValida("52060433009911002506550120000007800267301614"));
    EXPECT_FALSE(ChaveValida("5206043300991100250655012000000780026730161"));
}

TEST(TabelasNFCe, ChaveDeAcessoNaOrdemDoLeiaute)
{
    PartesChave p;
    p.cUF = 35;
    p.emissao = QDate(2025, 3, 14);
    p.CNPJ = "12345678000195";
    p.serie = 1;
    p.nNF = 123;
    p.tpEmis = 9;
    p.cNF = 42;
    const QString k = ChaveAcesso(p);
    EXPECT_EQ(k.left(43), "3525031234567800019565001000000123900000042");
    EXPECT_TRUE(ChaveValida(k));
    EXPECT_EQ(SiglaUF(35), "SP");
    EXPECT_EQ(CodigoUF("sp"), 35);
    EXPECT_EQ(CodigoUF("XX"), 0);
    EXPECT_EQ(SiglaUF(99), "");
}

// The key's numeric code the authority accepts (refusal 897 otherwise).
TEST(TabelasNFCe, CodigoNumericoDaChave)
{
    const struct {
        int cNF, nNF;
        bool valido;
    } casos[] = {
        {0, 1, false},        {11111111, 1, false}, {55555555, 1, false}, {99999999, 1, false},
        {12345678, 1, false}, {23456789, 1, false}, {34567890, 1, false}, {45678901, 1, false},
        {56789012, 1, false}, {67890123, 1, false}, {78901234, 1, false}, {89012345, 1, false},
        {90123456, 1, false}, {1234567, 1, false},   // 01234567
        {1, 1, false},        {4, 4, false},        {31447746, 31447746, false},
        {-1, 1, false},       {100000000, 1, false},
        // near misses are fine: falling sequences, one digit off, the sale code of another number
        {87654321, 1, true},  {11111112, 1, true},  {12345679, 1, true},  {1, 2, true},
        {73914682, 73914683, true}, {1, 100000001, true},
    };
    for (const auto& c : casos)
        EXPECT_EQ(CodigoNumericoValido(c.cNF, c.nNF), c.valido) << c.cNF << " nNF " << c.nNF;
}

TEST(TabelasNFCe, CodigoNumericoSorteadoForaDosRecusados)
{
    // candidates the authority would refuse are passed over
    const std::vector<int> candidatos{11111111, 12345678, 1234567, 57, 0, 73914682, 12};
    size_t i = 0;
    EXPECT_EQ(SortearCodigoNumerico(57, [&] { return candidatos.at(i++); }), 73914682);
    EXPECT_EQ(i, 6u);

    // the system's generator: always valid, and spread over the whole range
    QSet<int> vistos;
    bool acimaDaMetade = false;
    for (int n = 0; n < 2000; ++n) {
        const int cNF = SortearCodigoNumerico(n);
        ASSERT_TRUE(CodigoNumericoValido(cNF, n)) << cNF;
        vistos.insert(cNF);
        acimaDaMetade = acimaDaMetade || cNF >= 50000000;
    }
    EXPECT_GT(vistos.size(), 1990);
    EXPECT_TRUE(acimaDaMetade);
}

TEST(QrCodeNFCe, VetoresDoManual)
{
    const QString csc = "SEU-CODIGO-CSC-CONTRIBUINTE-36-CARACTERES";
    EXPECT_EQ(HashQrCode("28170800156225000131650110000151341562040824|2|1|1", csc),
              "DC6AE2C2B9A992BE59679AC365E29922DE6B7511");
    EXPECT_EQ(QrCodeOnline("https://x.gov.br/qrcode", "28170800156225000131650110000151341562040824", 1, "000001", csc),
              "https://x.gov.br/qrcode?p=28170800156225000131650110000151341562040824|2|1|1|"
              "DC6AE2C2B9A992BE59679AC365E29922DE6B7511");
    EXPECT_EQ(DigValHex("yzGYhUx1/XYYzksWB+fPR3Qc50c="), "797a4759685578312f5859597a6b7357422b6650523351633530633d");
    EXPECT_EQ(QrCodeOffline("https://x.gov.br/qrcode", "28170800156225000131650110000151349562040824", 1, 2, "60.90",
                            "yzGYhUx1/XYYzksWB+fPR3Qc50c=", "1", csc),
              "https://x.gov.br/qrcode?p=28170800156225000131650110000151349562040824|2|1|02|60.90|"
              "797a4759685578312f5859597a6b7357422b6650523351633530633d|1|4615A93BB0D7C4E780F8D30EE77EDD5BA55C7D66");
    EXPECT_EQ(IdCscQrCode("000123"), "123");
    EXPECT_EQ(IdCscQrCode("0"), "0");
}

TEST(QrCodeNFCe, EnderecosDoArquivoDeDados)
{
    const QString arquivo = NFCE_FONTES "/qrcode-urls.json";
    const EnderecosQrCode hom = EnderecosNFCe(arquivo, "SP", 2);
    EXPECT_EQ(hom.qrCode, "https://www.homologacao.nfce.fazenda.sp.gov.br/qrcode");
    EXPECT_EQ(hom.urlChave, "https://www.homologacao.nfce.fazenda.sp.gov.br/NFCeConsultaPublica");
    const EnderecosQrCode prod = EnderecosNFCe(arquivo, "MG", 1);
    EXPECT_EQ(prod.urlChave, "https://portalsped.fazenda.mg.gov.br/portalnfce");
    // every state, both environments, within the layout's sizes
    for (const char* uf : {"AC", "AL", "AM", "AP", "BA", "CE", "DF", "ES", "GO", "MA", "MG", "MS", "MT", "PA",
                           "PB", "PE", "PI", "PR", "RJ", "RN", "RO", "RR", "RS", "SC", "SE", "SP", "TO"})
        for (int amb : {1, 2}) {
            const EnderecosQrCode e = EnderecosNFCe(arquivo, uf, amb);
            EXPECT_TRUE(e.qrCode.startsWith("http")) << uf;
            EXPECT_GE(e.urlChave.size(), 21) << uf;
            EXPECT_LE(e.urlChave.size(), 85) << uf;
        }
    EXPECT_THROW(EnderecosNFCe(arquivo, "XX", 1), ErroNFCe);
    EXPECT_THROW(EnderecosNFCe("/nao/existe.json", "SP", 1), ErroNFCe);
}

TEST(MontarNFCe, FormatosDosValores)
{
    EXPECT_EQ(DataHoraNFe(QDateTime(QDate(2025, 3, 4), QTime(9, 5, 7), QTimeZone(-3 * 3600))),
              "2025-03-04T09:05:07-03:00");
    EXPECT_EQ(DataHoraNFe(QDateTime(QDate(2025, 3, 4), QTime(9, 5, 7), QTimeZone(0))), "2025-03-04T09:05:07+00:00");
    EXPECT_EQ(Valor2(Decimal::fromRaw(123456)), "12.35");
    EXPECT_EQ(Valor2(Decimal()), "0.00");
    EXPECT_EQ(Aliquota(Decimal(18)), "18.00");
    EXPECT_EQ(Aliquota(Decimal::fromRaw(6500)), "0.65");
    EXPECT_EQ(Aliquota(Decimal::fromRaw(388925)), "38.8925");
    EXPECT_EQ(Quantidade(Decimal::fromRaw(7500)), "0.7500");
    EXPECT_EQ(ValorUnitario(Decimal(10), Decimal(1)), "10.00");
    EXPECT_EQ(ValorUnitario(Decimal(10), Decimal(3)), "3.3333333333");
    EXPECT_EQ(ValorUnitario(Decimal(20), Decimal(3)), "6.6666666667");
    EXPECT_EQ(ValorUnitario(Decimal::fromRaw(42900), Decimal(1)), "4.29");
    EXPECT_EQ(ValorUnitario(Decimal::fromRaw(97425), Decimal::fromRaw(7500)), "12.99");
    EXPECT_EQ(ValorUnitario(Decimal(1), Decimal(2048)), "0.0004882813");   // 0.00048828125
    EXPECT_EQ(ValorUnitario(Decimal::fromRaw(99999999999999), Decimal(3)), "3333333333.3333");
}
