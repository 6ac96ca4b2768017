// The card terminal's C API through PGWebLib, against the simulator library.
// PW_iInit works once per process, so each run of the library happens in a
// forked child; gtest checks made there fail the child's exit status.
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QRegularExpression>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "QtPrint.h"
#include "payment/tef/PGWebLib.h"

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// The temporary stream closes at the end of the statement, so the file is complete before the next
// line runs; any earlier content is dropped.
void escrever(const fs::path& f, const std::string& s)
{
    std::ofstream(f, std::ios::trunc) << s;
}

// Each line of transacoes.log is one JSON object. A missing log gives an empty vector, and a line
// that isn't JSON throws.
std::vector<json> linhasDoLog(const fs::path& dir)
{
    std::vector<json> v;
    std::ifstream f(dir / "transacoes.log");
    for (std::string l; std::getline(f, l);)
        v.push_back(json::parse(l));
    return v;
}

// Runs `corpo` in a child process and fails when any check failed there.
void emProcesso(const std::function<void()>& corpo)
{
    // Output is flushed before fork so that text still in the buffers isn't printed once by each
    // process.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The code stays 2 only when an exception left corpo, which tells it apart from failed
        // checks (1).
        int codigo = 2;
        try {
            corpo();
            // HasFailure sees only the child's copy of the test state, so checks made here reach
            // the parent only through the exit code.
            codigo = ::testing::Test::HasFailure() ? 1 : 0;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "exceção no processo filho: %s\n", e.what());
        }
        std::fflush(stdout);
        std::fflush(stderr);
        // _exit skips exit handlers and static destructors, so the copied test runner's teardown
        // is left to the parent.
        _exit(codigo);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "processo filho terminou por sinal " << WTERMSIG(status);
    // The child's failure messages already went to the shared output, so this only reports that
    // there were some.
    EXPECT_EQ(WEXITSTATUS(status), 0) << "falhas no processo filho (acima)";
}

// Returns true for an empty string. '\r' passes only with comCR and '\n' never passes, so a
// receipt broken with "\r\n" fails.
bool soAscii(const QString& s, bool comCR)
{
    for (QChar c : s)
        if (!((c.unicode() >= 0x20 && c.unicode() <= 0x7E) || (comCR && c == u'\r')))
            return false;
    return true;
}

// The automation's side of a transaction, as the engine will play it: it
// answers menus and typed items from `respostas` (one per time asked) and
// runs the pin-pad steps; `trilha` keeps what the library asked and showed.
struct Terminal {
    PGWebLib lib;
    // Entries read like "menu 59 PROMPT: TEXT=VALUE ...", "digitado 60 PROMPT MASK min-max",
    // "pinpad TEXT" and "cartao ok"; transacao clears the list.
    std::vector<std::string> trilha;
    // Answers are kept per info id and taken front first, one each time the item is asked; a queue
    // that runs out fails the check in responder.
    std::map<uint16_t, std::deque<std::string>> respostas;
    // This text is compared whole with every pin-pad text; the empty default matches only an empty
    // display.
    std::string abortarAoMostrar;  // pin-pad text on which the operator cancels

    // An ASSERT here returns from abrir alone. The caller goes on, but the failure still makes the
    // child exit with 1.
    void abrir(const fs::path& dir)
    {
        QString erro;
        ASSERT_TRUE(lib.carregar(VELMORA_PGWEBSIM, erro)) << erro.toStdString();
        ASSERT_EQ(lib.iInit(dir.c_str()), PWRET_OK);
    }

    // Parameters are added in map order, by ascending info id. A rejected one is reported with its
    // id, and the run still starts.
    int16_t transacao(uint8_t oper, const std::map<uint16_t, std::string>& parametros = {})
    {
        trilha.clear();
        EXPECT_EQ(lib.iNewTransac(oper), PWRET_OK);
        for (const auto& [id, v] : parametros)
            EXPECT_EQ(lib.iAddParam(id, v.c_str()), PWRET_OK) << id;
        return executar();
    }

