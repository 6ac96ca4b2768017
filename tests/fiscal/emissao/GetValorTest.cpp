// Text extraction of the rejection reasons.
#include <gtest/gtest.h>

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
