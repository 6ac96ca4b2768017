/*
 * Fills cupom, item and pag for one terminal with three set-based inserts. Receipts are numbered 1
 * to n, each item totals 10 and each payment is 50. The item and payment inserts cross-join
 * generate_series with every row already in cupom, so they must run after the receipt insert. On a
 * table that was empty before, they give n·itens items and n·pags payments: 100 receipts with 5
 * items give 500 item rows.
 */
#pragma once
// Receipts of one terminal written straight into its database for the
// upload figures: closed today, each with `itens` items and `pags` payments.
#include <QString>

#include "db/Connection.h"

inline void GerarCupons(Connection& c, int pdv, int n, int itens, int pags)
{
    const QString p = QString::number(pdv);
    // lpad turns terminal 7 into '007' for cuppdvnum.
    c.exec("insert into cupom (cuplojacod, cuppdvcod, cuppdvnum, cupnum, cupserie, cupsta, cupopnfcod, cupoperadcod,"
           " cupinihorario, cuptotalhorario, cupfimhorario, cuptotal, cuppago, cuptroco, cupdesc, cupabertcod)"
           " select 1, " + p + ", lpad('" + p + "', 3, '0'), g, 1, 'FECHADO', 900, 1, now(), now(), now(),"
           " 100, 100, 0, 0, 1 from generate_series(1, " + QString::number(n) + ") g");
    c.exec("insert into item (itemlojacod, itempdvcod, itemopnfcod, itemcupcod, itemcadhorario, itemseq, itemcodbar,"
           " itemprocod, itemproembcod, itemtipoemb, itemprodes, itemproun, itempromult, itemqt, itemvltab, itemvlven,"
           " itemvltotal, itemncm, itemtribcfopcod, itemtribcst)"
           " select 1, " + p + ", 900, cupcod, now(), s, '7890000000' || s, s, 1, 'U', 'PRODUTO ' || s, 'UN', 1, 1,"
           " 10, 10, 10, '22021000', 5102, '00' from cupom, generate_series(1, " + QString::number(itens) + ") s");
    c.exec("insert into pag (paglojacod, pagpdvcod, pagopnfcod, pagcupcod, pagcadhorario, pagseq, pagvalor, pagpago,"
           " pagtroco, pagfincod, pagfindes, pagfintipo, pagfinindice, pagcobcod, pagplpgcod)"
           " select 1, " + p + ", 900, cupcod, now(), s, 50, 50, 0, 1, 'DINHEIRO', 'DH', '01', 1, 1"
           " from cupom, generate_series(1, " + QString::number(pags) + ") s");
}
