// The card terminal's windows, headless: the field's typing rules, the
// PayGo Web field kinds, the menu's shortcuts and the message countdown.
#include <gtest/gtest.h>

#include "payment/TefJanelas.h"
#include "payment/tef/ComponenteTEF.h"
#include "ScriptedOperator.h"

namespace {

// One typing case: how the field is set up (type, mask, minimum and maximum length, hidden,
// initial value), the keys fed in, and what the window must then show and return. The shown text
// and the answer differ for amounts ("R$ 123,45" against "123.45") and for hidden fields ("****"
// against "1234").
struct CasoCampo {
    const char* nome;
    TTipoCampo tipo;
    QString mascara;
    int minimo;
    int maximo;
    bool ocultar;
    QString inicial;
    QString teclas;        // '\b' is Backspace
    // Text the window shows after the keys, with mask literals, currency symbol and thousands
    // dots.
    QString exibido;
    // Value Resposta() returns; amounts come back with a dot as the decimal separator and no
    // grouping.
    QString resposta;
};

// Feeds the keys one at a time, so each character passes the field's typing rules on its own; a
// '\b' becomes apagar() instead of being typed.
void teclar(TFormObtemCampo& f, const QString& teclas)
{
    for (QChar c : teclas) {
        if (c == QLatin1Char('\b')) f.apagar();
        else f.digitar(QString(c));
    }
}

}  // namespace

TEST(TFormObtemCampo, DigitacaoPorTipoEMascara)
{
    // Each '@' position of the card terminal's mask becomes '*' in the window's mask, and the
    // punctuation stays as literals; the result is reused by the "mascara PayGo" case.
    const QString cnpj = MascaraPayGoParaJanela("@@.@@@.@@@/@@@@-@@");
    ASSERT_EQ(cnpj, "**.***.***/****-**");
    // Amounts fill from the right as cents: 1,2,3,4,5 gives 12345 cents, shown "R$ 123,45". In
    // "moeda zeros" the leading zeros add nothing, the 'a' is refused, 1 and 2 make 0,12, and
    // Backspace drops the 2, leaving 0,01. With the initial value 12,34, typing 5 shifts it to
    // 123,45.
    const CasoCampo casos[] = {
        {"moeda", tcoCurrency, "", 0, 0, false, "", "12345", "R$ 123,45", "123.45"},
        {"moeda milhar", tcoCurrency, "", 0, 0, false, "", "123456", "R$ 1.234,56", "1234.56"},
        {"moeda vazia", tcoCurrency, "", 0, 0, false, "", "", "R$ 0,00", "0.00"},
        {"moeda zeros, letra e apagar", tcoCurrency, "", 0, 0, false, "", "00a12\b", "R$ 0,01", "0.01"},
        {"moeda valor inicial", tcoCurrency, "", 0, 0, false, "12,34", "5", "R$ 123,45", "123.45"},
        // maximum 4 plus the comma: four digits at most
        {"moeda no maximo", tcoCurrency, "", 0, 4, false, "", "123456", "R$ 12,34", "12.34"},
        {"decimal", tcoDecimal, "", 0, 0, false, "", "123456789", "1.234.567,89", "1234567.89"},
        {"mascara", tcoNumeric, "**/**", 0, 0, false, "", "123", "12/3", "12/3"},
        {"mascara cheia para", tcoNumeric, "**/**", 0, 0, false, "", "12345", "12/34", "12/34"},
        {"mascara com literais nas pontas", tcoNumeric, "(**) ****h", 0, 0, false, "", "119999", "(11) 9999h",
         "(11) 9999h"},
        {"mascara valor inicial", tcoNumeric, "**/**", 0, 0, false, "12/34", "\b5", "12/35", "12/35"},
        {"mascara PayGo", tcoNumeric, cnpj, 0, 0, false, "", "12345678000195", "12.345.678/0001-95",
         "12.345.678/0001-95"},
        {"numerico recusa letras", tcoNumeric, "", 0, 0, false, "", "1a2B3 ", "123", "123"},
        {"letras em maiusculas", tcoAlfa, "", 0, 0, false, "", "abC1 d", "ABCD", "ABCD"},
        {"letras e digitos", tcoAlfaNum, "", 0, 0, false, "", "a1-b", "A1B", "A1B"},
        {"texto para no maximo", tcoString, "", 0, 5, false, "", "ola mundo", "ola m", "ola m"},
        {"oculto", tcoNumeric, "", 0, 0, true, "", "1234", "****", "1234"},
    };
    // A fresh window per case, so no typed text carries over; SCOPED_TRACE names the failing case.
    for (const CasoCampo& c : casos) {
        SCOPED_TRACE(c.nome);
        TFormObtemCampo f;
        f.Tipo = c.tipo;
        f.Mascara = c.mascara;
        f.TamanhoMinimo = c.minimo;
        f.TamanhoMaximo = c.maximo;
        f.Ocultar = c.ocultar;
        // The initial value is set before typing: in "mascara valor inicial", Backspace removes
        // the last 4 of 12/34 and the 5 takes its place, giving 12/35.
        f.ValorInicial = c.inicial;
        teclar(f, c.teclas);
        EXPECT_EQ(f.textoExibido(), c.exibido);
        EXPECT_EQ(f.Resposta(), c.resposta);
    }
}

