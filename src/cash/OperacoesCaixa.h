#pragma once
// The cash session as the sale screen sees it: is it open, what is in the
// drawer, the cash-event voucher with the drawer pulse, the change shown at
// the end of a sale, and the management menu. The cash dialogs work on it.
#include <QString>
#include <functional>

#include "core/Contexto.h"
#include "core/PortaVenda.h"
#include "core/TDM.h"

class CartaoTEF;

class OperacoesCaixa {
public:
    OperacoesCaixa(PortaVenda& venda, Contexto& ctx, TDM& dm, CartaoTEF& cartao);

    PortaVenda& venda;
    Contexto& ctx;
    TDM& DM;
    // The management menu reprints card vouchers.
    CartaoTEF& cartao;

    bool MeuCaixaEstaAberto();
    // valor_abertura, valor_suprimento, valor_sangria, valor_venda_dinheiro, valor_caixa, valor_saque
    Variante MeuSaldoEmCaixa();
    bool MeuUsaGaveta();
    void MeuAbrirGaveta2(const QString& Acao, Decimal Valor, const QString& Finalizadora);
    // The change panel at the end of a sale, then the drawer.
    void MeuAbrirGaveta();
    void MeuAbrirMenu();
    // A cash movement of the session being appended to FDQueryMv with the
    // terminal, operator and supervisor filled; the caller adds the rest
    // and posts it.
    Dataset& novoMovimento(const QString& tipo, Decimal valor, const Value& abertcod);

    // Upload of a closed session (abertcod), called by the blind closing;
    // filled by the synchronisation when it runs.
    std::function<void(int)> ExportarFechamento;
};
