#pragma once
// The NFC-e of one closed sale, built from the database and held by the data
// module's component (EmissaoNFCe::MeuCarregarNFCe). The steps are
// exposed for the contingency issue, which builds the same document with a
// few differences.
class Connection;
class TDM;

// How a fresh build differs from the sale screen's normal one.
struct VarianteNFCe {
    // offline contingency: tpEmis 9, dhCont and xJust "EMISSOR SEM INTERNET"
    bool offline = false;
    // the contingency issue of the transmission flow: sale total from
    // itemvlven, COFINS total truncated, vNF as read (no discount taken
    // off), "VOUCHER" as tPag 99, vTroco from the last payment row's
    // pagtroco, and its own payment query text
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