    // Each PWRET_MOREDATA round answers one item and calls again; any other code ends the run and
    // is returned. -1 means an unknown item or 30 rounds without an end. The approved-sale test
    // needs six rounds: the menu twice, the typed item twice, the card and the PIN.
    int16_t executar()
    {
        PW_GetData itens[9];
        for (int volta = 0; volta < 30; ++volta) {
            // n goes in as the array's capacity and comes back as the count filled, so it is reset
            // each round.
            int16_t n = 9;
            const int16_t rc = lib.iExecTransac(itens, &n);
            if (rc != PWRET_MOREDATA)
                return rc;
            EXPECT_EQ(n, 1);
            const PW_GetData& d = itens[0];
            const std::string id = std::to_string(d.wIdentificador);
            switch (d.bTipoDeDado) {
            case PWDAT_MENU: {
                std::string t = "menu " + id + " " + d.szPrompt + ":";
                for (int i = 0; i < d.bNumOpcoesMenu; ++i)
                    t += std::string(" ") + d.vszTextoMenu[i] + "=" + d.vszValorMenu[i];
                trilha.push_back(t);
                responder(d.wIdentificador);
                break;
            }
            case PWDAT_TYPED:
                trilha.push_back("digitado " + id + " " + d.szPrompt + " " + d.szMascaraDeCaptura + " " +
                                 std::to_string(d.bTamanhoMinimo) + "-" + std::to_string(d.bTamanhoMaximo));
                responder(d.wIdentificador);
                break;
            case PWDAT_CARDINF:
                // Starts the capture on pin-pad 0; pinPad then drives it until it ends.
                EXPECT_EQ(lib.iPPGetCard(0), PWRET_OK);
                pinPad("cartao");
                break;
            case PWDAT_PPENCPIN:
                EXPECT_EQ(lib.iPPGetPIN(0), PWRET_OK);
                pinPad("senha");
                break;
            default:
                ADD_FAILURE() << "item inesperado " << int(d.bTipoDeDado);
                return -1;
            }
        }
        ADD_FAILURE() << "a transacao nao terminou";
        return -1;
    }

    // operator[] makes an empty queue for an id that was never given. Without an answer, nothing
    // is added before the next call to iExecTransac.
    void responder(uint16_t id)
    {
        auto& fila = respostas[id];
        if (fila.empty()) {
            ADD_FAILURE() << "sem resposta para " << id;
            return;
        }
        EXPECT_EQ(lib.iAddParam(id, fila.front().c_str()), PWRET_OK);
        fila.pop_front();
    }

    // Makes up to 20 event calls, counting those that return PWRET_NOTHING. Each text shown is
    // recorded and may trigger the operator's abort. The first other code ends the step as "ok",
    // "cancelado" or "erro", e.g. "senha cancelado" after aborting on DIGITE A SENHA.
    void pinPad(const std::string& passo)
    {
        char display[128];
        for (int volta = 0; volta < 20; ++volta) {
            const int16_t rc = lib.iPPEventLoop(display, sizeof display);
            if (rc == PWRET_NOTHING)
                continue;
            if (rc == PWRET_DISPLAY) {
                trilha.push_back(std::string("pinpad ") + display);
                if (abortarAoMostrar == display) {
                    // The abort only makes the request; the cancel result comes back on a later
                    // call of the loop.
                    EXPECT_EQ(lib.iPPAbort(), PWRET_OK);
                }
                continue;
            }
            trilha.push_back(passo + (rc == PWRET_OK ? " ok" : rc == PWRET_CANCEL ? " cancelado" : " erro"));
            return;
        }
        ADD_FAILURE() << "o pin-pad nao terminou";
    }

    // Returns the five values iConfirmation needs, as strings, under the keys confirmar reads,
    // taken from the last transaction's results.
    json referencias() const
    {
        return {{"reqnum", lib.resultado(PWINFO_REQNUM).toStdString()},
                {"autlocref", lib.resultado(PWINFO_AUTLOCREF).toStdString()},
                {"autextref", lib.resultado(PWINFO_AUTEXTREF).toStdString()},
                {"virtmerch", lib.resultado(PWINFO_VIRTMERCH).toStdString()},
                {"authsyst", lib.resultado(PWINFO_AUTHSYST).toStdString()}};
    }

