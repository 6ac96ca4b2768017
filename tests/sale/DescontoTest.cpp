// Item and total discounts, their limits and the supervisor, and the
// quantity bands checked before every payment screen.
#include <gtest/gtest.h>

#include "Terminal.h"
#include "payment/TFormPagamento.h"
#include "sale/Descontos.h"
#include "util/Texto.h"

namespace {
// A terminal in the free state, ready to sell without a fiscal document.
struct Venda : Terminal {
    Venda()
    {
        iniciar();
        form.tela().CBOp = false;
        op.expectMessage("Nota legal?", mrNo, tmConfirmacao);
    }
    void preco(int procod, const char* valor)
    {
        ExecutaQuery(sql, "update pro set provl = :0 where procod = :1 and proembcod = 1", {D(valor), procod});
    }
    Variante item(int seq, const QString& cols)
    {
        return valor("select " + cols + " from item where itemcupcod = :0 and itemseq = :1", {cupom(), seq});
    }
    Decimal cuptotal() { return valor("select cuptotal from cupom where cupcod = :0", cupom()).toDecimal(); }
    // F5, and the operator gives the payment up at once; returns the total the screen showed.
    QString pedirPagamento()
    {
        QString total;
        op.expectForm<TFormPagamento>("TFormPagamento", [&](TFormPagamento& f) {
            total = f.EditTotal;
            f.FormKeyDown(Qt::Key_Escape, Qt::NoModifier);
        });
        // after a supervisor signed in the screen does not ask
        if (ctx.CodigoFiscalLogado == 0)
            op.expectMessage("desistir do pagamento e retomar a venda?", mrYes, tmConfirmacao);
        tecla(Qt::Key_F5);
        op.verifyDone();
        return total;
    }
};

// The item-discount dialog played through Ctrl+F7.
std::function<void(TFormDescItem&)> descontoItem(const QString& numero, const QString& desconto, int key)
{
    return [=](TFormDescItem& f) {
        EXPECT_FALSE(f.Selecionou);
        f.EditItem = numero;
        f.FormKeyDown(Qt::Key_Return);
        f.EditDesconto = desconto;
        f.FormKeyDown(key);
        if (!f.fechado()) {   // left open (supervisor refused): give up
            f.FormKeyDown(Qt::Key_Escape);
        }
    };
}
}  // namespace

// ---------------------------------------------------------------- item discount

TEST(DescontoItem, ExemplosLimitesEFiscal)
{
    enum Fiscal { Nenhum, Assina, Desiste };
    struct Caso {
        const char* preco;     // 3 units of a product at this price, limit 10 %
        int key;
        const char* digitado;
        Fiscal fiscal;
        const char* vltotal;   // expected line (unchanged when refused)
        const char* vlven;
        const char* diferenca;
        int descfiscal;        // itemdescfiscalcod
    };
    const Caso casos[] = {
        {"10.00", Qt::Key_F6, "10", Nenhum, "27", "9", "3", 0},
        {"3.33", Qt::Key_F5, "1,00", Assina, "8.99", "2.9967", "1", 3},   // 10,01 % of 9,99
        {"10.00", Qt::Key_F6, "15", Assina, "25.50", "8.50", "4.50", 3},
        {"10.00", Qt::Key_F6, "15", Desiste, "30", "10", "0", 0},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(std::string(k.preco) + " " + k.digitado);
        Venda t;
        t.preco(5, k.preco);
        t.digitar("3X5");
        const Decimal antes = t.cuptotal();
        t.op.expectForm<TFormDescItem>("TFormDescItem", [&](TFormDescItem& f) {
            descontoItem("1", k.digitado, k.key)(f);
            EXPECT_EQ(f.EditProduto, t.item(1, "itemprodesreduzida").toString());
            EXPECT_EQ(f.EditQtde, "3,00");
            EXPECT_EQ(f.EditVlUnit, FormatFloat("#,##0.00", D(k.preco)));
            if (k.fiscal != Desiste) {
                EXPECT_EQ(f.VlTotal, D(k.vltotal));
                EXPECT_EQ(f.VlVen, D(k.vlven));
                EXPECT_EQ(f.Diferenca, D(k.diferenca));
                EXPECT_EQ(f.TipoDesconto, k.key == Qt::Key_F5 ? "V" : "P");
            }
        });
        if (k.fiscal != Nenhum) {
            t.op.expectMessage("Desconto acima do permitido. Solicite apoio ao fiscal.", mrOk, tmAdvertencia);
            if (k.fiscal == Assina) t.fiscal();
            else
                t.op.expectForm<TFormAcesso>("TFormAcessoFiscal", [](TFormAcesso& f) { f.Cancelar(); })
                    .expectMessage("Tem certeza que deseja desitir da operação?", mrYes, tmConfirmacao);
        }
        if (k.fiscal != Desiste) t.op.expectMessage("Tem certeza que deseja aplicar desconto?", mrYes, tmConfirmacao);
        else t.op.expectMessage("Tem certeza que deseja desistir da operação?", mrYes, tmConfirmacao);
        const QStringList fitaAntes = t.fita();
        t.tecla(Qt::Key_F7, Qt::ControlModifier);
        t.op.verifyDone();

        const Variante i = t.item(1, "itemvltotal, itemvlven, coalesce(itemdescfiscalcod, 0), itemdeschorario is null");
        EXPECT_EQ(i[0].toDecimal(), D(k.vltotal));
        EXPECT_EQ(i[1].toDecimal(), D(k.vlven));
        EXPECT_EQ(i[2].toInt(), k.descfiscal);
        EXPECT_EQ(i[3].toBool(), k.fiscal == Desiste);
        EXPECT_EQ(t.cuptotal(), antes - D(k.diferenca));
        EXPECT_EQ(t.form.DM.FDQueryCup->field("cuptotal").toDecimal(), t.cuptotal());
        if (k.fiscal == Desiste) {
            EXPECT_EQ(t.fita(), fitaAntes);
        } else {
            EXPECT_EQ(t.fita().last(),
                      "Desconto no item: 001" + LPad(FormatFloat("#,##0.00", -D(k.diferenca)), 28));
            EXPECT_EQ(t.form.tela().EditTotal, FormatFloat("#,##0.00", t.cuptotal()));
        }
    }
}

