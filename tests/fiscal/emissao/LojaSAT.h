#pragma once
#include "LojaNFCe.h"
#include "SimSAT.h"

// The demo store with a SAT terminal: the emulator's library, activation
// code and software house in the terminal row, read by the data module.
struct LojaSAT : LojaNFCe {
    SimSAT sim;

    explicit LojaSAT(const char* ambiente = "H", const QString& biblioteca = SimSAT::biblioteca())
    {
        exec("update pdv set pdvusasat='S', pdvsatdll=:0, pdvsatcodativacao=:1, pdvsatshcnpj=:2, "
             "pdvsatshassinatura=:3, pdvsefazambiente=:4, pdvimpressoranfce=:5",
             {biblioteca, SimSAT::kCodigo, SimSAT::kCnpjSH, SimSAT::kSignAC, ambiente, impressora});
        // in production the device is parametrised with the store itself
        if (QString(ambiente) == "P")
            sim.config({{"emitCNPJ", "12345678000195"}, {"emitIE", "110123453002"}, {"tpAmb", 1}});
        dm.CarregarACBR();
        op.verifyDone();
    }

    // Two products and a payment, closed.
    int vendaFechada(const QString& findes = "DINHEIRO", const char* pago = "20.00", const QString& cpf = "NAO OBTIDO")
    {
        const int v = venda(214, 0, cpf);
        item(v, 1, "2");
        item(v, 2);
        const Decimal total = valor("select cuptotal from cupom where cupcod=:0", v).toDecimal();
        pag(v, findes, pago, (D(pago) - total).toString(2).c_str());
        return v;
    }

    struct Linha {
        QString situacao, chave, protocolo, mens, xml, digval, retorno, naoAutorizado;
        int usuario = 0;
        QDateTime horario, cancelado;
    };
    Linha linha(int cup)
    {
        const Variante v = valor("select cupsefazsituacao, cupsefazchave, cupsefazprotocolo, cupsefazmens, "
                                 "cupsefazxml, cupsefazinfprotdigval, cupsefazxmlretorno, cupsefazxmlnaoautorizado, "
                                 "cupsefazusuparcod, cupsefazhorario, cupcanchorario from cupom where cupcod=:0",
                                 cup);
        return {v[0].toString(), v[1].toString(), v[2].toString(), v[3].toString(), v[4].toString(),
                v[5].toString(), v[6].toString(), v[7].toString(), v[8].toInt(), v[9].toDateTime(),
                v[10].toDateTime()};
    }
    QString textoImpresso() const { return impresso().join('\n'); }
};
