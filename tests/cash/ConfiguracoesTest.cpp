// The settings page of the management menu: the terminal row edited, checked
// against what its columns hold, saved and applied; the certificate and
// printer choosers, the test page and the card test.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "Terminal.h"
#include "cash/ConfiguracoesPDV.h"
#include "cash/TFormMenuGeral.h"
#include "payment/TefJanelas.h"

namespace {

// Fixture for the settings tests. Before each test body, SetUp points the terminal row's NFC-e
// printer column at the fixture's `impressora` and then calls `entrar`.
class Configuracoes : public ::testing::Test, public PdvTeste {
protected:
    void SetUp() override
    {
        // The row is changed before `entrar` runs, so anything `entrar` reads from the row already
        // sees this printer.
        sql.exec("update pdv set pdvimpressoranfce='" + impressora + "'");
        entrar();
    }
    // Reads one column of the pdv row cast to text, so numbers come back in the database's own
    // notation. For example, "7,5" typed into a control reads back as "7.5000".
    QString coluna(const QString& c) { return valor("select " + c + "::text from pdv").toString(); }
};

// Sets every control on page 2 and saves. A second menu then reopens the page, and each control
// must show what was typed while the row holds the expected text.
TEST_F(Configuracoes, CadaControleGravaEVoltaIgualDepoisDeReabrir)
{
    // column, what the control gives, what the row holds after saving
    const struct {
        const char* coluna;
        const char* texto;
        // When null, the stored text is compared, trimmed, against what was typed. Otherwise it
        // must match this text exactly, as with numeric columns that gain decimals.
        const char* gravado;
    } casos[] = {
        {"pdvnum", "007", "007"},
        {"pdvdes", "CAIXA DA FRENTE", "CAIXA DA FRENTE"},
        {"pdvlojacod", "3", "3"},
        {"pdvcxcod", "12", "12"},
        {"pdvvlmaxsobrafalta", "7,5", "7.5000"},
        {"pdvusagaveta", "N", "N"},
        {"pdvusabalanca", "S", "S"},
        {"pdvusarca", "S", "S"},
        {"pdvusaclientecart", "S", "S"},
        {"pdvimprimeped", "S", "S"},
        {"pdvusabuscaproduto", "N", "N"},
        {"pdvusasincronismo", "N", "N"},
        {"pdvenvcont", "N", "N"},
        {"pdvusadesc", "N", "N"},
        {"pdvambientedesc", "C", "C"},
        {"pdvusaconcentrador", "S", "S"},
        {"pdv_usa_fech_cego", "S", "S"},
        {"pdvpermitefecharcaixa", "S", "S"},
        {"pdvdirsinc", "/srv/sinc", "/srv/sinc"},
        {"pdvdirxml", "/srv/xml", "/srv/xml"},
        {"pdvimpressoramodelo", "10=ppEscGPrinter", nullptr},
        {"pdvpreviewdanfe", "S", "S"},
        {"pdvsefazambiente", "P", "P"},
        {"pdvcertnumserie", "0A1B", "0A1B"},
        {"pdvidcsc", "000007", "000007"},
        {"pdvseqnf", "15", "15"},
        {"pdvserienf", "2", "2"},
        {"pdvopnfnf", "3", "3"},
        {"pdvseqdoc", "4", "4"},
        {"pdvseriedoc", "5", "5"},
        {"pdvopnfdoc", "6", "6"},
        {"pdvnfesslcryptlib", "cryNone", "cryNone"},
        {"pdvnfesslhttplib", "", ""},
        {"pdvnfessllib", "libCustom", "libCustom"},
        {"pdvnfesslxmlsignlib", "xsXmlSec", "xsXmlSec"},
        {"pdvnfessltype", "LT_TLSv1_3", "LT_TLSv1_3"},
        {"pdv_inf_compl", "LINHA 1\nLINHA 2", nullptr},
        {"pdvusasat", "S", "S"},
        {"pdvsatarqlog", "sat.log", nullptr},
        {"pdvsatdll", "/opt/sat/libsat.so", nullptr},
        {"pdvsatversao", "0,08", "0.0800"},
        {"pdvsatmodelo", "2", "2"},
        {"pdvsatshcnpj", "16716114000172", nullptr},
        {"pdvsatshassinatura", "SGVsbG8=", "SGVsbG8="},
        {"pdvusatef", "S", "S"},
        {"pdvtefrede", "GETNET", nullptr},
        {"pdvpixpsp", "Sicoob", nullptr},
        {"pdvpixambiente", "P", "P"},
        {"pdvpixtimeout", "45", "45"},
        {"pdvpixchave", "loja@example.com", nullptr},
        {"pdvpixtipochave", "tchEmail", nullptr},
        {"pdvpixclientid", "cliente-1", nullptr},
    };
    {
        // This scope destroys the first menu before the second one reads the row, so nothing can
        // come from the first menu's memory.
        TFormMenuGeral m(form.caixa());
        m.FormShow();
        // Page 2 is the one these tests edit and check.
        m.mudarPagina(2);
        for (const auto& c : casos) m.alterarCampo(c.coluna, c.texto);
        // Any changed control puts the page into editing; the save below must end that state.
        ASSERT_TRUE(m.configuracaoEditando());
        // Both expectations are queued before the click, in the order the save shows them: first
        // the success notice, then the TEF complaint raised while applying "pdvusatef" = "S".
        op.expectMessage("Dados gravados com sucesso!", mrOk, tmInformacao);
        // the loader applied "Usa TEF" at once: this folder has no card library
        op.expectMessage("Biblioteca do TEF não encontrada", mrOk);
        // `comando` runs the click while the queued answers are given. `verifyDone` then checks
        // that each expectation was used.
        m.comando([&] { m.bbSalvarClick(); });
        op.verifyDone();
        EXPECT_FALSE(m.configuracaoEditando());
    }
    // the row as a new menu (or a restart) reads it
    TFormMenuGeral outro(form.caixa());
    // A fresh menu loads only what the row holds, as after a restart.
    outro.FormShow();
    outro.mudarPagina(2);
    for (const auto& c : casos) {
        SCOPED_TRACE(c.coluna);
        EXPECT_EQ(outro.valorCampo(c.coluna), QString(c.texto));
        const QString gravado = coluna(c.coluna);
        // Where `gravado` is null, the trimmed stored text must equal the typed text.
        if (c.gravado) EXPECT_EQ(gravado, QString(c.gravado));
        else EXPECT_EQ(gravado.trimmed(), QString(c.texto));
    }
    // the settings took effect at once
    EXPECT_TRUE(ctx.UsaFechCego);
    EXPECT_FALSE(ctx.UsaSincronismo);
    EXPECT_EQ(dm.ACBrPosPrinter1.Modelo, 10);
}

// Each value breaks its column's rule and must be refused with a warning containing the listed
// text. Examples: five characters where at most 4 fit, "3,5" where an integer is required, a
// number too large for the column, and lowercase "s" where only listed letters are valid.
TEST_F(Configuracoes, ValorQueNaoCabeNaColunaNadaGrava)
{
    const struct {
        const char* coluna;
        const char* texto;
        const char* mensagem;
    } casos[] = {
        {"pdvnum", "12345", "no máximo 4 caracteres"},
        {"pdvseqnf", "12a", "número inteiro"},
        {"pdvpixtimeout", "3,5", "número inteiro"},
        {"pdvvlmaxsobrafalta", "dez", "informe um número"},
        {"pdvvlmaxsobrafalta", "12345678901,5", "grande demais"},
        {"pdvimpressoramodelo", "13=ppOutra", "não é uma das opções"},
        {"pdvtefrede", "REDE X", "não é uma das opções"},
        {"pdvsefazambiente", "X", "Escolha uma das opções"},
        {"pdvusagaveta", "s", "Valor inválido"},
    };
    // The whole row is captured as JSON, so the final check catches a write to any column.
    const QString antes = valor("select row_to_json(pdv)::text from pdv").toString();
    for (const auto& c : casos) {
        SCOPED_TRACE(c.coluna);
        // Each case gets a menu of its own, so one refused edit cannot carry into the next.
        TFormMenuGeral m(form.caixa());
        m.FormShow();
        m.mudarPagina(2);
        // A valid change rides along, which shows that one bad field blocks the whole save and not
        // only its own column.
        m.alterarCampo("pdvdes", "OUTRO NOME");
        m.alterarCampo(c.coluna, c.texto);
        op.expectMessage(c.mensagem, mrOk, tmAdvertencia);
        m.comando([&] { m.bbSalvarClick(); });
        op.verifyDone();
        // the edit stays on the page to be mended
        EXPECT_TRUE(m.configuracaoEditando());
        EXPECT_EQ(m.valorCampo(c.coluna), QString(c.texto));
    }
    // No case wrote anything, not even the valid "OUTRO NOME".
    EXPECT_EQ(valor("select row_to_json(pdv)::text from pdv").toString(), antes);
}

// The database itself refuses the save. The page warns with the database's reason, writes nothing,
// and applies nothing to the context. The pending edits stay, so correcting one field and saving
// again stores both changes.
TEST_F(Configuracoes, GravacaoRecusadaPeloBancoNaoEhAnunciada)
{
    // The constraint lets the page's own checks pass and makes only the database reject
    // "PROIBIDO".
    sql.exec("alter table pdv add constraint pdv_nome_proibido check (pdvdes <> 'PROIBIDO')");
    TFormMenuGeral m(form.caixa());
    m.FormShow();
    m.mudarPagina(2);
    m.alterarCampo("pdvdes", "PROIBIDO");
    m.alterarCampo("pdv_usa_fech_cego", "S");
    op.expectMessage("Configurações não gravadas: ", mrOk, tmAdvertencia);
    m.comando([&] { m.bbSalvarClick(); });
    op.verifyDone();
    // "CAIXA 01" is the row's starting description, so neither column changed.
    EXPECT_EQ(coluna("pdvdes"), "CAIXA 01");
    EXPECT_EQ(coluna("pdv_usa_fech_cego"), "N");
    // A failed save must not apply the blind-closing flag to the running context.
    EXPECT_FALSE(ctx.UsaFechCego);
    EXPECT_EQ(m.valorCampo("pdvdes"), "PROIBIDO");

    // mended, the same page saves
    m.alterarCampo("pdvdes", "PERMITIDO");
    op.expectMessage("Dados gravados com sucesso!", mrOk, tmInformacao);
    m.comando([&] { m.bbSalvarClick(); });
    op.verifyDone();
    EXPECT_EQ(coluna("pdvdes"), "PERMITIDO");
    // The fech-cego change made before the failure was still pending and is saved along with the
    // corrected name.
    EXPECT_EQ(coluna("pdv_usa_fech_cego"), "S");
}

// Saving with nothing changed shows nothing. Leaving page 2 and coming back reloads the row, which
// drops the unsaved edit and ends editing.
TEST_F(Configuracoes, SemMudancaNadaAconteceESairDaPaginaDescarta)
{
    TFormMenuGeral m(form.caixa());
    m.FormShow();
    m.mudarPagina(2);
    // No message is queued here, so any notice from this save would be unexpected.
    m.comando([&] { m.bbSalvarClick(); });   // nothing changed: nothing shown
    m.alterarCampo("pdvdes", "NAO GRAVADO");
    EXPECT_EQ(m.valorCampo("pdvdes"), "NAO GRAVADO");
    // Switching to page 3 and back to page 2 is what discards the pending edit.
    m.mudarPagina(3);
    m.mudarPagina(2);
    EXPECT_EQ(m.valorCampo("pdvdes"), "CAIXA 01");
    EXPECT_FALSE(m.configuracaoEditando());
    op.verifyDone();
    EXPECT_EQ(coluna("pdvdes"), "CAIXA 01");
}

// The three secret columns never appear in their controls, though the page can tell that a value
// is stored. A blank field keeps the stored secret, and a typed one replaces it.
TEST_F(Configuracoes, SegredosNaoSaoMostradosEsoSaoGravadosQuandoDigitados)
{
    // Seeds the secrets directly in the row, as if saved earlier.
    sql.exec("update pdv set pdvcsc='CSC-ANTIGO', pdvpixclientsecret='SEGREDO-PIX', pdvsatcodativacao='123456'");
    TFormMenuGeral m(form.caixa());
    m.FormShow();
    m.mudarPagina(2);
    for (const char* c : {"pdvcsc", "pdvpixclientsecret", "pdvsatcodativacao"}) {
        // The control is empty even though the column holds a value.
        EXPECT_EQ(m.valorCampo(c), "") << c;
        EXPECT_TRUE(m.segredoGravado(c)) << c;
    }
    // an empty secret field is "unchanged", not "erase"
    m.alterarCampo("pdvcsc", "");
    m.alterarCampo("pdvdes", "OUTRO");
    m.alterarCampo("pdvpixclientsecret", "NOVO-SEGREDO");
    op.expectMessage("Dados gravados com sucesso!", mrOk, tmInformacao);
    m.comando([&] { m.bbSalvarClick(); });
    op.verifyDone();
    EXPECT_EQ(coluna("pdvcsc"), "CSC-ANTIGO");
    // Trimmed because the stored text may carry padding; the typed secret replaced the old one.
    EXPECT_EQ(coluna("pdvpixclientsecret").trimmed(), "NOVO-SEGREDO");
    // This secret was never touched, so it survives the save unchanged.
    EXPECT_EQ(coluna("pdvsatcodativacao").trimmed(), "123456");
    EXPECT_EQ(coluna("pdvdes"), "OUTRO");
}

// Four files sit in the certificate folder: one good, one expired, one whose stored password is
// wrong, and one that is not a certificate. The chooser lists them in name order, each with its
// validity or the reason it is refused. A wrong stored password is asked for again and, once
// right, is saved beside the file.
TEST_F(Configuracoes, EscolhaDoCertificadoDizPorQueRecusaUmArquivo)
{
    const QString pasta = dm.pastaCertificados();
    ASSERT_TRUE(QDir().mkpath(pasta));
    // The arguments are file, serial, days of validity and password. Serial 0xB0A is shown as
    // "0B0A", and 200 days match `vence` below.
    CriarCertificadoTeste(pasta + "/a_bom.pfx", 0xB0A, 200, "certo");
    CriarCertificadoTeste(pasta + "/b_vencido.pfx", 0xDEAD, -3, "certo");
    // Created with password "certo", while its sidecar file below holds "errada".
    CriarCertificadoTeste(pasta + "/c_senha.pfx", 0xC0DE, 100, "certo");
    {
        QFile s(pasta + "/c_senha.pfx.senha");
        ASSERT_TRUE(s.open(QIODevice::WriteOnly | QIODevice::Truncate));
        s.write("errada");
    }
    {
        // Plain text with a .pfx name and its own sidecar, so it is refused as an invalid file and
        // not for a missing password.
        QFile f(pasta + "/d_texto.pfx");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("isto nao e um certificado\n");
        QFile s(pasta + "/d_texto.pfx.senha");
        ASSERT_TRUE(s.open(QIODevice::WriteOnly));
        s.write("x");
    }
    TFormMenuGeral m(form.caixa());
    m.FormShow();
    m.mudarPagina(2);
    // The good certificate's expiry date: today plus the 200 days it was created with.
    const QDate vence = QDate::currentDate().addDays(200);

    QStringList opcoes;
    QString detalhes;
    // Queues the chooser form. The callback records the option texts and the details memo, then
    // picks entry `i`.
    auto escolher = [&](int i) {
        op.expectForm<TFormMenuTEF>("TFormMenuTEF", [&opcoes, &detalhes, i](TFormMenuTEF& f) {
            opcoes = f.Opcoes;
            detalhes = f.Memo;
            f.selecionar(i);
            f.ok();
        });
    };
    // the good one: its serial and validity
    escolher(0);
    m.comando([&] { m.sbtnGetCertClick(); });
    op.verifyDone();
    // One option for each of the four files.
    ASSERT_EQ(opcoes.size(), 4);
    EXPECT_EQ(opcoes[0], "a_bom.pfx - válido até " + vence.toString("dd/MM/yyyy"));
    for (const char* d : {"Titular: LOJA DEMO LTDA:12345678000195", "CNPJ: 12.345.678/0001-95", "Série: 0B0A"})
        EXPECT_TRUE(detalhes.contains(d)) << detalhes.toStdString();
    EXPECT_TRUE(opcoes[1].contains("vencido")) << opcoes[1].toStdString();
    EXPECT_TRUE(opcoes[2].contains("Senha do certificado digital incorreta")) << opcoes[2].toStdString();
    EXPECT_TRUE(opcoes[3].contains("inválido")) << opcoes[3].toStdString();
    // Picking the good file fills the serial control and the certificate label with its expiry
    // date.
    EXPECT_EQ(m.valorCampo("pdvcertnumserie"), "0B0A");
    EXPECT_EQ(m.LabelCertificado, "Certificado (válido até " + vence.toString("dd/MM/yyyy") + ")");

    // refused ones say why and change nothing
    escolher(1);
    op.expectMessage("Certificado recusado: Certificado vencido em", mrOk, tmAdvertencia);
    m.comando([&] { m.sbtnGetCertClick(); });
    escolher(3);
    op.expectMessage("Certificado recusado: Arquivo de certificado inválido", mrOk, tmAdvertencia);
    m.comando([&] { m.sbtnGetCertClick(); });
    // a wrong password is asked again; a wrong answer is refused, the right one kept
    escolher(2);
    op.expectForm<TFormObtemCampo>("TFormObtemCampo", [](TFormObtemCampo& f) {
        EXPECT_TRUE(f.Ocultar);
        f.digitar("outra");
        f.ok();
    });
    op.expectMessage("Certificado recusado: Senha do certificado digital incorreta", mrOk, tmAdvertencia);
    m.comando([&] { m.sbtnGetCertClick(); });
    op.verifyDone();
    // After that refusal, the serial is still the good file's serial.
    EXPECT_EQ(m.valorCampo("pdvcertnumserie"), "0B0A");
    escolher(2);
    op.expectForm<TFormObtemCampo>("TFormObtemCampo", [](TFormObtemCampo& f) {
        f.digitar("certo");
        f.ok();
    });
    m.comando([&] { m.sbtnGetCertClick(); });
    op.verifyDone();
    // With the right password, that file's serial is taken. Its sidecar now holds "certo".
    EXPECT_EQ(m.valorCampo("pdvcertnumserie"), "C0DE");
    QFile senha(pasta + "/c_senha.pfx.senha");
    ASSERT_TRUE(senha.open(QIODevice::ReadOnly));
    EXPECT_EQ(senha.readAll(), "certo");
    // Neither group nor others may read the password file.
    EXPECT_EQ(QFileInfo(senha).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());

    // saved, the loader finds it by that serial
    op.expectMessage("Dados gravados com sucesso!", mrOk, tmInformacao);
    m.comando([&] { m.bbSalvarClick(); });
    op.verifyDone();
    EXPECT_EQ(coluna("pdvcertnumserie"), "C0DE");
    // After saving, the loader finds the certificate by its stored serial and holds a valid one.
    EXPECT_TRUE(dm.ACBrNFe1.certificado.valido());
}

// The printer chooser offers three routes: a print queue, a device, or a typed network address.
// Queue and device lists come from the injected lambdas, not from the machine.
TEST_F(Configuracoes, EscolhaDaImpressoraGuardaFilaPortaOuEndereco)
{
    TFormMenuGeral m(form.caixa());
    // These replace the machine's own lookup of queues and devices, so the first two options are
    // known.
    m.filasImpressao = [] { return QStringList{"termica"}; };
    m.dispositivosImpressao = [] { return QStringList{"/dev/usb/lp0"}; };
    m.FormShow();
    m.mudarPagina(2);
    const struct {
        int opcao;
        const char* digitado;
        const char* rota;
        const char* mensagem;
    } casos[] = {
        {0, nullptr, "termica", nullptr},
        {1, nullptr, "/dev/usb/lp0", nullptr},
        {2, "192.168.0.50:9100", "192.168.0.50:9100", nullptr},
        {2, "192.168.0.50; rm -rf /", "192.168.0.50:9100", "Endereço de impressora inválido"},
        {2, "impressora:99999", "192.168.0.50:9100", "Endereço de impressora inválido"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.opcao);
        op.expectForm<TFormMenuTEF>("TFormMenuTEF", [&c](TFormMenuTEF& f) {
            // Each pick sees the same three options: queue, device, network address.
            ASSERT_EQ(f.Opcoes.size(), 3);
            f.selecionar(c.opcao);
            f.ok();
        });
        if (c.digitado)
            op.expectForm<TFormObtemCampo>("TFormObtemCampo", [&c](TFormObtemCampo& f) {
                f.digitar(c.digitado);
                f.ok();
            });
        if (c.mensagem) op.expectMessage(c.mensagem, mrOk, tmAdvertencia);
        m.comando([&] { m.sbtnGetImpClick(); });
        op.verifyDone();
        // Port 99999 is beyond the TCP port range, and text with shell characters is no address,
        // so both are refused.
        EXPECT_EQ(m.valorCampo("pdvimpressoranfce"), QString(c.rota));
    }
}

// The test page goes to the fixture's printer with accented text, a QR code and a cut. Then a
// network route nobody answers gives the printer's own error, and the menu stays open.
TEST_F(Configuracoes, TesteDeImpressaoSaiNaImpressoraComAcentosEQrCode)
{
    // The components are loaded first, so the printer is set up from the row before the click.
    dm.CarregarACBR();
    TFormMenuGeral m(form.caixa());
    m.comando([&] { m.sbTestarImpressoraClick(); });
    op.verifyDone();
    const QStringList linhas = impresso();
    const QString todas = linhas.join('\n');
    EXPECT_TRUE(todas.contains("* TESTE DE IMPRESSÃO *")) << todas.toStdString();
    EXPECT_TRUE(todas.contains("áàâãéêíóôõúüç")) << todas.toStdString();
    EXPECT_TRUE(todas.contains("[QR:TESTE DE IMPRESSAO]")) << todas.toStdString();
    EXPECT_TRUE(todas.contains("[CORTE]")) << todas.toStdString();

    // a network printer nobody answers: the printer's own message, the menu stays
    dm.ACBrPosPrinter1.Desativar();
    // RAW:host:port form; port 1 on loopback is one where nothing answers.
    dm.ACBrPosPrinter1.Porta = "RAW:127.0.0.1:1";
    op.expectMessage("Não foi possível conectar à impressora 127.0.0.1:1", mrOk);
    m.comando([&] { m.sbTestarImpressoraClick(); });
    op.verifyDone();
    // The failed test page does not close the menu.
    EXPECT_FALSE(m.fechado());
}

// The card library points at a file that does not exist, and TEF is uninitialised, so the button's
// own attempt to start it fails. The error is shown with the message queued below.
TEST_F(Configuracoes, TestarTEFSemBibliotecaDizAFalha)
{
    dm.ACBrTEFD1.Biblioteca = dir.filePath("nao-existe.so");
    dm.ACBrTEFD1.DesInicializar();
    TFormMenuGeral m(form.caixa());
    op.expectMessage("Falha ao ativar TEF PayGoWeb\r\n", mrOk, tmErro);
    m.comando([&] { m.btTestarTEFClick(); });
    op.verifyDone();
}

}  // namespace