// Ctrl+F7 only acts while selling, and an item discount lowers what is paid.
TEST(DescontoItem, SoNaVendaEChegaAoPagamento)
{
    Venda t;
    t.tecla(Qt::Key_F7, Qt::ControlModifier);   // "LIVRE": no dialog
    t.preco(5, "10.00");
    t.digitar("3X5");
    t.op.expectForm<TFormDescItem>("TFormDescItem", descontoItem("1", "3,00", Qt::Key_F5))
        .expectMessage("Tem certeza que deseja aplicar desconto?", mrYes, tmConfirmacao);
    t.tecla(Qt::Key_F7, Qt::ControlModifier);
    EXPECT_EQ(t.pedirPagamento(), "27,00");
}

// ---------------------------------------------------------------- total discount

TEST(DescontoTotal, PelaTelaDePagamento)
{
    struct Caso {
        int key;
        const char* digitado;
        bool fiscalAntes;      // a supervisor signed in earlier (an item cancelled)
        bool acimaDoLimite;    // the operator may give 5 %
        const char* desconto;
        const char* restante;
        int cupdescfiscal;
    };
    const Caso casos[] = {
        {Qt::Key_F6, "5", false, false, "1,50", "28,50", 0},
        {Qt::Key_F5, "1,50", true, false, "1,50", "28,50", 3},   // the last supervisor is recorded
        {Qt::Key_F5, "3,00", false, true, "3,00", "27,00", 3},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.digitado);
        Venda t;
        // item and total discounts
        t.sql.exec("update pdv set pdvambientedesc = 'T'");
        t.ctx.AmbienteDesc = "T";
        t.preco(5, "10.00");
        t.digitar("3X5");
        if (k.fiscalAntes) {
            t.digitar("1");
            t.fiscal();
            t.op.expectInput("CANCELAR_ITEM", {InputAttempt::type("2")});
            t.tecla(Qt::Key_F4);
        }
        t.op.expectForm<TFormPagamento>("TFormPagamento", [&](TFormPagamento& f) {
            EXPECT_EQ(f.EditTotal, "30,00");
            f.FormKeyDown(Qt::Key_F7, Qt::ControlModifier);
            EXPECT_EQ(f.EditDesconto, k.desconto);
            EXPECT_EQ(f.EditRestante, k.restante);
            f.FormKeyDown(Qt::Key_F1, Qt::NoModifier);
            EXPECT_TRUE(f.fechado());
        });
        t.op.expectForm<TFormDescTotal>("TFormDescTotal", [&](TFormDescTotal& f) {
            EXPECT_EQ(f.Titulo, "DESCONTO TOTAL");
            f.EditDesconto = k.digitado;
            f.FormKeyDown(k.key);
            EXPECT_TRUE(f.Selecionou);
            EXPECT_EQ(f.Total, LerNumeroDef(k.restante));
        });
        if (k.acimaDoLimite) {
            t.op.expectMessage("Desconto acima do permitido. Solicite apoio ao fiscal.", mrOk, tmAdvertencia);
            t.fiscal();
        }
        t.op.expectMessage("Tem certeza que deseja aplicar desconto?", mrYes, tmConfirmacao);
        const int cupcod = t.cupom();
        t.tecla(Qt::Key_F5);
        t.op.verifyDone();
        const Variante c = t.valor("select cupsta, cuptotal, cupdesc, coalesce(cupdescfiscalcod, 0) from cupom "
                                   "where cupcod = :0",
                                   cupcod);
        EXPECT_EQ(c[0].toString(), "FECHADO");
        EXPECT_EQ(c[1].toDecimal(), LerNumeroDef(k.restante));
        EXPECT_EQ(c[2].toDecimal(), LerNumeroDef(k.desconto));
        EXPECT_EQ(c[3].toInt(), k.cupdescfiscal);
    }
}