TEST(TFormObtemCampo, TamanhosRecusamOkEIgnoramEnter)
{
    // The scripted operator answers the messages the windows raise while the port is in scope;
    // verifyDone at the end checks that each queued message was shown.
    ScriptedOperator op;
    ScopedOperatorPort porta(op);

    TFormObtemCampo f;
    f.Tipo = tcoNumeric;
    f.TamanhoMinimo = 4;
    f.TamanhoMaximo = 6;
    f.digitar("12");
    EXPECT_FALSE(f.enter());    // no message: Enter just does nothing
    // Queued before ok(), because OK below the minimum shows this message and leaves the window
    // open.
    op.expectMessage("O Tamanho Mínimo para este campo e: 4", mrOk, tmInformacao);
    EXPECT_FALSE(f.ok());
    EXPECT_FALSE(f.fechado());
    f.digitar("34");
    // Four digits fall within 4..6, so Enter closes the window with mrOk.
    EXPECT_TRUE(f.enter());
    EXPECT_EQ(f.ModalResult, mrOk);
    EXPECT_EQ(f.Resposta(), "1234");

    // an initial value past the maximum is shown as it is and refused on OK
    TFormObtemCampo g;
    // Tipo left at its default. The six-character initial value is over the maximum of 4, so the
    // extra "7" is not taken.
    g.TamanhoMaximo = 4;
    g.ValorInicial = "123456";
    g.digitar("7");
    EXPECT_EQ(g.textoExibido(), "123456");
    // Unlike the too-short case above, Enter past the maximum does show a message.
    op.expectMessage("O Tamanho Maximo para este campo e: 4", mrOk, tmInformacao);
    EXPECT_FALSE(g.enter());
    EXPECT_FALSE(g.fechado());

    // a mask without lengths requires every position
    TFormObtemCampo m;
    m.Tipo = tcoNumeric;
    m.Mascara = "**/**";
    // "12/3" leaves one mask position empty, so Enter is refused; the fourth digit completes the
    // mask.
    m.digitar("123");
    EXPECT_FALSE(m.enter());
    m.digitar("4");
    EXPECT_TRUE(m.enter());
    op.verifyDone();
}

TEST(TFormObtemCampo, VoltarSoComOBotao)
{
    // Back is accepted only when UsaBotaoVoltar is set. mrVoltar differs from mrOk and mrCancel,
    // so callers can tell Back from confirm and from cancel.
    TFormObtemCampo sem;
    EXPECT_FALSE(sem.voltar());
    EXPECT_FALSE(sem.fechado());
    TFormObtemCampo com;
    com.UsaBotaoVoltar = true;
    EXPECT_TRUE(com.voltar());
    EXPECT_EQ(com.ModalResult, mrVoltar);
    EXPECT_NE(mrVoltar, mrOk);
    EXPECT_NE(mrVoltar, mrCancel);
}

TEST(TipoCampoPayGo, MascaraDeValorOuTipoDaDefinicao)
{
    // How the type is chosen from a mask or from a type code. Amount masks give currency whatever
    // the code: "R$ @@@,@@", "@.@@@,@@" and "@@@@@@,@@". The five-position "@@@@@,@@" falls back
    // to code 2, alpha, and "@,@@" is decimal. With no mask, 1 is numeric, 2 alpha, 3
    // alphanumeric, and 0 or an unknown 9 is text.
    const struct {
        QString mascara;
        int tipo;
        TTipoCampo esperado;
    } casos[] = {
        {"R$ @@@,@@", 1, tcoCurrency},
        {"@.@@@,@@", 0, tcoCurrency},
        {"@@@@@@,@@", 2, tcoCurrency},
        {"@@@@@,@@", 2, tcoAlfa},      // five positions: not an amount
        {"@,@@", 1, tcoDecimal},
        {"@@/@@", 1, tcoNumeric},
        {"", 0, tcoString},
        {"", 1, tcoNumeric},
        {"", 2, tcoAlfa},
        {"", 3, tcoAlfaNum},
        {"", 9, tcoString},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.mascara.toStdString() + " tipo " + std::to_string(c.tipo));
        EXPECT_EQ(TipoCampoPayGo(c.mascara, c.tipo), c.esperado);
    }
}

