// Weighed products: the scale set up at activation, the weight read from it
// at the input line, and what the operator is asked when no weight comes.
// The scale is a fake one answering on a pseudo-terminal.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include "Terminal.h"
#include "scale/FakeScale.h"

namespace {
const QString kSemComunicacao = "Balança sem comunicação. Tentar novamente?";

// A steady weight after `instavel` unstable answers.
FakeScale::Config pesando(const char* kg, int instavel = 0)
{
    FakeScale::Config c;
    c.pesoKg = D(kg);
    c.instavel = instavel;
    return c;
}

// Toledo "C" frame: STX + "01.234 kg" + CR.
FakeScale::Config toledoC(const char* kg)
{
    FakeScale::Config c = pesando(kg);
    c.protocolo = FakeScale::Protocolo::ToledoC;
    c.comPonto = true;
    c.sufixoKg = true;
    return c;
}

FakeScale::Config respondendo(FakeScale::Resposta r)
{
    FakeScale::Config c;
    c.resposta = r;
    return c;
}

// The terminal weighs on `porta`, a Toledo at 9600 baud.
void configurarBalanca(Terminal& t, const QString& porta, bool usa = true)
{
    t.sql.exec(QString("update pdv set pdvusabalanca='%1'").arg(usa ? "S" : "N"));
    t.sql.exec("delete from bal");
    t.sql.exec(QString("insert into bal (balcod, balpdvcod, balporta, balbalanca, balvelocidade) "
                       "values (1, 1, '%1', '%2', 9600)")
                   .arg(porta)
                   .arg(Balanca::ModeloToledo));
}

// Hands every question on to the script; `aoPerguntar` sees it first.
class PortaObservada : public OperatorPort {
public:
    explicit PortaObservada(OperatorPort& base) : base_(base) {}
    std::function<void(const QString&)> aoPerguntar;

    int mensagem(const QString& texto, TTipoMensagens tipos) override
    {
        if (aoPerguntar) aoPerguntar(texto);
        return base_.mensagem(texto, tipos);
    }
    void input(TFormInput& f) override { base_.input(f); }
    void executar(FormModal& f) override { base_.executar(f); }
    void status(const QString& titulo, const QString& linha) override { base_.status(titulo, linha); }
    void statusHide() override { base_.statusHide(); }

private:
    OperatorPort& base_;
};
}  // namespace

// --- activation

struct CasoAtivacao {
    const char* nome;
    enum Porta { Fake, Inexistente, NaoSerial } porta;
    bool usa;             // pdvusabalanca
    const char* mens;     // written after "Ativando Balança..." (nullptr: no scale step at all)
};

void PrintTo(const CasoAtivacao& c, std::ostream* os) { *os << c.nome; }

class AtivacaoDaBalanca : public ::testing::TestWithParam<CasoAtivacao> {};