// ---------------------------------------------------------------- bad input

// Refused entries leave the dialogs open and write nothing.
TEST(Desconto, EntradasRecusadas)
{
    Venda t;
    t.preco(5, "10.00");
    t.digitar("3X5");   // line 1: 30,00
    t.digitar("1");     // line 2, cancelled below
    t.fiscal();
    t.op.expectInput("CANCELAR_ITEM", {InputAttempt::type("2")});
    t.tecla(Qt::Key_F4);
    t.op.verifyDone();
    const Decimal total = t.cuptotal();
    ASSERT_EQ(total, D("30"));

    struct Caso {
        bool noTotal;          // the total dialog, else the item dialog on `item`
        const char* item;
        int key;
        const char* digitado;
        const char* mensagem;
    };
    const Caso casos[] = {
        {false, "", Qt::Key_F5, "1", "Informe o Item."},
        {false, "1", Qt::Key_F5, "", "Informe o Desconto."},
        {false, "1", Qt::Key_F6, "abc", "Informe o Desconto."},
        {false, "1", Qt::Key_F6, "0,00", "Informe o Desconto."},
        {false, "1", Qt::Key_F5, "-1,00", "O desconto não pode ser negativo."},
        {false, "1", Qt::Key_F6, "-5", "O desconto não pode ser negativo."},
        {false, "1", Qt::Key_F6, "100,01", "O desconto não pode passar de 100%."},
        {false, "1", Qt::Key_F5, "30,01", "O desconto não pode ser maior que o total do item (R$ 30,00)."},
        {false, "9", Qt::Key_F5, "1", "Item não localizado!"},
        {false, "2", Qt::Key_F5, "1", "Item não localizado!"},   // cancelled
        {false, "x", Qt::Key_F5, "1", "Item não localizado!"},
        {true, nullptr, Qt::Key_F5, "", "Informe o Desconto."},
        {true, nullptr, Qt::Key_F5, "-0,01", "O desconto não pode ser negativo."},
        {true, nullptr, Qt::Key_F6, "101", "O desconto não pode passar de 100%."},
        {true, nullptr, Qt::Key_F5, "1.000,00", "O desconto não pode ser maior que o total da venda (R$ 30,00)."},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(std::string(k.item ? k.item : "total") + " / " + k.digitado);
        t.op.expectMessage(k.mensagem, mrOk, tmInformacao);
        if (k.noTotal) {
            TFormDescTotal f(t.form);
            f.EditDesconto = k.digitado;
            f.FormKeyDown(k.key);
            EXPECT_FALSE(f.fechado());
            EXPECT_FALSE(f.Selecionou);
            EXPECT_TRUE(f.selecionarDesconto);
        } else {
            TFormDescItem f(t.form);
            f.EditItem = k.item;
            f.EditDesconto = k.digitado;
            f.FormKeyDown(k.key);
            EXPECT_FALSE(f.fechado());
            EXPECT_EQ(f.NumeroItem(), 0);
        }
        t.op.verifyDone();
    }
    // leaving the item box with an unknown number empties it
    {
        TFormDescItem f(t.form);
        t.op.expectMessage("Item não localizado!", mrOk, tmInformacao);
        f.EditItem = "7";
        f.EditDesconto = "5";
        f.Enter();
        EXPECT_EQ(f.EditItem, "");
        EXPECT_EQ(f.EditDesconto, "");
        EXPECT_EQ(f.foco, TFormDescItem::Campo::Item);
        t.op.verifyDone();
    }
    EXPECT_EQ(t.cuptotal(), total);
    EXPECT_EQ(t.valor("select count(*) from item where itemcupcod = :0 and itemdeschorario is not null", t.cupom())
                  .toInt(),
              0);
}

