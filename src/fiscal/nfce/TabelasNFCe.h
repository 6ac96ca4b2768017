#pragma once
// The code tables of the NFC-e: ICMS situation (CST/CSOSN), PIS/COFINS
// situation, payment type, card brand, the barcode sent as cEAN, the state
// codes, and the access key with its check digit and numeric code.
#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>

// ICMS situation for the normal regime: "00".."60"; any other value is "00".
QString CstIcms(int itemtribcst);
// ICMS situation for the simplified regime; empty when there is none.
QString CsosnIcms(int itemtribcsosncod);
// PIS and COFINS situation: the same two digits for the known codes, else "01".
QString CstPisCofins(int itemtribcstpiscofinscod);

// Payment type (tPag) of the tender's name as the payment rows keep it.
QString TipoPagamento(const QString& pagfindes);
// Receipt wording of a payment type ("Dinheiro", "Cartão de Crédito"...).
QString DescricaoPagamento(const QString& tPag);
bool PagamentoComCartao(const QString& tPag);
// Card brand (tBand) of the TEF network code; nullopt leaves it unset.
std::optional<QString> BandeiraCartao(const QString& pagteftband);

// cEAN / cEANTrib of a barcode as the item query gives it: "SEM GTIN" when
// there is none or it is no GTIN at all (the schema accepts digits only).
QString CodigoGtin(const QString& codbar);

// States: IBGE code <-> abbreviation; 0 / empty when unknown.
int CodigoUF(const QString& sigla);
QString SiglaUF(int codigo);

// Check digit (modulus 11, weights 2..9 from the right) of the first 43
// digits of an access key.
int DigitoChave(const QString& chave43);

struct PartesChave {
    int cUF = 0;
    QDate emissao;     // year and month (AAMM)
    QString CNPJ;      // 14 digits
    int mod = 65;
    int serie = 0;
    int nNF = 0;
    int tpEmis = 1;
    int cNF = 0;       // 8 digits
};
// The 44-digit access key (with its check digit).
QString ChaveAcesso(const PartesChave& p);
// True when the text is 44 digits whose last one is the right check digit.
bool ChaveValida(const QString& chave);

// The key's numeric code (cNF, 8 digits) guards the key against guessing: the
// authority refuses (897) one equal to the document number nNF, eight equal
// digits (00000000 ... 99999999) or eight rising ones (12345678 ... 90123456,
// 01234567).
bool CodigoNumericoValido(int cNF, int nNF);
// A code valid for nNF, drawn from the system's cryptographic generator;
// `sorteio` (tests) gives the candidates in its place, 0 ... 99999999.
int SortearCodigoNumerico(int nNF, const std::function<int()>& sorteio = {});
