#pragma once
// What a fiscal document says, read from its XML: an NFC-e (alone or inside
// nfeProc) or a CF-e as the SAT device returned it. Values stay as written
// and are compared exactly: a unit value has up to ten decimals, more than a
// Decimal holds.
#include <QByteArray>
#include <QString>
#include <map>
#include <optional>
#include <vector>

#include "util/Decimal.h"

// A number exactly as written: m x 10^-casas.
struct Exato {
    __int128 m = 0;
    int casas = 0;

    static std::optional<Exato> ler(const QString& texto);
    static Exato de(Decimal d);
    Exato operator*(const Exato& o) const;
    Exato operator+(const Exato& o) const;
    Exato operator-(const Exato& o) const;
    Exato abs() const { return {m < 0 ? -m : m, casas}; }
    std::strong_ordering operator<=>(const Exato& o) const;
    bool operator==(const Exato& o) const { return (*this <=> o) == 0; }
    QString texto() const;
};

struct ItemLido {
    int nItem = 0;
    QString qCom, vUnCom, vProd, vItem;
    std::optional<QString> vDesc;
    QString vBC, vICMS, vPIS, vCOFINS;  // empty when the group has none
};

struct DocumentoLido {
    QString raiz;  // nfeProc, NFe, CFe
    QString erro;  // not read
    std::vector<ItemLido> itens;
    std::map<QString, QString> total;  // ICMSTot, and the CF-e's own totals
    std::vector<QString> pagamentos;   // detPag/vPag, MP/vMP
    QString vTroco;
};

DocumentoLido LerDocumento(const QByteArray& xml);

// A value of the document as a Decimal (a missing field is 0). Two-decimal
// fields always fit.
Decimal ValorDoc(const QString& texto);
