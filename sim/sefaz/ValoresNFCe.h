#pragma once
// The authority's arithmetic on an NFC-e's amounts: each item's quantity
// times unit price, the discount against the item, the totals against the
// sum of the items, the note's total against its parts, and the payments
// and the change against the note's total.
#include <libxml/tree.h>

#include <QString>
#include <optional>

struct RecusaValores {
    int cStat = 0;
    QString xMotivo;
};

// The first rule the amounts under infNFe break, as the authority words it;
// nothing when everything adds up. The document has passed the schema.
std::optional<RecusaValores> ConferirValoresNFCe(xmlNodePtr infNFe);