// A write the database refuses is reported; screen and database agree.
TEST(Desconto, GravacaoRecusada)
{
    Venda t;
    t.preco(5, "10.00");
    t.digitar("3X5");
    t.digitar("6X10");
    t.sql.exec("create function recusa() returns trigger language plpgsql as "
               "$$ begin raise exception 'desconto recusado'; end $$");
    t.sql.exec("create trigger t_recusa before update of itemvlven on item for each row execute procedure recusa()");
    const QStringList fita = t.fita();

    // the item discount
    t.op.expectForm<TFormDescItem>("TFormDescItem", descontoItem("1", "1", Qt::Key_F6))
        .expectMessage("Tem certeza que deseja aplicar desconto?", mrYes, tmConfirmacao)
        .expectMessage("desconto recusado", mrOk, tmAdvertencia);
    t.tecla(Qt::Key_F7, Qt::ControlModifier);
    // the band of product 10: no payment screen opens
    t.op.expectMessage("desconto recusado", mrOk, tmAdvertencia);
    t.tecla(Qt::Key_F5);
    t.op.verifyDone();

    EXPECT_EQ(t.fita(), fita);
    EXPECT_EQ(t.form.estadoGravado(), "VENDA");
    EXPECT_EQ(t.cuptotal(), D("58.02"));
    Dataset& item = *t.form.DM.FDQueryItem;
    for (item.first(); !item.eof(); item.next())
        EXPECT_EQ(item.field("itemvlven").toDecimal(), item.field("itemvltab").toDecimal());
    EXPECT_EQ(t.form.DM.FDQueryCup->field("cuptotal").toDecimal(), D("58.02"));
}

// ---------------------------------------------------------------- quantity bands

// Product 10 (4,67) costs 4,20 from 6 to 11 units and 3,97 from 12.
TEST(FaixaQuantidade, Cenarios)
{
    struct Caso {
        const char* nome;
        std::vector<const char*> linhas;
        int cancelar;          // line cancelled before F5 (0: none)
        const char* preco;     // unit price of the valid lines after F5
        const char* total;
    };
    const Caso casos[] = {
        {"cinco unidades", {"5X10"}, 0, "4.67", "23.35"},
        {"doze unidades", {"12X10"}, 0, "3.97", "47.64"},
        {"dez menos nove cancelados", {"9X10", "10"}, 1, "4.67", "4.67"},
        {"tres cancelados e quatro validos", {"3X10", "4X10"}, 1, "4.67", "18.68"},
        {"regra vencida", {"6X11"}, 0, "2.46", "14.76"},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.nome);
        Venda t;
        for (const char* l : k.linhas) t.digitar(l);
        if (k.cancelar) {
            t.fiscal();
            t.op.expectInput("CANCELAR_ITEM", {InputAttempt::type(QString::number(k.cancelar))});
            t.tecla(Qt::Key_F4);
        }
        const Variante antes = t.valor("select sum(itemvltotal) from item where itemcupcod = :0 and "
                                       "itemcanchorario is not null", t.cupom());
        const QString mostrado = t.pedirPagamento();
        EXPECT_EQ(mostrado, FormatFloat("#,##0.00", D(k.total)));
        EXPECT_EQ(t.cuptotal(), D(k.total));
        EXPECT_EQ(t.valor("select count(*) from item where itemcupcod = :0 and itemcanchorario is null and "
                          "itemvlven <> :1", {t.cupom(), D(k.preco)}).toInt(),
                  0);
        // a cancelled line keeps what it had
        EXPECT_EQ(t.valor("select sum(itemvltotal) from item where itemcupcod = :0 and "
                          "itemcanchorario is not null", t.cupom()).toDecimal(),
                  antes.toDecimal());
        EXPECT_EQ(t.valor("select count(*) from item where itemcupcod = :0 and itemcanchorario is not null and "
                          "itemdeschorario is not null", t.cupom()).toInt(),
                  0);
    }
}

