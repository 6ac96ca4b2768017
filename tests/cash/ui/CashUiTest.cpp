// The cash windows draw their form and hand keys to it: the menu's pages
// and function keys, the dialogs' fields, Enter and Esc.
#include <QApplication>
#include <QClipboard>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>

#include "DecimalTeste.h"
#include "ScriptedOperator.h"
#include "Terminal.h"
#include "Widgets.h"

#include "cash/TFormFechCX.h"
#include "cash/TFormFechCego.h"
#include "cash/TFormMenuGeral.h"
#include "cash/TFormSangria.h"
#include "cash/ui/FormFechCXDialog.h"
#include "cash/ui/FormFechCegoDialog.h"
#include "cash/ui/FormMenuGeralDialog.h"
#include "cash/ui/FormOperacaoCaixaDialog.h"
#include "sale/TFormPrincipal.h"

// The sale screen the windows belong to, without a database.
class CashUi : public ::testing::Test {
protected:
    Contexto ctx;
    TDM dm{ctx};
    TFormPrincipal principal{ctx, dm};
};

TEST_F(CashUi, MenuTemAsCincoPaginasEAsTeclasAgemEmQualquerPagina)
{
    ScriptedOperator op;
    ScopedOperatorPort porta(op);
    // F5 reads the unsettled balance: without a database that is an error shown to the operator
    op.expectMessage("", mrOk, tmAdvertencia);
    TFormMenuGeral menu(principal.caixa());
    menu.FormShow();
    FormMenuGeralDialog d(menu);
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    ASSERT_EQ(d.size(), QSize(1023, 829));
    ASSERT_EQ(d.windowTitle(), QString("Menu Fiscal"));
    ASSERT_EQ(d.PageControl1->count(), 5);
    const QStringList paginas{"Operações de Caixa", "Exportação", "Configurações", "Administração", "Diagnóstico"};
    for (int i = 0; i < 5; ++i) ASSERT_EQ(d.PageControl1->tabText(i), paginas[i]);
    ASSERT_EQ(d.PageControl1->currentIndex(), 0);
    QStringList botoes;
    for (const char* nome : {"bbAbrir", "bbSuprimento", "bbSangria", "bbAbrirGaveta", "bbFechar", "bbCadastro"})
        botoes << d.findChild<QPushButton*>(nome)->text();
    ASSERT_EQ(botoes, (QStringList{"Abrir Caixa (F1)", "Suprimento (F2)", "Sangria (F3)", "Abrir Gaveta (F4)",
                                  "Fechamento Caixa (F5)", "Cadastro PDV"}));

    d.PageControl1->setCurrentIndex(2);
    ASSERT_EQ(menu.PageControl1, 2);
    QWidget* campo = d.findChild<QWidget*>("pdvnum");
    ASSERT_TRUE(campo && campo->isEnabled());
    QTest::keyClick(d.PageControl1->currentWidget(), Qt::Key_F5);
    ASSERT_TRUE(d.isVisible());
    QTest::keyClick(d.PageControl1->currentWidget(), Qt::Key_Escape);
    ASSERT_TRUE(!d.isVisible());
    ASSERT_EQ(d.result(), int(mrCancel));
    op.verifyDone();
}

TEST_F(CashUi, DialogoDeSangriaMostraPaineisEnterAvancaEscPergunta)
{
    ScriptedOperator op;
    ScopedOperatorPort porta(op);
    op.expectMessage("Tem certeza que deseja desistir da operação?", mrNo, tmConfirmacao)
        .expectMessage("Tem certeza que deseja desistir da operação?", mrYes, tmConfirmacao);
    TFormSangria f(principal.caixa());
    f.paineis = {{"Fundo de caixa:", "150,00"}, {"Total disponível p/ saque:", "30,00"}};
    FormOperacaoCaixaDialog d(f);
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    ASSERT_EQ(d.windowTitle(), QString("Sangria"));
    ASSERT_EQ(d.Banner->text(), QString("SANGRIA"));
    QStringList textos;
    for (QLabel* l : d.findChildren<QLabel*>()) textos << l->text();
    ASSERT_TRUE(textos.contains("Total disponível p/ saque:"));
    ASSERT_TRUE(textos.contains("30,00"));
    ASSERT_TRUE(textos.contains(TFormSangria::kObservacao));
    ASSERT_EQ(d.CBFin->currentIndex(), -1);

    ASSERT_EQ(QApplication::focusWidget(), d.EditValor);
    QTest::keyClicks(d.EditValor, "12,5");
    ASSERT_EQ(f.EditValor, QString("12,5"));
    QTest::keyClick(d.EditValor, Qt::Key_Return);
    ASSERT_EQ(QApplication::focusWidget(), d.CBFin);
    d.CBFin->setCurrentIndex(1);
    ASSERT_EQ(f.CBFin, 1);
    QTest::keyClick(d.CBFin, Qt::Key_Return);
    ASSERT_EQ(QApplication::focusWidget(), d.EditObs);
    QTest::keyClicks(d.EditObs, "troco");
    ASSERT_EQ(d.EditObs->text(), QString("TROCO"));
    ASSERT_EQ(f.EditObs, QString("TROCO"));

    QTest::keyClick(d.EditObs, Qt::Key_Escape);
    ASSERT_TRUE(d.isVisible());
    QTest::keyClick(d.EditObs, Qt::Key_Escape);
    ASSERT_TRUE(!d.isVisible());
    ASSERT_EQ(f.ModalResult, int(mrCancel));
    op.verifyDone();
}

