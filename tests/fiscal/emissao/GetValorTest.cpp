// Text extraction of the rejection reasons, and the receipt's layout rules.
#include <gtest/gtest.h>

#include "fiscal/nfce/Danfce.h"
#include "sale/TFormPrincipal.h"

TEST(GetValor, TabelaDeCasos)
{
    struct Caso {
        QString texto, ini, fim;
        QString resultado, resto;
    };
    const Caso casos[] = {
        // the reason of an unknown NCM naming item 3
        {"Rejeicao: Informado NCM inexistente [nItem: 3]", "Rejeicao: Informado NCM inexistente [nItem: ", "]", "3",
         "]"},
        // markers and text compared without regard to case; what precedes the start goes
        {"Erro 778 REJEICAO: informado ncm INEXISTENTE [NITEM: 12] fim", "Rejeicao: Informado NCM inexistente [nItem: ",
         "]", "12", "] fim"},
        {"a<x>b</x>c<x>d</x>", "<x>", "</x>", "b", "</x>c<x>d</x>"},
        // the end marker is looked for after the start marker
        {"]] [nItem: 7]", "[nItem: ", "]", "7", "]"},
        {"[nItem: 5] sem fim", "[nItem: ", ")", "5] sem fim", ""},
        {"nada aqui", "[nItem: ", "]", "", "nada aqui"},
        {"", "[", "]", "", ""},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.texto.toStdString());
        QString t = c.texto;
        EXPECT_EQ(EmissaoNFCe::getValor(t, c.ini, c.fim), c.resultado);
        EXPECT_EQ(t, c.resto);
    }
}

TEST(Danfce, ChaveCnpjEPagamentos)
{
    EXPECT_EQ(FormatarChaveNFCe("35240112345678000195650010000000011000000019"),
              "3524 0112 3456 7800 0195 6500 1000 0000 0110 0000 0019");
    EXPECT_EQ(FormatarCNPJCPF("12345678000195"), "12.345.678/0001-95");
    EXPECT_EQ(FormatarCNPJCPF("12345678909"), "123.456.789-09");
    EXPECT_EQ(FormatarCNPJCPF("X1"), "X1");
}