    // json::at throws for a missing key; inside emProcesso that ends the child with code 2.
    int16_t confirmar(uint32_t status, const json& r)
    {
        return lib.iConfirmation(status, r.at("reqnum").get<std::string>().c_str(),
                                 r.at("autlocref").get<std::string>().c_str(),
                                 r.at("autextref").get<std::string>().c_str(),
                                 r.at("virtmerch").get<std::string>().c_str(),
                                 r.at("authsyst").get<std::string>().c_str());
    }
};

class TefApi : public ::testing::Test {
protected:
    // Each test gets a fresh directory, removed with the fixture, which holds the scenario, the
    // library's log and files passed from child to parent.
    QTemporaryDir tmp;
    fs::path dir() const { return tmp.path().toStdString(); }
    // The simulator reads cenario.json again at each new transaction, so a test can change it
    // between transactions.
    void cenario(const json& j) const { escrever(dir() / "cenario.json", j.dump()); }
};

// ---------------------------------------------------------------- sale

TEST_F(TefApi, VendaAprovadaComCapturasResultadosEConfirmacao)
{
    // Menu 59 offers values 1 and 2 and item 60 takes 1 to 2 characters, followed by a card read
    // and a PIN; the network, brand and authorization code come back as results.
    cenario({{"venda",
              {{"capturas",
                {{{"tipo", "menu"}, {"info", 59}, {"prompt", "FORMA DE PAGAMENTO"},
                  {"opcoes", {"A VISTA", "PARCELADO"}}, {"valores", {"1", "2"}}},
                 {{"tipo", "digitado"}, {"info", 60}, {"prompt", "NUMERO DE PARCELAS"}, {"mascara", "@@"},
                  {"min", 1}, {"max", 2}},
                 {{"tipo", "cartao"}, {"mensagens", {"INSIRA OU PASSE O CARTAO", "PROCESSANDO"}}},
                 {{"tipo", "senha"}}}},
               {"rede", "CIELO"}, {"bandeira", "MASTERCARD"}, {"autorizacao", "654321"}}}});
    json refs;
    emProcesso([&] {
        Terminal t;
        t.abrir(dir());
        t.respostas[59] = {"3", "2"};    // "3" is not an option: asked again
        t.respostas[60] = {"123", "3"};  // too long: asked again
        // Amount 123456 with currency 986 and exponent 2 is R$ 1.234,56, the text the receipts
        // must show.
        ASSERT_EQ(t.transacao(PWOPER_SALE, {{PWINFO_TOTAMNT, "123456"}, {PWINFO_CURRENCY, "986"},
                                            {PWINFO_CURREXP, "2"}, {PWINFO_FISCALREF, "NFCE 35 000123"}}),
                  PWRET_OK);
        const std::string menu = "menu 59 FORMA DE PAGAMENTO: A VISTA=1 PARCELADO=2";
        const std::string parcelas = "digitado 60 NUMERO DE PARCELAS @@ 1-2";
        // The menu and the typed item each appear twice because the first answers were refused.
        EXPECT_EQ(t.trilha, (std::vector<std::string>{menu, menu, parcelas, parcelas,
                                                      "pinpad INSIRA OU PASSE O CARTAO", "pinpad PROCESSANDO",
                                                      "cartao ok", "pinpad DIGITE A SENHA", "senha ok"}));

        // FINTYPE "2" and INSTALLMENTS "3" are the accepted answers to items 59 and 60; AUTEXTREF
        // "1000" is the first NSU in a new directory.
        const std::map<uint16_t, QString> esperados = {
            {PWINFO_AUTEXTREF, "1000"},       {PWINFO_AUTHSYST, "CIELO"},       {PWINFO_AUTHCODE, "654321"},
            {PWINFO_CARDNAME, "MASTERCARD"},  {PWINFO_CARDNAMESTD, "MASTERCARD"}, {PWINFO_TOTAMNT, "123456"},
            {PWINFO_CURRENCY, "986"},         {PWINFO_FINTYPE, "2"},            {PWINFO_INSTALLMENTS, "3"},
            {PWINFO_CARDTYPE, "1"},           {PWINFO_PAYMNTTYPE, "1"},         {PWINFO_CNFREQ, "1"},
            {PWINFO_RCPTPRN, "3"},            {PWINFO_RESULTMSG, "TRANSACAO APROVADA"},
            {PWINFO_FISCALREF, "NFCE 35 000123"}};
        for (const auto& [id, v] : esperados)
            EXPECT_EQ(t.lib.resultado(id), v) << "info " << id;
        for (uint16_t id : {PWINFO_REQNUM, PWINFO_AUTLOCREF, PWINFO_VIRTMERCH, PWINFO_AUTMERCHID})
            EXPECT_FALSE(t.lib.resultado(id).isEmpty()) << "info " << id;
        EXPECT_TRUE(QRegularExpression("^\\d{14}$").match(t.lib.resultado(PWINFO_DATETIME)).hasMatch());
        EXPECT_TRUE(t.lib.resultado(PWINFO_CARDPARCPAN).contains("****"));
        for (uint16_t id : {PWINFO_RCPTFULL, PWINFO_RCPTMERCH, PWINFO_RCPTCHOLDER, PWINFO_RCPTCHSHORT}) {
            const QString via = t.lib.resultado(id);
            EXPECT_TRUE(via.contains("1000") && via.contains("R$ 1.234,56") && via.contains("CIELO"))
                << id << ": " << via.toStdString();
            EXPECT_TRUE(soAscii(via, true)) << id;
        }
        // the full receipt is longer than the loader's first buffer
        EXPECT_GT(t.lib.resultado(PWINFO_RCPTFULL).size(), 128);
        char pouco[4];
        // A 4-byte buffer can't hold "TRANSACAO APROVADA", and a pending-transaction field has no
        // data when nothing is pending.
        EXPECT_EQ(t.lib.iGetResult(PWINFO_RESULTMSG, pouco, sizeof pouco), PWRET_BUFOVFLW);
        EXPECT_EQ(t.lib.iGetResult(PWINFO_PNDREQNUM, pouco, sizeof pouco), PWRET_NODATA);
        EXPECT_EQ(t.lib.resultado(PWINFO_CHOLDERNAME), "");

        // These are kept from the first sale, because the second one replaces the library's
        // results.
        refs = t.referencias();
        EXPECT_EQ(t.confirmar(PWCNF_CNF_AUTO, refs), PWRET_OK);
        // confirmed: the next transaction is not held
        t.respostas[59] = {"1"};
        t.respostas[60] = {"1"};
        EXPECT_EQ(t.transacao(PWOPER_SALE, {{PWINFO_TOTAMNT, "500"}}), PWRET_OK);
        // Each approved sale raises the NSU by one.
        EXPECT_EQ(t.lib.resultado(PWINFO_AUTEXTREF), "1001");
        EXPECT_EQ(t.confirmar(PWCNF_CNF_AUTO, t.referencias()), PWRET_OK);
        // written to a file so the parent sees it
        escrever(dir() / "refs.json", refs.dump());
    });

    // The child's change to refs doesn't reach the parent, so refs is read back from the file.
    refs = json::parse(std::ifstream(dir() / "refs.json"));
    const auto log = linhasDoLog(dir());
    // The four lines are the sale, its confirmation, the second sale and its confirmation.
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0]["operacao"], PWOPER_SALE);
    EXPECT_EQ(log[0]["status"], "aprovada");
    EXPECT_EQ(log[0]["resultado"], PWRET_OK);
    EXPECT_EQ(log[0]["nsu"], "1000");
    // Parameters are logged under the info id as a string, with the accepted answer rather than
    // the refused "3" or "123".
    EXPECT_EQ(log[0]["parametros"]["59"], "2");
    EXPECT_EQ(log[0]["parametros"]["60"], "3");
    EXPECT_EQ(log[0]["parametros"]["37"], "123456");
    EXPECT_EQ(log[1]["confirmacao"], PWCNF_CNF_AUTO);
    // The confirmation carries the reqnum of the first sale, which was saved before the second
    // sale ran.
    EXPECT_EQ(log[1]["reqnum"], refs["reqnum"]);
    EXPECT_EQ(log[1]["nsu"], "1000");
    EXPECT_EQ(log[1]["resultado"], PWRET_OK);
    EXPECT_EQ(log[2]["nsu"], "1001");
}

