#pragma once
// A terminal with an open cash session and an open receipt of one item,
// already in the payment state, played by a scripted operator.
#include <gtest/gtest.h>

#include "Terminal.h"
#include "payment/TFormPagamento.h"
#include "util/Texto.h"

inline QString valor35(const char* v) { return LPad(v, 35); }

struct Caixa : PdvTeste {
    TFormPrincipal& frm = form;
    // what the payment screen is handed; a test may change a step
    PassosPagamento passos = frm.passosPagamento();
    int cupcod = 0;

    explicit Caixa(const char* total = "37.40", int clicod = 0)
    {
        entrar();
        ctx.AmbienteDesc = "I";
        dm.ACBrPosPrinter1.Porta = impressora;
        AbrirSessao(c(), {.fiscal = Value()});
        novoCupom(total, clicod);
        sql("update estado set estdes = 'PAGAMENTO', estdt = now()");
        dm.FDQueryEstado->refresh();
        dm.AbrirCupom(cupcod);
    }

    // Another receipt of one item on the session, as the current one; with
    // `clicod` its customer (0 none) is copied onto it.
    void novoCupom(const char* total, Value clicod = Value())
    {
        Cupom k{.sta = "ABERTO", .total = D(total), .pago = 0, .troco = 0, .desc = 0,
                .sessao = valor("select max(abertcod) from abertura")[0], .pdvnum = "001", .sefaz = "NAO ENVIADO"};
        if (!clicod.isNull()) {
            const Variante cli = valor("select coalesce((select clides from cli where clicod = :0), ''), "
                                       "coalesce((select clifan from cli where clicod = :1), '')",
                                       {clicod, clicod});
            k.clicod = clicod;
            if (!cli[0].toString().isEmpty()) k.clides = cli[0];
            if (!cli[1].toString().isEmpty()) k.clifan = cli[1];
        }
        cupcod = InserirCupom(c(), k);
        InserirItem(c(), {.cupom = cupcod, .seq = 1, .registradoAgora = true, .codbar = "7891234000019",
                          .procod = 1, .proembcod = 1, .prodes = "PRODUTO", .proun = "UN", .qt = 1,
                          .vltab = D(total), .vlven = D(total), .vltotal = D(total), .aliqicms = 18});
    }

    // These go through the data module's own connection, as the screens'
    // statements do (and stand in front of PdvTeste's `sql` and `valor`).
    Connection& c() { return dm.FDConnection1; }
    void sql(const QString& s, const Parametro& p = {}) { ExecutaQuery(c(), s, p); }
    Variante valor(const QString& s) { return EncontraValor(c(), s, cupcod); }
    Variante valor(const QString& s, const Parametro& p) { return EncontraValor(c(), s, p); }
    int contar(const QString& tabela) { return valor("select count(*) from " + tabela).toInt(); }
    QString estado() { return EncontraValor(c(), "select estdes from estado", "").toString(); }

    // The payment screen as the sale screen opens it, played by `acao`.
    int pagar(std::function<void(TFormPagamento&)> acao)
    {
        op.expectForm<TFormPagamento>("TFormPagamento", acao);
        TFormPagamento f(frm, ctx, dm, passos);
        operatorPort().executar(f);
        op.verifyDone();
        return f.ModalResult;
    }
};

inline void tecla(TFormPagamento& f, const char* valor, int key)
{
    if (valor) f.EditRestante = valor;
    f.FormKeyDown(key, Qt::NoModifier);
}