// Five units keep their price; the sixth brings all six to the band price,
// the tape shows the report, and asking again changes nothing.
TEST(FaixaQuantidade, SextaUnidadeERepeticao)
{
    Venda t;
    t.digitar("5X10");
    EXPECT_EQ(t.pedirPagamento(), "23,35");
    EXPECT_FALSE(t.fita().contains("             RELATORIO DE DESCONTOS"));

    t.digitar("10");
    const QString codbar = t.item(1, "itemcodbar").toString();
    const QString desc = t.item(1, "itemprodes").toString();
    // the report is on the tape while the payment screen is open
    QStringList fita;
    t.op.expectForm<TFormPagamento>("TFormPagamento", [&](TFormPagamento& f) {
           EXPECT_EQ(f.EditTotal, "25,20");
           fita = t.fita();
           f.FormKeyDown(Qt::Key_Escape, Qt::NoModifier);
       })
        .expectMessage("desistir do pagamento e retomar a venda?", mrYes, tmConfirmacao);
    t.tecla(Qt::Key_F5);
    t.op.verifyDone();
    ASSERT_GE(fita.size(), 6);
    EXPECT_EQ(fita.mid(fita.size() - 6),
              (QStringList{" ", "             RELATORIO DE DESCONTOS",
                           "ITEM CÓD  DESCRIÇÃO  QTD.UN.  VL_TAB(R$) VL_ITEM(R$)", QString(53, '-'), codbar + " " + desc,
                           RPad("6,000UN X 4,67", 18) + LPad("4,20g", 18)}));
    const QString horario = t.item(1, "itemdeschorario::text").toString();
    EXPECT_FALSE(horario.isEmpty());

    // asked again: the same prices, the same total
    EXPECT_EQ(t.pedirPagamento(), "25,20");
    EXPECT_EQ(t.cuptotal(), D("25.20"));
    EXPECT_EQ(t.item(1, "itemdeschorario::text").toString(), horario);

    // six more, rung up after the lines got 4,20: twelve units, 3,97
    t.digitar("6X10");
    EXPECT_EQ(t.pedirPagamento(), "47,64");
}

// A percentage band is taken from the list price: asking for payment again
// never takes it off twice.
TEST(FaixaQuantidade, PercentualNaoAcumula)
{
    Venda t;
    t.sql.exec("update descqtdei set dqivl = null where dqidqcod = 1");
    t.digitar("4X10");
    t.digitar("2X10");
    for (int vez = 0; vez < 3; ++vez) {
        SCOPED_TRACE(vez);
        // 4,67 - 10 % = 4,203; the lines 16,812 and 8,406 are 16,81 and 8,41
        EXPECT_EQ(t.pedirPagamento(), "25,22");
        EXPECT_EQ(t.cuptotal(), D("25.22"));
        EXPECT_EQ(t.item(1, "itemvlven").toDecimal(), D("4.203"));
        EXPECT_EQ(t.item(2, "itemvltotal").toDecimal(), D("8.41"));
    }
    // six more: the 15 % band, still from the list price (3,9695; lines
    // 15,88 + 7,94 + 23,82)
    t.digitar("6X10");
    EXPECT_EQ(t.pedirPagamento(), "47,64");
    EXPECT_EQ(t.item(1, "itemvlven").toDecimal(), D("3.9695"));
}

TEST(Percentual, ArredondaUmaVezMeioParaPar)
{
    struct Caso { const char* base; const char* p; const char* esperado; };
    const Caso casos[] = {{"30", "10", "3"},         {"9.99", "15", "1.4985"}, {"4.67", "15", "0.7005"},
                          {"0.0005", "10", "0"},     {"0.0015", "10", "0.0002"}, {"0.0025", "10", "0.0002"}};
    for (const Caso& k : casos) EXPECT_EQ(PercentualDe(D(k.base), D(k.p)), D(k.esperado)) << k.base << " " << k.p;
    EXPECT_EQ(PercentualSobre(D("1"), D("9.99")), D("10.01"));
    EXPECT_EQ(PercentualSobre(D("3"), D("30")), D("10"));
}
