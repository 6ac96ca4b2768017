/*
 * Drives TFormInput through a ScriptedOperator installed with ScopedOperatorPort. The operator
 * answers input prompts and message boxes from a script built with expectInput and expectMessage.
 * executar keeps the prompt open until a typed value is accepted or the operator confirms giving
 * up. enter checks one value against the rule for the action and shows a message when it refuses
 * it. verifyDone fails if any scripted step is left over. The later tests check the script itself:
 * unexpected, impossible or leftover steps raise ScriptError, and nested ports restore the one
 * before them.
 */
#include "util/FormInput.h"
#include "util/FormStatus.h"
#include "util/Formatos.h"
#include "ScriptedOperator.h"

#include <gtest/gtest.h>

namespace {

using A = InputAttempt;

const QString kInvalido = QStringLiteral("CNPJ/CPF inválido.");
const QString kDigite = QStringLiteral("Digite o valor corretamente.");
const QString kDesistir = QStringLiteral("Tem certeza que deseja desistir da operação?");

TFormInput prompt(const char* acao)
{
    // The action name chooses the validation rule, and it is what the script's expectInput matches
    // on.
    TFormInput f;
    f.Titulo = QStringLiteral("Informe");
    f.Acao = QString::fromLatin1(acao);
    return f;
}

TEST(FormInput, CpfComNaoDigitoMostraOErroEFicaAberto)
{
    ScriptedOperator op;
    // The masked CPF fails conversion, so the warning message quotes the typed text. The prompt
    // then stays open for the plain-digit attempt.
    op.expectInput("CPF", {A::type("529.982.247-25"), A::type("52998224725")})
        .expectMessage("529.982.247-25", mrOk, tmAdvertencia);
    ScopedOperatorPort porta(op);

    TFormInput f = prompt("CPF");
    EXPECT_TRUE(f.executar());
    op.verifyDone();
    EXPECT_EQ(f.EditInput, "52998224725");
    ASSERT_EQ(op.prompts().size(), 2u);
    EXPECT_EQ(op.prompts()[0].typed, QStringList({"529.982.247-25", "52998224725"}));
}

TEST(FormInput, CpfComDigitoErradoRecusaEVazioPassa)
{
    ScriptedOperator op;
    // A CPF with a wrong check digit gets the "invalid" notice. An empty CPF is accepted without a
    // check, which closes the prompt with Selecionou set.
    op.expectInput("CPF", {A::type("52998224724"), A::type("")})
        .expectMessage(kInvalido, mrOk, tmInformacao);
    ScopedOperatorPort porta(op);

    TFormInput f = prompt("CPF");
    EXPECT_TRUE(f.executar());
    op.verifyDone();
    EXPECT_TRUE(f.Selecionou);
    EXPECT_EQ(f.EditInput, "");
}

TEST(FormInput, CpfRecusadoPedeTextoSelecionado)
{
    ScriptedOperator op;
    op.expectMessage(kInvalido, mrOk, tmInformacao);
    ScopedOperatorPort porta(op);
    TFormInput f = prompt("CPF");
    // A refused value sets SelecionarTexto so the field's text can be selected for retyping. The
    // accepted value clears it again.
    EXPECT_FALSE(f.enter("11222333000182"));
    EXPECT_TRUE(f.SelecionarTexto);
    EXPECT_FALSE(f.Selecionou);
    EXPECT_TRUE(f.enter("11222333000181"));
    EXPECT_FALSE(f.SelecionarTexto);
    op.verifyDone();
}

TEST(FormInput, PesoQtdeRecusaEAceita)
{
    struct Caso {
        const char* texto;
        bool aceito;
    };
    // PESO_QTDE takes a non-zero number with a comma decimal and at most six integer digits.
    // Surrounding spaces and a minus sign are accepted, and "1.250" with a dot is refused.
    const Caso casos[] = {
        {"0", false}, {"abc", false}, {"9876543", false}, {"", false}, {"0,000", false},
        {"1.250", false}, {"1234567", false},
        {"1,250", true}, {"5", true}, {"123456", true}, {" 12,5 ", true}, {"-1", true},
    };
    for (const Caso& c : casos) {
        ScriptedOperator op;
        // A refused value must show exactly one message and an accepted one none. verifyDone
        // checks both cases.
        if (!c.aceito) op.expectMessage(kDigite, mrOk, tmInformacao);
        ScopedOperatorPort porta(op);
        TFormInput f = prompt("PESO_QTDE");
        EXPECT_EQ(f.enter(QString::fromLatin1(c.texto)), c.aceito) << c.texto;
        EXPECT_EQ(f.Selecionou, c.aceito) << c.texto;
        EXPECT_EQ(f.SelecionarTexto, !c.aceito) << c.texto;
        op.verifyDone();
    }
}

TEST(FormInput, PesoQtdeAteAcertar)
{
    ScriptedOperator op;
    // Four attempts: three are refused, each with its own message, and the fourth is accepted.
    op.expectInput("PESO_QTDE", {A::type("0"), A::type("abc"), A::type("9876543"), A::type("1,250")})
        .expectMessage(kDigite, mrOk, tmInformacao)
        .expectMessage(kDigite, mrOk, tmInformacao)
        .expectMessage(kDigite, mrOk, tmInformacao);
    ScopedOperatorPort porta(op);

    TFormInput f = prompt("PESO_QTDE");
    EXPECT_TRUE(f.executar());
    op.verifyDone();
    // The stored text is the accepted "1,250", which LerNumero reads with the comma as 1.25.
    EXPECT_EQ(LerNumero(f.EditInput), Decimal::parse("1.25"));
}

TEST(FormInput, EscPedeConfirmacao)
{
    {
        // "Não" keeps the prompt open.
        ScriptedOperator op;
        op.expectInput("VENDEDOR", {A::escape(), A::type("12")}, "Vendedor")
            .expectMessage(kDesistir, mrNo, tmConfirmacao);
        ScopedOperatorPort porta(op);
        TFormInput f = prompt("VENDEDOR");
        f.Titulo = QStringLiteral("Código do Vendedor");
        EXPECT_TRUE(f.executar());
        EXPECT_EQ(f.EditInput, "12");
        op.verifyDone();
    }
    {
        ScriptedOperator op;
        // Each Escape asks for confirmation. Only the yes answer ends executar with false and
        // nothing selected.
        op.expectInput("VENDEDOR", {A::escape(), A::escape()})
            .expectMessage(kDesistir, mrNo, tmConfirmacao)
            .expectMessage(kDesistir, mrYes, tmConfirmacao);
        ScopedOperatorPort porta(op);
        TFormInput f = prompt("VENDEDOR");
        EXPECT_FALSE(f.executar());
        EXPECT_FALSE(f.Selecionou);
        op.verifyDone();
    }
}

TEST(FormInput, AcoesSemVerificacaoAceitamQualquerTexto)
{
    // Actions with no rule accept any text and show no message.
    for (const char* acao : {"VENDEDOR", "CANCELAR_ITEM", "CONFIG", "NSU"}) {
        ScriptedOperator op;  // no message expected
        ScopedOperatorPort porta(op);
        TFormInput f = prompt(acao);
        EXPECT_TRUE(f.enter("x y z")) << acao;
        EXPECT_TRUE(f.Selecionou);
        op.verifyDone();
    }
}

TEST(ScriptedOperator, PromptInesperadoFalhaComOTextoDoPrompt)
{
    ScriptedOperator op;
    // A message missing from the script throws ScriptError quoting both the text shown and the
    // text expected. The failure is also remembered.
    op.expectMessage("Cupom aberto", mrOk, tmInformacao);
    ScopedOperatorPort porta(op);
    try {
        Mensagem(QStringLiteral("Produto não encontrado"), tmAdvertencia);
        FAIL() << "sem erro";
    } catch (const ScriptError& e) {
        EXPECT_TRUE(e.texto().contains("Produto não encontrado")) << e.what();
        EXPECT_TRUE(e.texto().contains("Cupom aberto")) << e.what();
    }
    // Even when the code under test swallowed it, the end check fails.
    EXPECT_THROW(op.verifyDone(), ScriptError);
    EXPECT_FALSE(op.done());
}

// A script can fail in several ways: it has no step left, it answers with a button the box kind
// lacks, it has unused steps (named in the error), or its kind differs from the box shown. A
// scripted text that is part of the shown text matches it, as "Confirma" does "Confirma?".
TEST(ScriptedOperator, RoteiroEsgotadoRespostaImpossivelERoteiroSobrando)
{
    {
        ScriptedOperator op;
        ScopedOperatorPort porta(op);
        EXPECT_THROW(Mensagem("Qualquer coisa", tmInformacao), ScriptError);
    }
    {
        ScriptedOperator op;
        op.expectMessage("Salvo", mrYes, tmInformacao);  // an information box has only OK
        ScopedOperatorPort porta(op);
        EXPECT_THROW(Mensagem("Salvo", tmInformacao), ScriptError);
    }
    {
        ScriptedOperator op;
        op.expectMessage("Confirma", mrNo, tmConfirmacao).expectMessage("Depois", mrOk);
        ScopedOperatorPort porta(op);
        EXPECT_EQ(Mensagem("Confirma?", tmConfirmacao), mrNo);
        try {
            op.verifyDone();
            FAIL() << "sem erro";
        } catch (const ScriptError& e) {
            EXPECT_TRUE(e.texto().contains("Depois")) << e.what();
        }
    }
    {
        ScriptedOperator op;  // kinds given in the script must match
        op.expectMessage("Gravar", mrYes, tmGravacao);
        ScopedOperatorPort porta(op);
        EXPECT_THROW(Mensagem("Gravar?", tmConfirmacao), ScriptError);
    }
}

TEST(ScriptedOperator, InputComAcaoErradaOuAindaAbertoFalha)
{
    {
        ScriptedOperator op;
        op.expectInput("CPF", {A::type("")});
        ScopedOperatorPort porta(op);
        TFormInput f = prompt("NSU");
        // An input prompt whose action differs from the script's fails at once.
        EXPECT_THROW(f.executar(), ScriptError);
    }
    {
        ScriptedOperator op;
        // Here the scripted attempts run out while the value is still refused, so the prompt is
        // reported as still open.
        op.expectInput("PESO_QTDE", {A::type("0")}).expectMessage(kDigite, mrOk, tmInformacao);
        ScopedOperatorPort porta(op);
        TFormInput f = prompt("PESO_QTDE");
        try {
            f.executar();
            FAIL() << "sem erro";
        } catch (const ScriptError& e) {
            EXPECT_TRUE(e.texto().contains("continua aberto")) << e.what();
        }
    }
}

TEST(ScriptedOperator, OutrosPromptsEStatus)
{
    ScriptedOperator op;
    // expectPrompt answers a generic prompt whose text contains "Fiscal" with the given value. A
    // second call finds no step left and throws.
    op.expectPrompt("login", "Fiscal", QVariant(42));
    ScopedOperatorPort porta(op);
    EXPECT_EQ(op.prompt("login", "Fiscal do caixa").toInt(), 42);
    EXPECT_THROW(op.prompt("login", "outro"), ScriptError);

    // TFormStatus reports mostrar and esconder to the port. The title is set by TFormStatus
    // itself, and the line is the text given.
    TFormStatus st;
    st.mostrar("Enviando NFC-e");
    st.esconder();
    ASSERT_EQ(op.statusCalls().size(), 2u);
    EXPECT_EQ(op.statusCalls()[0].titulo, "Comunicando com SEFAZ");
    EXPECT_EQ(op.statusCalls()[0].linha, "Enviando NFC-e");
    EXPECT_TRUE(op.statusCalls()[1].hide);
}

TEST(OperatorPort, SemPortaInstaladaEPortaRestaurada)
{
    // With no port installed, Mensagem throws std::logic_error. Ports nest, and each
    // ScopedOperatorPort puts back the previous one when it leaves scope.
    ASSERT_EQ(currentOperatorPort(), nullptr);
    EXPECT_THROW(Mensagem("x", tmInformacao), std::logic_error);
    ScriptedOperator a, b;
    {
        ScopedOperatorPort pa(a);
        {
            ScopedOperatorPort pb(b);
            EXPECT_EQ(&operatorPort(), &b);
        }
        EXPECT_EQ(&operatorPort(), &a);
    }
    EXPECT_EQ(currentOperatorPort(), nullptr);
}

} // namespace