TEST_F(TefApi, ParametrosDaAutomacaoChegamAoTerminalEDispensamCapturas)
{
    // The parameters below answer both items 41 and 59, leaving only the card; cnfreq 0 makes the
    // sale need no confirmation.
    cenario({{"venda",
              {{"capturas",
                {{{"tipo", "menu"}, {"info", 41}, {"opcoes", {"CREDITO", "DEBITO"}}, {"valores", {"01", "02"}}},
                 {{"tipo", "menu"}, {"info", 59}, {"opcoes", {"A VISTA", "PARCELADO"}}, {"valores", {"01", "02"}}},
                 {{"tipo", "cartao"}}}},
               {"cnfreq", 0}}}});
    emProcesso([&] {
        Terminal t;
        t.abrir(dir());
        // iNewTransac is called directly so the first rounds can be checked by hand before
        // executar takes over.
        ASSERT_EQ(t.lib.iNewTransac(PWOPER_SALE), PWRET_OK);
        for (auto [id, v] : std::vector<std::pair<uint16_t, const char*>>{
                 {PWINFO_CARDTYPE, "02"}, {PWINFO_FINTYPE, "01"}, {PWINFO_AUTHSYST, "REDE"},
                 {PWINFO_TOTAMNT, "1990"}, {PWINFO_AUTNAME, "VELMORA PDV"}})
            EXPECT_EQ(t.lib.iAddParam(id, v), PWRET_OK);
        // the library only takes printable ASCII
        EXPECT_EQ(t.lib.iAddParam(PWINFO_AUTDEV, "Velmora Informática"), PWRET_INVPARAM);

        // what it knows is not asked; unanswered, the same item comes back
        PW_GetData itens[9];
        // The item is called twice without being handled, and the card request comes back both
        // times.
        for (int vez = 0; vez < 2; ++vez) {
            int16_t n = 9;
            ASSERT_EQ(t.lib.iExecTransac(itens, &n), PWRET_MOREDATA);
            EXPECT_EQ(itens[0].bTipoDeDado, PWDAT_CARDINF);
        }
        // PIN capture is refused while the library is waiting for the card.
        EXPECT_EQ(t.lib.iPPGetPIN(0), PWRET_INVCALL);  // not the item asked
        // trilha is still empty from construction, so it ends up holding only this card capture.
        EXPECT_EQ(t.executar(), PWRET_OK);
        EXPECT_EQ(t.trilha, (std::vector<std::string>{"pinpad INSIRA OU PASSE O CARTAO", "cartao ok"}));
        EXPECT_EQ(t.lib.resultado(PWINFO_CARDTYPE), "02");
        EXPECT_EQ(t.lib.resultado(PWINFO_CNFREQ), "0");
    });
    const auto log = linhasDoLog(dir());
    ASSERT_EQ(log.size(), 1u);
    // Only the five accepted parameters are logged; the refused AUTDEV is absent, and no
    // confirmation line follows.
    EXPECT_EQ(log[0]["parametros"],
              (json{{"41", "02"}, {"59", "01"}, {"53", "REDE"}, {"37", "1990"}, {"21", "VELMORA PDV"}}));
}

