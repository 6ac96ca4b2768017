// A day at the terminal with cards on, through the sale screen's keys: the
// card layer starts with the program, receipts open, a card shares a receipt
// with cash, the document goes in contingency, and the next receipt's card
// is measured against that receipt alone.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "Terminal.h"
#include "payment/TFormPagamento.h"

namespace {
void pagar(TFormPagamento& f, const char* valor, int key)
{
    if (valor) f.EditRestante = valor;
    f.FormKeyDown(key, Qt::NoModifier);
}
}  // namespace

TEST(CartaoNoDia, DuasVendasComCartaoEDinheiro)
{
    Terminal t;
    t.sql.exec("update pdv set pdvusatef='S'");
    {
        QFile ini(t.ctx.caminho(kArquivoConfig));
        ASSERT_TRUE(ini.open(QIODevice::Append));
        ini.write(("\n[TEF]\nbiblioteca=" + QString(VELMORA_PGWEBSIM) + "\npasta=" + t.dir.filePath("PGWebLib") +
                   "\n").toUtf8());
    }
    // the card the simulator reads carries its whole number
    QDir().mkpath(t.dir.filePath("PGWebLib"));
    {
        QFile cenario(t.dir.filePath("PGWebLib/cenario.json"));
        ASSERT_TRUE(cenario.open(QIODevice::WriteOnly));
        cenario.write(R"({"venda": {"pan": "5500005555555559"}})");
    }
    // no authority to reach: fiscal documents go in contingency at once
    ApontarAutoridade(t.dir.path(), "https://127.0.0.1:1/ws/");
    t.form.cartao().TempoDestaqueViaMs = 0;
    t.iniciar();
    t.op.verifyDone();
    ASSERT_TRUE(t.dm.ACBrTEFD1.Inicializado()) << t.dm.erroTEF.toStdString();

    auto nsus = [&](int cup) {
        return t.valor("select string_agg(trim(pagtefnsu), ',') from pag where pagcupcod=:0 and pagfintipo='TEF'", cup)
            .toString();
    };

    // first receipt: card 3,00 and the rest in cash
    t.op.expectMessage("Nota legal?", mrNo, tmConfirmacao);
    t.digitar("1");
    ASSERT_FALSE(t.form.tela().MemoPainel.contains("TEF NAO ENCONTRADO")) << t.form.tela().MemoPainel.toStdString();
    const int cupA = t.cupom();
    ASSERT_GT(cupA, 0);
    t.op.expectForm<TFormPagamento>("TFormPagamento", [](TFormPagamento& f) {
        pagar(f, "3,00", Qt::Key_F5);
        pagar(f, nullptr, Qt::Key_F1);
        EXPECT_TRUE(f.fechado());
    });
    t.tecla(Qt::Key_F5);
    t.op.verifyDone();
    EXPECT_EQ(t.valor("select cupsefazsituacao from cupom where cupcod=:0", cupA).toString(), "CONTINGENCIA");
    EXPECT_TRUE(t.dm.ACBrTEFD1.RespostasPendentes.empty());
    const QString nsuA = nsus(cupA);
    ASSERT_FALSE(nsuA.isEmpty());
    QString papel = t.impresso().join('\n');
    EXPECT_EQ(papel.count("NSU: " + nsuA + " "), 2) << papel.toStdString();   // the customer's and the store's copies

    // second receipt: one card for all of it
    t.tecla(Qt::Key_F1);
    QFile(t.impressora).remove();
    t.op.expectMessage("Nota legal?", mrNo, tmConfirmacao);
    t.digitar("1");
    const int cupB = t.cupom();
    ASSERT_NE(cupB, cupA);
    t.op.expectForm<TFormPagamento>("TFormPagamento", [](TFormPagamento& f) {
        pagar(f, nullptr, Qt::Key_F5);
        EXPECT_TRUE(f.fechado());
    });
    t.tecla(Qt::Key_F5);
    t.op.verifyDone();
    const QString nsuB = nsus(cupB);
    ASSERT_FALSE(nsuB.isEmpty());
    EXPECT_EQ(t.valor("select cuppago - cuptotal from cupom where cupcod=:0", cupB).toDecimal(), Decimal());
    papel = t.impresso().join('\n');
    EXPECT_TRUE(papel.contains("NSU: " + nsuB + " ")) << papel.toStdString();
    EXPECT_FALSE(papel.contains("NSU: " + nsuA + " ")) << papel.toStdString();
    EXPECT_EQ(t.valor("select count(*) from pag where pagfintipo='TEF' and pagtefimpresso is null").toInt(), 0);

    // the card log beside the program's log: both sales, the number masked
    QFile log(t.ctx.caminho("log/logtef.txt"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly)) << log.fileName().toStdString();
    const QString linhas = QString::fromUtf8(log.readAll());
    EXPECT_EQ(linhas.count("PW_iNewTransac(0x21 venda)"), 2) << linhas.toStdString();
    EXPECT_TRUE(linhas.contains("NSU " + nsuA) && linhas.contains("NSU " + nsuB));
    EXPECT_TRUE(linhas.contains("550000******5559"));
    EXPECT_FALSE(linhas.contains("5500005555555559"));
    EXPECT_FALSE(papel.isEmpty());
}