TEST_F(CashUi, FechamentoCegoTemDezCamposDeValorECancelarPergunta)
{
    ScriptedOperator op;
    ScopedOperatorPort porta(op);
    op.expectMessage("Tem certeza que deseja desistir da operação?", mrNo, tmConfirmacao)
        .expectMessage("Tem certeza que deseja desistir da operação?", mrYes, tmConfirmacao);
    TFormFechCego form(principal.caixa());
    FormFechCegoDialog d(form);
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    ASSERT_EQ(d.findChild<QLabel*>("Banner")->text(), QString("FECHAMENTO DE CAIXA"));
    ASSERT_EQ(d.Campos.size(), 10);
    QStringList nomes;
    for (QLineEdit* e : d.Campos) nomes << e->objectName();
    ASSERT_EQ(nomes, TFormFechCego::kFinalizadoras);
    d.Campos[0]->setFocus();
    QTest::keyClicks(d.Campos[0], "1a5,5x0");
    ASSERT_EQ(form.Valores[0], QString("15,50"));
    QTest::keyClick(d.Campos[0], Qt::Key_Return);
    ASSERT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(d.Campos[1]));
    ASSERT_EQ(d.bbFechar->text(), QString("Fechar"));
    d.bbCancelar->click();
    ASSERT_TRUE(d.isVisible());
    QTest::keyClick(d.Campos[1], Qt::Key_Escape);
    ASSERT_TRUE(!d.isVisible());
    op.verifyDone();
}

TEST_F(CashUi, TelaDeFechamentoEscondeGavetaEAcertoSemSessaoAberta)
{
    ScriptedOperator op;
    ScopedOperatorPort porta(op);
    op.expectMessage("Tem certeza que deseja desistir da operação?", mrYes, tmConfirmacao);
    TFormFechCX form(principal.caixa());
    FormFechCXDialog d(form);
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    ASSERT_TRUE(d.bbImprimir->isVisible());
    ASSERT_TRUE(!d.bbAbrirGaveta->isVisible() && !d.bbAcertar->isVisible());
    ASSERT_EQ(d.bbAcertar->text(), QString("Acertar (F4)"));
    ASSERT_EQ(d.GridCancelamentos->horizontalHeaderItem(1)->text(), QString("Cupom"));
    QTest::keyClick(d.ListaAberturas, Qt::Key_Escape);
    ASSERT_TRUE(!d.isVisible());
    ASSERT_EQ(d.result(), int(mrCancel));
    op.verifyDone();
}

// The settings page over a real terminal row: shown when the page is, typed
// into, saved with its button.
class CashUiBanco : public ::testing::Test, public PdvTeste {
protected:
    void SetUp() override
    {
        sql.exec("update pdv set pdvimpressoranfce='" + impressora + "', pdvcsc='SEGREDO'");
        entrar();
    }
};