// ---------------------------------------------------------------- host and pin-pad outcomes

TEST_F(TefApi, NegadaEErroDeComunicacaoComSuasMensagens)
{
    struct Caso {
        json venda;
        int16_t rc;
        const char* mensagem;
        const char* status;
    };
    // Each case gives the scenario's sale block, the return code, the result message and the
    // logged status; with no "mensagem" the refusal reads TRANSACAO NEGADA.
    const std::vector<Caso> casos = {
        {{{"resultado", "negada"}, {"mensagem", "SALDO INSUFICIENTE"}}, PWRET_FROMHOST, "SALDO INSUFICIENTE", "negada"},
        {{{"resultado", "negada"}}, PWRET_FROMHOST, "TRANSACAO NEGADA", "negada"},
        {{{"resultado", "erro_conexao"}}, PWRET_HOSTCONNERR, "ERRO DE COMUNICACAO", "erro_conexao"},
    };
    emProcesso([&] {
        Terminal t;
        t.abrir(dir());
        for (const Caso& k : casos) {
            cenario({{"venda", k.venda}});  // read again at each new transaction
            EXPECT_EQ(t.transacao(PWOPER_SALE, {{PWINFO_TOTAMNT, "100"}}), k.rc) << k.mensagem;
            EXPECT_EQ(t.lib.resultado(PWINFO_RESULTMSG), k.mensagem);
            // Refused and failed sales get no NSU.
            EXPECT_EQ(t.lib.resultado(PWINFO_AUTEXTREF), "") << k.mensagem;
        }
        // nothing was left pending
        cenario(json::object());
        EXPECT_EQ(t.transacao(PWOPER_SALE, {{PWINFO_TOTAMNT, "100"}}), PWRET_OK);
        // NSU 1000 here shows that the three failures used none.
        EXPECT_EQ(t.lib.resultado(PWINFO_AUTEXTREF), "1000");
    });
    const auto log = linhasDoLog(dir());
    // There is one line per case plus the final approval, which is left unconfirmed, so there are
    // no confirmation lines.
    ASSERT_EQ(log.size(), casos.size() + 1);
    for (size_t i = 0; i < casos.size(); ++i) {
        EXPECT_EQ(log[i]["status"], casos[i].status);
        EXPECT_EQ(log[i]["resultado"], casos[i].rc);
    }
}

