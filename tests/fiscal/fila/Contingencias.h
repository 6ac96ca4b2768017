#pragma once
// Many offline contingency documents without selling each one: copies of a
// closed sale, each with its own number, key and signed XML built offline
// by the terminal, as the sale screen would leave them.
#include <vector>

#include "Terminal.h"

// n copies of sale `modelo` (its rows, items and payments) issued in
// contingency, in order; the authority must not answer meanwhile.
inline std::vector<int> CriarContingencias(Connection& sql, TDM& dm, TFormPrincipal& form, int modelo, int n)
{
    std::vector<int> feitos;
    feitos.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
        const int novo = EncontraValor(sql, "select nextval('cupom_cupcod_seq')").toInt();
        ExecutaQuery(sql, "update pdv set pdvseqnf=coalesce(pdvseqnf,0)+1");
        ExecutaQuery(sql,
                     "insert into cupom select (jsonb_populate_record(null::cupom, to_jsonb(c) || jsonb_build_object("
                     "'cupcod', :0::int, 'cupnum', (select pdvseqnf from pdv), 'cupcnf', null, "
                     "'cupsefazsituacao', 'NAO ENVIADO', 'cupsefazxml', null, 'cupsefazchave', null, "
                     "'cupsefazprotocolo', null, 'cupsefazmens', null))).* from cupom c where c.cupcod=:1",
                     {novo, modelo});
        ExecutaQuery(sql,
                     "insert into item select (jsonb_populate_record(null::item, to_jsonb(i) || jsonb_build_object("
                     "'itemcod', nextval('item_itemcod_seq'), 'itemcupcod', :0::int))).* from item i "
                     "where i.itemcupcod=:1 order by i.itemcod",
                     {novo, modelo});
        ExecutaQuery(sql,
                     "insert into pag select (jsonb_populate_record(null::pag, to_jsonb(p) || jsonb_build_object("
                     "'pagcod', nextval('pag_pagcod_seq'), 'pagcupcod', :0::int))).* from pag p "
                     "where p.pagcupcod=:1 order by p.pagcod",
                     {novo, modelo});
        dm.ACBrNFe1.Limpar();
        form.MeuImprimirNFCeCont(novo, false);
        feitos.push_back(novo);
    }
    return feitos;
}
