#pragma once
// A terminal with an open cash session and an open receipt of one item,
// already in the payment state, played by a scripted operator.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "TestDb.h"
#include "db/Query.h"
#include "payment/TFormPagamento.h"
#include "sale/Acesso.h"
#include "sale/TFormPrincipal.h"
#include "util/ScriptedOperator.h"
#include "util/Texto.h"

inline Decimal D(const char* t) { return *Decimal::parse(t); }
inline QString valor35(const char* v) { return LPad(v, 35); }

struct Caixa {
    TestDb db{TestDb::Modelo::Demo};
    QTemporaryDir dir;
    Contexto ctx;
    TDM dm{ctx};
    TFormPrincipal frm{ctx, dm};
    ScriptedOperator op;
    ScopedOperatorPort porta{op};
    int cupcod = 0;

    explicit Caixa(const char* total = "37.40", int clicod = 0)
    {
        ctx.pastaPrograma = dir.path();
        ctx.CodigoLojaLogada = 1;
        ctx.CodigoPDVLogado = 1;
        ctx.NumeroPDVLogado = "001";
        ctx.CodigoOperadLogado = 1;
        ctx.OperadLogado = "operador";
        ctx.AmbienteDesc = "I";
        db.conectar(dm.FDConnection1);
        dm.AbrirDatasets();
        dm.ACBrPosPrinter1.Porta = dir.filePath("impressora.prn");
        sql("insert into abertura (abertpdvcod, abertpdvnum, abertinihorario, abertoperadcod) "
            "values (1, '001', now(), 1)");
        cupcod = EncontraValor(c(),
                               "insert into cupom (cuplojacod, cuppdvcod, cuppdvnum, cupsta, cupsefazsituacao, "
                               "cupopnfcod, cupoperadcod, cupinihorario, cupclicod, cupclides, cupclifan, "
                               "cuptotal, cuppago, cuptroco, cupdesc, cupabertcod) "
                               "select 1, 1, '001', 'ABERTO', 'NAO ENVIADO', 900, 1, now(), :0, "
                               "nullif(clides, ''), nullif(clifan, ''), :1, 0, 0, 0, "
                               "(select max(abertcod) from abertura) "
                               "from (select coalesce((select clides from cli where clicod = :2), '') as clides, "
                               "coalesce((select clifan from cli where clicod = :3), '') as clifan) x "
                               "returning cupcod",
                               {clicod, D(total), clicod, clicod})
                     .toInt();
        sql("insert into item (itemlojacod, itempdvcod, itemopnfcod, itemcupcod, itemcadhorario, itemseq, "
            "itemcodbar, itemprocod, itemproembcod, itemprodes, itemproun, itemqt, itemvltab, itemvlven, "
            "itemvltotal, itemtribaliqicms) "
            "values (1, 1, 900, :0, now(), 1, '7891234000019', 1, 1, 'PRODUTO', 'UN', 1, :1, :2, :3, 18)",
            {cupcod, D(total), D(total), D(total)});
        sql("update estado set estdes = 'PAGAMENTO', estdt = now()");
        dm.FDQueryEstado->refresh();
        dm.AbrirCupom(cupcod);
    }

    Connection& c() { return dm.FDConnection1; }
    void sql(const QString& s, const Parametro& p = {}) { ExecutaQuery(c(), s, p); }
    Variante valor(const QString& s) { return EncontraValor(c(), s, cupcod); }
    int contar(const QString& tabela) { return valor("select count(*) from " + tabela).toInt(); }
    QString estado() { return EncontraValor(c(), "select estdes from estado", "").toString(); }

    // The payment screen as the sale screen opens it, played by `acao`.
    int pagar(std::function<void(TFormPagamento&)> acao)
    {
        op.expectForm<TFormPagamento>("TFormPagamento", acao);
        TFormPagamento f(frm);
        operatorPort().executar(f);
        op.verifyDone();
        return f.ModalResult;
    }
    QStringList bobina() const
    {
        QStringList l;
        for (const auto& b : frm.tela.MemoBobina) l << b.texto;
        return l;
    }
};

// The supervisor of the demo data signs in.
inline void fiscal(TFormAcesso& l)
{
    l.Usuario = "fiscal";
    l.Senha = "4321";
    l.Ok();
}

inline void tecla(TFormPagamento& f, const char* valor, int key)
{
    if (valor) f.EditRestante = valor;
    f.FormKeyDown(key, Qt::NoModifier);
}