TEST_F(CashUiBanco, PaginaDeConfiguracoesMostraEditaEGrava)
{
    TFormMenuGeral menu(form.caixa());
    menu.FormShow();
    FormMenuGeralDialog d(menu);
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    auto* nome = d.findChild<QLineEdit*>("pdvdes");
    auto* csc = d.findChild<QLineEdit*>("pdvcsc");
    auto* cego = d.findChild<QCheckBox*>("pdv_usa_fech_cego");
    auto* modelo = d.findChild<QComboBox*>("pdvimpressoramodelo");
    ASSERT_TRUE(nome && csc && cego && modelo);
    d.PageControl1->setCurrentIndex(2);
    EXPECT_EQ(nome->text(), "CAIXA 01");
    EXPECT_EQ(modelo->currentText(), "1 =ppEscPosEpson");
    EXPECT_FALSE(cego->isChecked());
    // the secret is not on the page; the field says one is stored
    EXPECT_EQ(csc->text(), "");
    EXPECT_EQ(csc->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(csc->placeholderText().isEmpty());

    nome->selectAll();
    QTest::keyClicks(nome, "CAIXA DA ENTRADA");
    QTest::mouseClick(cego, Qt::LeftButton, {}, QPoint(5, cego->height() / 2));
    modelo->setCurrentText("0 =ppTexto");
    op.expectMessage("Dados gravados com sucesso!", mrOk, tmInformacao);
    d.findChild<QPushButton*>("bbSalvar")->click();
    op.verifyDone();
    EXPECT_EQ(valor("select pdvdes from pdv").toString(), "CAIXA DA ENTRADA");
    EXPECT_EQ(valor("select pdv_usa_fech_cego from pdv").toString(), "S");
    EXPECT_EQ(valor("select trim(pdvimpressoramodelo) from pdv").toString(), "0 =ppTexto");
    EXPECT_EQ(valor("select pdvcsc from pdv").toString(), "SEGREDO");
    EXPECT_TRUE(ctx.UsaFechCego);

    // an edit left on the page is dropped by leaving it
    nome->selectAll();
    QTest::keyClicks(nome, "RASCUNHO");
    d.PageControl1->setCurrentIndex(0);
    d.PageControl1->setCurrentIndex(2);
    EXPECT_EQ(nome->text(), "CAIXA DA ENTRADA");
    QTest::keyClick(d.PageControl1->currentWidget(), Qt::Key_Escape);
    EXPECT_EQ(valor("select pdvdes from pdv").toString(), "CAIXA DA ENTRADA");
}

// "Exportar PDF" writes the figures on screen into the program's reports
// folder and tells the operator the file.
// The diagnostics page: nothing checked until "Verificar"; then one coloured
// line per item, and the report on the clipboard without the CSC.
TEST_F(CashUiBanco, PaginaDeDiagnosticoColoreAsLinhasECopiaORelatorio)
{
    dm.ACBrPosPrinter1.Porta = impressora;
    dm.ACBrNFe1.Configuracoes.idCSC = "000001";
    dm.ACBrNFe1.Configuracoes.csc = "SEGREDO";
    TFormMenuGeral menu(form.caixa());
    menu.FormShow();
    FormMenuGeralDialog d(menu);
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    d.PageControl1->setCurrentIndex(4);
    auto* tabela = d.findChild<QTableWidget*>("GridDiagnostico");
    ASSERT_TRUE(tabela);
    EXPECT_EQ(tabela->rowCount(), 0);
    d.findChild<QPushButton*>("btDiagnostico")->click();
    ASSERT_EQ(tabela->rowCount(), 12);
    QMap<QString, int> linha;
    for (int i = 0; i < tabela->rowCount(); ++i) linha[tabela->item(i, 0)->text()] = i;
    const int imp = linha.value("Impressora", -1), cert = linha.value("Certificado digital", -1);
    ASSERT_GE(imp, 0);
    ASSERT_GE(cert, 0);
    EXPECT_EQ(tabela->item(imp, 1)->text(), "OK");
    EXPECT_EQ(tabela->item(cert, 1)->text(), "FALHA");
    EXPECT_FALSE(tabela->item(cert, 3)->text().isEmpty());
    EXPECT_NE(tabela->item(imp, 2)->background().color(), tabela->item(cert, 2)->background().color());

    d.findChild<QPushButton*>("btCopiarRelatorio")->click();
    const QString r = QGuiApplication::clipboard()->text();
    EXPECT_TRUE(r.contains("[FALHA] Certificado digital: ")) << r.toStdString();
    EXPECT_TRUE(r.contains("[OK] CSC: Informado (identificador 000001)")) << r.toStdString();
    EXPECT_FALSE(r.contains("SEGREDO"));
    op.verifyDone();
}

TEST_F(CashUi, ExportarPdfGravaORelatorioEDizOnde)
{
    QTemporaryDir pasta;
    ctx.pastaPrograma = pasta.path();
    ScriptedOperator op;
    ScopedOperatorPort porta(op);
    const QString arquivo = pasta.path() + "/relatorios/fechamento-42.pdf";
    op.expectMessage("Nenhum movimento selecionado.", mrOk, tmInformacao)
        .expectMessage("Relatório do fechamento gravado em " + arquivo, mrOk, tmInformacao);
    TFormFechCX form(principal.caixa());
    FormFechCXDialog d(form);
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    ASSERT_EQ(d.bbExportarPdf->text(), QString("Exportar PDF"));
    d.bbExportarPdf->click();   // no session on screen
    ASSERT_FALSE(QFile::exists(pasta.path() + "/relatorios"));

    form.AbertCod = 42;
    form.Dados.abertcod = 42;
    form.Dados.achou = form.Dados.aberta = true;
    form.Dados.operador = "operador";
    form.Dados.abertura = D("100");
    form.Dados.venda = D("90");
    form.Dados.finalizadoras = {{"DINHEIRO - DINHEIRO", D("140")}, {"PIX - PIX", D("40")}};
    // enough lines for a second page
    for (int i = 1; i <= 80; ++i) form.Dados.descontos.append({QString::number(i), D("0.5")});
    d.bbExportarPdf->click();
    op.verifyDone();
    ASSERT_TRUE(d.isVisible());
    QFile pdf(arquivo);
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    const QByteArray conteudo = pdf.readAll();
    ASSERT_TRUE(conteudo.startsWith("%PDF-"));
    ASSERT_EQ(conteudo.count("/Type /Page\n"), 2) << conteudo.count("/Type /Page");
}