TEST_F(TefApi, CancelamentoNoPinPadEncerraATransacao)
{
    struct Caso {
        json capturas;
        std::string abortarAoMostrar;
        std::vector<std::string> trilha;
    };
    // The first case cancels from the scenario ("cancelar" on the card), so the PIN is never
    // reached. The second lets the card pass, and the operator aborts on the PIN prompt. The card
    // prompt shows even when the scenario lists no messages.
    const std::vector<Caso> casos = {
        {{{{"tipo", "cartao"}, {"mensagens", {"INSIRA OU PASSE O CARTAO"}}, {"cancelar", true}}, {{"tipo", "senha"}}},
         "",
         {"pinpad INSIRA OU PASSE O CARTAO", "cartao cancelado"}},
        {{{{"tipo", "cartao"}}, {{"tipo", "senha"}}},
         "DIGITE A SENHA",
         {"pinpad INSIRA OU PASSE O CARTAO", "cartao ok", "pinpad DIGITE A SENHA", "senha cancelado"}},
    };
    emProcesso([&] {
        Terminal t;
        t.abrir(dir());
        for (const Caso& k : casos) {
            cenario({{"venda", {{"capturas", k.capturas}}}});
            t.abortarAoMostrar = k.abortarAoMostrar;
            EXPECT_EQ(t.transacao(PWOPER_SALE, {{PWINFO_TOTAMNT, "100"}}), PWRET_CANCEL);
            EXPECT_EQ(t.trilha, k.trilha);
        }
    });
    const auto log = linhasDoLog(dir());
    // Each cancelled sale writes one line and needs no confirmation.
    ASSERT_EQ(log.size(), casos.size());
    for (const json& l : log) {
        EXPECT_EQ(l["status"], "cancelada");
        EXPECT_EQ(l["resultado"], PWRET_CANCEL);
    }
}

// ---------------------------------------------------------------- pending transaction

