// The document manager's window: the list with its colours, the action
// button following the current row, marks by double click and title click.
#include <QApplication>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include "Terminal.h"
#include "Widgets.h"
#include "fiscal/gerenciador/TFormNFCe.h"
#include "fiscal/gerenciador/ui/Views.h"
#include "util/ui/QtOperatorPort.h"

TEST(GerenciadorUi, ListaComCoresMarcasEBotaoDaLinhaAtual)
{
    PdvTeste t;
    t.entrar();
    for (const char* s : {"NAO ENVIADO", "REJEITADO", "CONTINGENCIA"})
        InserirCupom(t.sql, {.opnf = 214, .numero = 1, .serie = 1, .sefaz = s, .fechadoAgora = true});
    RegistrarViewsGerenciador();
    QtOperatorPort porta;
    ScopedOperatorPort escopo(porta);
    TFormNFCe f(t.form, t.ctx, t.dm, t.form.emissao());
    f.FormShow();
    bool viu = false;
    QTimer::singleShot(0, [&] {
        QWidget* d = QApplication::activeModalWidget();
        ASSERT_TRUE(d);
        auto* grid = d->findChild<QTableWidget*>("DBGrid1");
        auto* acao = d->findChild<QPushButton*>("bbAcao");
        ASSERT_TRUE(grid && acao);
        ASSERT_EQ(grid->rowCount(), 3);
        EXPECT_EQ(d->windowTitle(), "DOCUMENTOS ELETRÔNICOS");
        int rejeitado = -1;
        for (int l = 0; l < 3; ++l)
            if (grid->item(l, 8)->text() == "REJEITADO") rejeitado = l;
        ASSERT_GE(rejeitado, 0);
        EXPECT_EQ(grid->item(rejeitado, 1)->foreground().color(), QColor(128, 128, 0));
        grid->setCurrentCell(rejeitado, 3);
        EXPECT_EQ(acao->text(), "&Reenviar");
        const QRect r = grid->visualItemRect(grid->item(rejeitado, 3));
        // a double click is a press and release, then the double-click event
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, r.center());
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, r.center());
        EXPECT_TRUE(f.ativo(rejeitado));
        EXPECT_EQ(f.marcados(), 1);
        EXPECT_EQ(grid->item(rejeitado, 0)->checkState(), Qt::Checked);
        QTest::mouseClick(grid->horizontalHeader()->viewport(), Qt::LeftButton, {},
                          QPoint(grid->horizontalHeader()->sectionViewportPosition(2) + 5, 5));
        EXPECT_EQ(f.marcados(), 2);
        EXPECT_FALSE(f.ativo(rejeitado));
        EXPECT_EQ(grid->item(rejeitado, 0)->checkState(), Qt::Unchecked);
        viu = true;
        d->close();
    });
    porta.executar(f);
    EXPECT_TRUE(viu);
}