TEST(TFormMenuTEF, DigitoDeAtalhoEVoltar)
{
    const QStringList opcoes = {"1 - CREDITO", "2 - DEBITO", "3 - VOUCHER"};

    TFormMenuTEF semAtalho;
    semAtalho.Opcoes = opcoes;
    // Selection is zero-based and starts on the first option.
    EXPECT_EQ(semAtalho.ItemSelecionado, 0);
    EXPECT_FALSE(semAtalho.teclaDigito('2'));
    EXPECT_FALSE(semAtalho.fechado());
    EXPECT_FALSE(semAtalho.voltar());   // no "Voltar" button
    semAtalho.selecionar(2);
    // Out of range, so the selection stays at 2 and OK returns it.
    semAtalho.selecionar(7);            // outside the list: kept
    EXPECT_TRUE(semAtalho.ok());
    EXPECT_EQ(semAtalho.ItemSelecionado, 2);

    TFormMenuTEF atalho;
    atalho.Opcoes = opcoes;
    atalho.UsaTeclasDeAtalho = true;
    // With shortcuts on, a digit with no option ('9') and a non-digit are refused, and the menu
    // stays open.
    EXPECT_FALSE(atalho.teclaDigito('9'));
    EXPECT_FALSE(atalho.teclaDigito('a'));
    EXPECT_FALSE(atalho.fechado());
    // '2' picks the second option, index 1, and closes with mrOk in one step.
    EXPECT_TRUE(atalho.teclaDigito('2'));
    EXPECT_EQ(atalho.ItemSelecionado, 1);
    EXPECT_EQ(atalho.ModalResult, mrOk);

    TFormMenuTEF comVoltar;
    comVoltar.Opcoes = opcoes;
    comVoltar.UsaBotaoVoltar = true;
    EXPECT_TRUE(comVoltar.voltar());
    EXPECT_EQ(comVoltar.ModalResult, mrVoltar);

    TFormMenuTEF vazio;
    // An empty menu refuses OK.
    EXPECT_FALSE(vazio.ok());
}

TEST(TFormExibeMensagem, ContagemRegressivaFechaSozinha)
{
    // The button shows the remaining whole seconds rounded up. Starting from 3000 ms: 2900 ms left
    // shows 3, 2000 shows 2, and 1000 shows 1. At 1 ms left the window is still open; the last
    // millisecond closes it with mrOk.
    TFormExibeMensagem f;
    f.Mensagem = "APROXIME O CARTAO";
    f.TempoEspera = 3000;
    EXPECT_EQ(f.textoBotao(), "OK (3)");
    f.passar(100);
    EXPECT_EQ(f.textoBotao(), "OK (3)");
    f.passar(900);
    EXPECT_EQ(f.textoBotao(), "OK (2)");
    f.passar(1000);
    EXPECT_EQ(f.textoBotao(), "OK (1)");
    f.passar(999);
    EXPECT_FALSE(f.fechado());
    f.passar(1);
    EXPECT_EQ(f.ModalResult, mrOk);

    // a click stops the countdown: the window waits for OK
    TFormExibeMensagem parada;
    parada.TempoEspera = 3000;
    parada.passar(500);
    // Stopping the countdown, as a click does, drops the counter from the button. After that, time
    // no longer closes the window; only OK does.
    parada.pararContagem();
    EXPECT_EQ(parada.textoBotao(), "OK");
    parada.passar(5000);
    EXPECT_FALSE(parada.fechado());
    parada.ok();
    EXPECT_EQ(parada.ModalResult, mrOk);

    // TempoEspera left at its default means no countdown: the button has no counter and 60 s pass
    // without closing.
    TFormExibeMensagem semTempo;
    EXPECT_EQ(semTempo.textoBotao(), "OK");
    semTempo.passar(60000);
    EXPECT_FALSE(semTempo.fechado());
}

// What the card log writes of a text: a card number (13 digits or more in a
// row) keeps its first 6 and last 4 digits; shorter numbers stay.
TEST(LogDoTef, NumeroDoCartaoMascarado)
{
    // Only a run of 13 or more digits is masked: 6 digits kept, the middle starred, and 4 digits
    // kept. A 13-digit run gets 3 stars and a 19-digit run gets 9. In "5500...=2512101" the run
    // ends at '=', so what follows stays. An already masked number is broken up by the stars and
    // is left as it is.
    const struct {
        const char* texto;
        const char* esperado;
    } casos[] = {
        {"CARTAO: 4111111111111111", "CARTAO: 411111******1111"},
        {"5500005555555559=2512101", "550000******5559=2512101"},
        {"ja mascarado 411111******1111", "ja mascarado 411111******1111"},
        {"13 digitos 4222222222222 e 19 6011000990139424123",
         "13 digitos 422222***2222 e 19 601100*********4123"},
        {"NSU 1000, REQNUM 00001000, valor 6000", "NSU 1000, REQNUM 00001000, valor 6000"},
    };
    for (const auto& c : casos) EXPECT_EQ(MascararCartao(c.texto).toStdString(), c.esperado) << c.texto;
}