TEST_F(TefApi, PendenteDeixadaPorUmProcessoEResolvidaPeloSeguinte)
{
    cenario({{"venda", {{"capturas", {{{"tipo", "cartao"}}}}}}});
    // The first process approves a sale and exits without confirming it.
    emProcesso([&] {
        Terminal t;
        t.abrir(dir());
        ASSERT_EQ(t.transacao(PWOPER_SALE, {{PWINFO_TOTAMNT, "2500"}}), PWRET_OK);
        escrever(dir() / "refs.json", t.referencias().dump());
        // ends here without confirming, as a program that went down
    });
    const json refs = json::parse(std::ifstream(dir() / "refs.json"));
    ASSERT_EQ(refs["autextref"], "1000");

    emProcesso([&] {
        Terminal t;
        t.abrir(dir());
        // While a sale is pending, every operation kind, install and admin included, is refused
        // with no capture.
        for (uint8_t oper : {PWOPER_SALE, PWOPER_ADMIN, PWOPER_INSTALL}) {
            EXPECT_EQ(t.transacao(oper), PWRET_FROMHOSTPENDTRN) << int(oper);
            EXPECT_TRUE(t.trilha.empty());
        }
        // The PND results describe the unconfirmed sale and must equal what the first process
        // saved.
        const json pnd = {{"reqnum", t.lib.resultado(PWINFO_PNDREQNUM).toStdString()},
                          {"autlocref", t.lib.resultado(PWINFO_PNDAUTLOCREF).toStdString()},
                          {"autextref", t.lib.resultado(PWINFO_PNDAUTEXTREF).toStdString()},
                          {"virtmerch", t.lib.resultado(PWINFO_PNDVIRTMERCH).toStdString()},
                          {"authsyst", t.lib.resultado(PWINFO_PNDAUTHSYST).toStdString()}};
        EXPECT_EQ(pnd, refs);

        json outra = pnd;
        outra["autextref"] = "999";
        // A wrong autextref is rejected, and the sale stays pending.
        EXPECT_EQ(t.confirmar(PWCNF_REV_PWR_AUT, outra), PWRET_INVPARAM);
        EXPECT_EQ(t.transacao(PWOPER_SALE), PWRET_FROMHOSTPENDTRN);

        // Undoing the pending sale frees the terminal. The next approval gets 1001, so 1000 is not
        // reused.
        EXPECT_EQ(t.confirmar(PWCNF_REV_PWR_AUT, pnd), PWRET_OK);
        EXPECT_EQ(t.transacao(PWOPER_SALE, {{PWINFO_TOTAMNT, "2500"}}), PWRET_OK);
        EXPECT_EQ(t.lib.resultado(PWINFO_AUTEXTREF), "1001");
    });

    const auto log = linhasDoLog(dir());
    std::vector<json> confirmacoes;
    for (const json& l : log)
        if (l.contains("confirmacao"))
            confirmacoes.push_back(l);
    // Only the two confirmation calls have a confirmacao field: the rejected one and the one that
    // undid NSU 1000.
    ASSERT_EQ(confirmacoes.size(), 2u);
    EXPECT_EQ(confirmacoes[0]["resultado"], PWRET_INVPARAM);
    EXPECT_EQ(confirmacoes[1]["resultado"], PWRET_OK);
    EXPECT_EQ(confirmacoes[1]["confirmacao"], PWCNF_REV_PWR_AUT);
    EXPECT_EQ(confirmacoes[1]["nsu"], "1000");
    EXPECT_EQ(confirmacoes[1]["situacao"], "desfeita");
    EXPECT_EQ(log.back()["status"], "aprovada");
}

// ---------------------------------------------------------------- start-up