TEST_P(AtivacaoDaBalanca, AvisaEChegaAoCaixaLivre)
{
    const CasoAtivacao c = GetParam();
    FakeScale balanca(pesando("0.750"));
    QStringList mens;
    Terminal t;
    QString porta = balanca.porta();
    if (c.porta == CasoAtivacao::Inexistente) porta = t.dir.filePath("ttyNaoExiste");
    if (c.porta == CasoAtivacao::NaoSerial) {
        porta = t.dir.filePath("arquivo");
        QFile f(porta);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    configurarBalanca(t, porta, c.usa);
    t.form.observer = [&] {
        if (mens.isEmpty() || mens.last() != t.form.tela().EditMens) mens << t.form.tela().EditMens;
    };
    t.iniciar();
    t.op.verifyDone();

    const QString todas = mens.join(" | ");
    const qsizetype i = mens.indexOf("Ativando Balança...");
    if (!c.mens) {
        EXPECT_EQ(i, -1) << todas.toStdString();
        EXPECT_FALSE(mens.contains("Procurando Balança...")) << todas.toStdString();
    } else {
        ASSERT_GE(i, 1) << todas.toStdString();
        EXPECT_EQ(mens[i - 1], "Procurando Balança...");
        EXPECT_EQ(mens.value(i + 1), QString::fromUtf8(c.mens)) << todas.toStdString();
        EXPECT_EQ(mens.value(i + 2), "Verificando sincronismo...") << todas.toStdString();
    }
    EXPECT_EQ(t.form.DM.ACBrBAL1.Ativo(), c.porta == CasoAtivacao::Fake && c.usa);
    EXPECT_EQ(t.form.tela().MemoPainel, "CAIXA LIVRE");
    EXPECT_EQ(t.form.estadoGravado(), "LIVRE");
}

INSTANTIATE_TEST_SUITE_P(
    Tabela, AtivacaoDaBalanca,
    ::testing::Values(CasoAtivacao{"Ativada", CasoAtivacao::Fake, true, "Balança Ativada"},
                      CasoAtivacao{"PortaInexistente", CasoAtivacao::Inexistente, true,
                                   "Não foi possivel encontrar a balança"},
                      CasoAtivacao{"PortaNaoSerial", CasoAtivacao::NaoSerial, true,
                                   "Não foi possivel encontrar a balança"},
                      CasoAtivacao{"TerminalSemBalanca", CasoAtivacao::Fake, false, nullptr}),
    [](const auto& i) { return std::string(i.param.nome); });

// --- the weight comes from the scale

struct CasoPeso {
    const char* nome;
    const char* linha;
    FakeScale::Config balanca;
    const char* itemqt;
    const char* itemvltotal;
    const char* editQtde;
    const char* editSubTotal;
};

void PrintTo(const CasoPeso& c, std::ostream* os) { *os << c.nome; }

class PesoDaBalanca : public ::testing::TestWithParam<CasoPeso> {};

TEST_P(PesoDaBalanca, VendeOPesoLido)
{
    const CasoPeso c = GetParam();
    FakeScale balanca(c.balanca);
    Terminal t;
    configurarBalanca(t, balanca.porta());
    t.iniciar();
    ASSERT_TRUE(t.form.DM.ACBrBAL1.Ativo());

    t.op.expectMessage("Nota legal?", mrNo, tmConfirmacao);
    t.digitar(c.linha);
    t.op.verifyDone();

    ASSERT_EQ(t.valor("select count(*) from item").toInt(), 1);
    EXPECT_EQ(t.valor("select itemqt from item").toDecimal(), D(c.itemqt));
    EXPECT_EQ(t.valor("select itemvltotal from item").toDecimal(), D(c.itemvltotal));
    EXPECT_EQ(t.valor("select itemcodbar from item").toString(), "1001");
    EXPECT_EQ(t.valor("select cuptotal from cupom").toDecimal(), D(c.itemvltotal));
    EXPECT_EQ(t.form.tela().MemoPainel, "TOMATE");
    EXPECT_EQ(t.form.tela().EditQtde, c.editQtde);
    EXPECT_EQ(t.form.tela().EditVlUnit, "6,99");
    EXPECT_EQ(t.form.tela().EditSubTotal, c.editSubTotal);
    EXPECT_TRUE(t.fita().contains("0001 0000000001001 TOMATE")) << t.fita().join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Tabela, PesoDaBalanca,
    ::testing::Values(
        CasoPeso{"ToledoB", "1001", pesando("0.750"), "0.75", "5.24", "0,750", "5,24"},
        // the quantity typed before "X" gives way to the weight
        CasoPeso{"ToledoCComKg", "3X1001", toledoC("1.234"), "1.234", "8.63", "1,234", "8,63"},
        // unstable answers are asked again until the weight settles
        CasoPeso{"InstavelAteFirmar", "1001", pesando("2.5", 3), "2.5",
                 "17.48", "2,500", "17,48"}),
    [](const auto& i) { return std::string(i.param.nome); });

// --- no weight: ask again, or take it typed

struct CasoSemPeso {
    const char* nome;
    bool portaDaBalanca;                     // false: the port does not exist and the scale stays off
    FakeScale::Config balanca;
    std::optional<FakeScale::Config> depoisDoSim;  // what the scale answers once the operator says Sim
    bool digita;                             // no weight after Sim either: the weight is typed
    const char* itemqt;
    const char* editQtde;
};

void PrintTo(const CasoSemPeso& c, std::ostream* os) { *os << c.nome; }

class SemPeso : public ::testing::TestWithParam<CasoSemPeso> {};

TEST_P(SemPeso, PerguntaAteVirUmPeso)
{
    const CasoSemPeso c = GetParam();
    FakeScale balanca(c.balanca);
    Terminal t;
    configurarBalanca(t, c.portaDaBalanca ? balanca.porta() : t.dir.filePath("ttyNaoExiste"));
    t.iniciar();
    ASSERT_EQ(t.form.DM.ACBrBAL1.Ativo(), c.portaDaBalanca);

    // the scale requests made by the time each question opens
    std::vector<int> pedidos;
    PortaObservada porta(t.op);
    porta.aoPerguntar = [&](const QString& texto) {
        if (texto != kSemComunicacao) return;
        // let the fake scale count the last request
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        pedidos.push_back(balanca.pedidos());
        if (c.depoisDoSim && pedidos.size() == 1) balanca.configurar(*c.depoisDoSim);
    };
    ScopedOperatorPort vigia(porta);

    t.op.expectMessage(kSemComunicacao, mrYes, tmConfirmacao);
    if (c.digita)
        // Sim read nothing again; Não opens the prompt, which is given up and
        // so weighs nothing; the question comes back and the weight is typed
        t.op.expectMessage(kSemComunicacao, mrNo, tmConfirmacao)
            .expectInput("PESO_QTDE", {InputAttempt::escape()}, "Informe o peso:")
            .expectMessage("Tem certeza que deseja desistir da operação?", mrYes, tmConfirmacao)
            .expectMessage(kSemComunicacao, mrNo, tmConfirmacao)
            .expectInput("PESO_QTDE", {InputAttempt::type("1,250")}, "Informe o peso:");
    t.op.expectMessage("Nota legal?", mrNo, tmConfirmacao);
    t.digitar("1001");
    t.op.verifyDone();

    for (const auto& p : t.op.prompts()) {
        if (p.kind == ScriptedOperator::Kind::Input) {
            EXPECT_EQ(p.text, "Informe o peso:");
        }
    }
    if (!c.portaDaBalanca) {
        EXPECT_EQ(pedidos, std::vector<int>({0, 0, 0}));
    } else if (c.digita) {
        ASSERT_EQ(pedidos.size(), 3u);
        EXPECT_GT(pedidos[0], 0);
        EXPECT_GT(pedidos[1], pedidos[0]) << "Sim reads the scale again";
        EXPECT_EQ(pedidos[2], pedidos[1]) << "a given-up prompt does not read the scale";
    } else {
        EXPECT_EQ(pedidos.size(), 1u);
    }
    ASSERT_EQ(t.valor("select count(*) from item").toInt(), 1);
    EXPECT_EQ(t.valor("select itemqt from item").toDecimal(), D(c.itemqt));
    EXPECT_EQ(t.valor("select itemcodbar from item").toString(), "1001");
    EXPECT_EQ(t.form.tela().EditQtde, c.editQtde);
    EXPECT_EQ(t.form.estadoGravado(), "VENDA");
}

INSTANTIATE_TEST_SUITE_P(
    Tabela, SemPeso,
    ::testing::Values(
        // silent until the wait ends; after Sim a negative weight
        CasoSemPeso{"MudaDepoisNegativa", true, respondendo(FakeScale::Resposta::Mudo),
                    respondendo(FakeScale::Resposta::Negativo), true, "1.25", "1,250"},
        CasoSemPeso{"BalancaDesligada", false, pesando("0.750"), std::nullopt, true, "1.25", "1,250"},
        // never settles within the wait; after Sim a steady weight
        CasoSemPeso{"InstavelDepoisPesa", true, pesando("0.5", 1000000), pesando("0.5"), false, "0.5", "0,500"}),
    [](const auto& i) { return std::string(i.param.nome); });

// --- a terminal without a scale sells the typed quantity

struct CasoSemBalanca {
    const char* nome;
    const char* linha;
    const char* itemqt;
};

void PrintTo(const CasoSemBalanca& c, std::ostream* os) { *os << c.nome; }

class TerminalSemBalanca : public ::testing::TestWithParam<CasoSemBalanca> {};

TEST_P(TerminalSemBalanca, UsaAQuantidadeDigitada)
{
    const CasoSemBalanca c = GetParam();
    FakeScale balanca(pesando("0.750"));
    Terminal t;
    // a scale was set up at activation, then the terminal stops using it
    configurarBalanca(t, balanca.porta());
    t.iniciar();
    ASSERT_TRUE(t.form.DM.ACBrBAL1.Ativo());
    t.sql.exec("update pdv set pdvusabalanca='N'");

    t.op.expectMessage("Nota legal?", mrNo, tmConfirmacao);
    t.digitar(c.linha);
    t.op.verifyDone();
    EXPECT_EQ(balanca.pedidos(), 0);
    ASSERT_EQ(t.valor("select count(*) from item").toInt(), 1);
    EXPECT_EQ(t.valor("select itemqt from item").toDecimal(), D(c.itemqt));
}

INSTANTIATE_TEST_SUITE_P(Tabela, TerminalSemBalanca,
                         ::testing::Values(CasoSemBalanca{"Meio", "0,5X1001", "0.5"},
                                           CasoSemBalanca{"SemQuantidade", "1001", "1"}),
                         [](const auto& i) { return std::string(i.param.nome); });
