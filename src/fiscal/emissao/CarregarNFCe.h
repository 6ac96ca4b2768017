#pragma once
// The NFC-e of one closed sale, built from the database and held by the data
// module's component (EmissaoNFCe::MeuCarregarNFCe). The steps are
// exposed for the contingency issue, which builds the same document with a
// few differences.
#include <QString>

#include "util/Decimal.h"

class Connection;
class Result;
class TDM;

// The three statements a closed sale's fiscal document is built from (NFC-e
// and CF-e alike): the header with its totals and IBPT values, the items
// (with codbar, vlpro, bcicms, vlicms, vldesc, seq) and the payments. The
// contingency issue reads a few totals its own way.
QString SqlCabecalhoFiscal(int cupom, bool contingencia = false);
QString SqlItensFiscal(int cupom);
QString SqlPagamentosFiscal(int cupom, bool contingencia = false);
// A line's amounts on a fiscal document, read from what the sale stored.
// `liquido` is the line's stored value (the receipt's total is their sum);
// a line with a discount (its own, a band's or its share of the total's)
// shows its list value, quantity times list price by the rule of money, and
// the difference as its discount, never below zero. So the items add up to
// the document's product total, the discounts to its discount, and the
// document's total is the receipt's.
struct ValoresLinhaFiscal {
    Decimal bruto, desconto, liquido;
};
ValoresLinhaFiscal ValoresLinha(Decimal qt, Decimal vltab, Decimal vltotal, bool comDesconto);
// The same from a row of the items statement.
ValoresLinhaFiscal ValoresLinha(const Result& itens, int linha);

// The consumer's additional information of the header row: terminal and
// operator, the terminal's own text, the credit law, the approximate taxes.
QString InfCplFiscal(TDM& dm, const Result& cabecalho);

// How a fresh build differs from the sale screen's normal one.
struct VarianteNFCe {
    // offline contingency: tpEmis 9, dhCont and xJust "EMISSOR SEM INTERNET"
    bool offline = false;
    // the contingency issue of the transmission flow: "VOUCHER" as tPag 99
    // and its own statement texts; the amounts are those of every build
    bool contingenciaEnvio = false;
    // clear the component's transmission state (Retorno) before the build
    bool limparRetorno = true;
};

// A sale of the non-fiscal operation ("G") moves to the fiscal-coupon
// operation ("GC") with a new fiscal number and series, together with its
// items, payments and installments, in one transaction: a failure leaves all
// of them on the old operation. Nothing happens to a sale already fiscal.
void ConverterOperacaoNFCe(Connection& c, int cupom);

// Three queries, the document, its signature and QR code, the schema check,
// and the signed XML stored in the sale row (cupsefazchave,
// cupsefazxmlnaoautorizado). A document that fails the check is not stored:
// ErroNFCe names the field.
void GerarNFCe(TDM& dm, int cupom, const VarianteNFCe& variante);