TEST_F(TefApi, PrimeiroUsoSemInstalacaoEChamadasForaDeOrdem)
{
    // The library starts uninstalled, so sales fail until PWOPER_INSTALL runs.
    cenario({{"instalado", false}});
    emProcesso([&] {
        Terminal t;
        QString erro;
        ASSERT_TRUE(t.lib.carregar(VELMORA_PGWEBSIM, erro));
        char buf[16];
        const std::vector<std::pair<const char*, std::function<int16_t()>>> antes = {
            {"NewTransac", [&] { return t.lib.iNewTransac(PWOPER_SALE); }},
            {"AddParam", [&] { return t.lib.iAddParam(PWINFO_TOTAMNT, "1"); }},
            {"GetResult", [&] { return t.lib.iGetResult(PWINFO_RESULTMSG, buf, sizeof buf); }},
            {"Confirmation", [&] { return t.lib.iConfirmation(PWCNF_CNF_AUTO, "", "", "", "", ""); }},
            {"PPEventLoop", [&] { return t.lib.iPPEventLoop(buf, sizeof buf); }},
        };
        // Before iInit, each listed call returns PWRET_DLLNOTINIT.
        for (const auto& [nome, chamada] : antes)
            EXPECT_EQ(chamada(), PWRET_DLLNOTINIT) << nome;

        // A directory that can't be written makes iInit fail without using up the single start;
        // the call after a success is refused with PWRET_INVCALL.
        EXPECT_EQ(t.lib.iInit((dir() / "nao-existe").c_str()), PWRET_WRITERR);
        ASSERT_EQ(t.lib.iInit(dir().c_str()), PWRET_OK);
        EXPECT_EQ(t.lib.iInit(dir().c_str()), PWRET_INVCALL);
        // After the start but before iNewTransac, parameters are refused.
        EXPECT_EQ(t.lib.iAddParam(PWINFO_TOTAMNT, "1"), PWRET_TRNNOTINIT);

        EXPECT_EQ(t.transacao(PWOPER_SALE, {{PWINFO_TOTAMNT, "100"}}), PWRET_NOTINST);
        EXPECT_EQ(t.transacao(PWOPER_INSTALL), PWRET_OK);
        EXPECT_EQ(t.transacao(PWOPER_SALE, {{PWINFO_TOTAMNT, "100"}}), PWRET_OK);
        EXPECT_EQ(t.confirmar(PWCNF_CNF_AUTO, t.referencias()), PWRET_OK);
    });
    // installed stays installed for the next process
    emProcesso([&] {
        Terminal t;
        t.abrir(dir());
        EXPECT_EQ(t.transacao(PWOPER_SALE, {{PWINFO_TOTAMNT, "100"}}), PWRET_OK);
    });
    std::vector<std::string> status;
    // Confirmation lines have no status field, so this lists the four transactions from both
    // processes in order.
    for (const json& l : linhasDoLog(dir()))
        if (l.contains("status"))
            status.push_back(l["status"]);
    EXPECT_EQ(status, (std::vector<std::string>{"nao_instalada", "instalada", "aprovada", "aprovada"}));
}

// ---------------------------------------------------------------- loader

TEST(PGWebLibCarga, ErrosDeCargaExplicamOMotivo)
{
    QTemporaryDir tmp;
    const std::string texto = tmp.filePath("PGWebLib.so").toStdString();
    escrever(texto, "isto nao e uma biblioteca\n");
    Dl_info info{};
    // The static_cast picks the double overload of std::cos. dladdr then gives the path of the
    // shared object that holds it, a real library without PW_iInit.
    ASSERT_NE(dladdr(reinterpret_cast<void*>(static_cast<double (*)(double)>(&std::cos)), &info), 0);

    struct Caso {
        QString caminho;
        QString trecho;
    };
    // The three failures are ordered by the step that fails: file missing, file not loadable,
    // symbol not found. Each message must also name the path.
    const std::vector<Caso> casos = {
        {tmp.filePath("nao-existe.so"), "não encontrada"},
        {QString::fromStdString(texto), "não é uma biblioteca do TEF válida"},
        {QString::fromLocal8Bit(info.dli_fname), "não tem a função PW_iInit"},
    };
    for (const Caso& k : casos) {
        PGWebLib lib;
        QString erro;
        EXPECT_FALSE(lib.carregar(k.caminho, erro)) << k.caminho.toStdString();
        EXPECT_TRUE(erro.contains(k.trecho) && erro.contains(k.caminho)) << erro.toStdString();
        // After a failed load nothing stays loaded, and the function pointers are left null.
        EXPECT_FALSE(lib.carregada());
        EXPECT_EQ(lib.iInit, nullptr);
    }

    PGWebLib lib;
    QString erro;
    ASSERT_TRUE(lib.carregar(VELMORA_PGWEBSIM, erro)) << erro.toStdString();
    EXPECT_TRUE(lib.carregada());
    EXPECT_EQ(lib.caminho(), VELMORA_PGWEBSIM);
    // A sample of the resolved entry points, including pin-pad and idle functions, must all be
    // non-null.
    for (const void* f : {(void*)lib.iInit, (void*)lib.iPPRemoveCard, (void*)lib.iIdleProc, (void*)lib.iPPDisplay,
                          (void*)lib.iPPTestKey})
        EXPECT_NE(f, nullptr);
}

}  // namespace
