// The receipt's layout rules: the access key in groups, CNPJ and CPF masks.
#include <gtest/gtest.h>

#include "QtPrint.h"
#include "fiscal/nfce/Danfce.h"

TEST(Danfce, ChaveCnpjEPagamentos)
{
    EXPECT_EQ(FormatarChaveNFCe("35240112345678000195650010000000011000000019"),
              "3524 0112 3456 7800 0195 6500 1000 0000 0110 0000 0019");
    EXPECT_EQ(FormatarCNPJCPF("12345678000195"), "12.345.678/0001-95");
    EXPECT_EQ(FormatarCNPJCPF("12345678909"), "123.456.789-09");
    EXPECT_EQ(FormatarCNPJCPF("X1"), "X1");
}
