// The diagnostics page's lines against working peers (the authority, PSP and
// scale simulators, a concentrator and a back office of their own, the
// printer's file) and against broken ones, one fault per row; and the report
// copied for support, which never carries a secret.
#include <gtest/gtest.h>

#include <QTcpServer>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "TerminalNFCe.h"
#include "cash/Diagnostico.h"
#include "psp/PspSimulador.h"
#include "scale/FakeScale.h"

namespace {

using E = EstadoDiagnostico;

// A port on this machine where nobody listens.
int portaFechada()
{
    // The server closes when it goes out of scope at return, so the port it was given has no
    // listener afterwards.
    QTcpServer s;
    s.listen(QHostAddress::LocalHost);
    return s.serverPort();
}

// A network printer on this machine: takes one connection, reads the two
// status requests and answers them with `resposta` (nothing: a mute port).
struct ImpressoraRede {
    // The listening socket; -1 until the constructor creates it.
    int fd = -1;
    int porta = 0;
    QByteArray resposta;
    // The bytes the terminal sent, filled in by the service thread and read after it is joined.
    QByteArray pedido;
    std::thread servico;

    explicit ImpressoraRede(QByteArray r) : resposta(std::move(r))
    {
        // Binding loopback with port 0 (the zeroed `a`) lets the kernel choose; `getsockname` then
        // reads back the chosen port.
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        // Any failed step throws, so a test never gets a printer without a port.
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), n) != 0 || ::listen(fd, 4) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) != 0)
            throw std::runtime_error("porta da impressora de teste");
        porta = ntohs(a.sin_port);
        // Serves exactly one connection.
        servico = std::thread([this] {
            const int c = ::accept(fd, nullptr, nullptr);
            if (c < 0) return;
            char b[6];
            qsizetype lidos = 0;
            // Reads up to 6 bytes: the two 3-byte status requests. It stops early if the peer
            // closes.
            while (lidos < 6) {
                const ssize_t k = ::read(c, b + lidos, size_t(6 - lidos));
                if (k <= 0) break;
                lidos += k;
            }
            pedido = QByteArray(b, lidos);
            // The whole answer goes out once both requests were read. A failed write clears
            // `pedido`, so the check in the test fails.
            if (!resposta.isEmpty() && ::write(c, resposta.constData(), size_t(resposta.size())) < 0) pedido.clear();
            char fim;
            // Draining until EOF keeps the connection open until the terminal closes its side.
            while (::read(c, &fim, 1) > 0) {}  // until the terminal hangs up
            ::close(c);
        });
    }
    // What the terminal asked, once it hung up.
    QByteArray encerrar()
    {
        // The `joinable` check lets the destructor call this again harmlessly. Shutting the
        // listening socket is what lets a thread still blocked in `accept` return.
        if (servico.joinable()) {
            ::shutdown(fd, SHUT_RDWR);
            servico.join();
            ::close(fd);
        }
        // Read only after the join, so the thread has finished writing it.
        return pedido;
    }
    ~ImpressoraRede() { encerrar(); }
};

// A terminal where every diagnostic has a working peer: a concentrator and a back office of its
// own, a PSP simulator and a fake scale reading 1.250 kg. The constructor wires them into the
// context and data module.
struct PdvDiagnostico : TerminalNFCe {
    TestDb conc{TestDb::Modelo::Concentrador};
    TestDb retag{TestDb::Modelo::Retaguarda};
    PspSimulador psp;
    std::unique_ptr<FakeScale> balanca;

    PdvDiagnostico()
    {
        // The terminal's own connection plus one section for the concentrator and one for the back
        // office.
        gravarConexao(db.tcp(), "\n" + conc.secao("Concentrador") + "\n" + retag.secao("Retag"));
        ctx.UsaConcentrador = ctx.UsaSincronismo = true;
        psp.start();
        ComponentePIX& p = dm.ACBrPixCD1;
        // The PIX component is pointed at the simulator's token and API URLs and trusts the
        // simulator's CA.
        p.PSP.UrlToken = psp.urlToken();
        p.PSP.UrlApi = psp.urlApi();
        p.PSP.ClientID = "velmora-pdv";
        p.PSP.ClientSecret = "segredo-psp";
        p.PSP.CAFile = psp.caCertificado();
        FakeScale::Config c;
        // Matches the "Leitura: 1.250 kg" that the all-green test expects.
        c.pesoKg = D("1.250");
        balanca = std::make_unique<FakeScale>(c);
        sql.exec("update pdv set pdvusabalanca='S'");
        dm.ACBrBAL1.Porta = balanca->porta();
        dm.ACBrBAL1.Modelo = Balanca::ModeloToledo;
        dm.ACBrBAL1.Baud = 9600;
        // what this terminal sold so far is in the back office already
        sql.exec("update cupom set cupprochorario=now() where cupsta='FECHADO'");
    }

    // Runs the whole diagnostic once and returns the lines keyed by item. When `todas` is given,
    // it also receives them in the order produced.
    std::map<QString, LinhaDiagnostico> linhas(std::vector<LinhaDiagnostico>* todas = nullptr)
    {
        Diagnostico d(ctx, dm);
        // Short enough that a dead peer fails fast, long enough for the simulators to answer.
        d.timeoutMs = 1500;
        d.discoAmarelo = d.discoVermelho = 0;  // this machine's disk is not under test
        const auto v = d.executar();
        if (todas) *todas = v;
        std::map<QString, LinhaDiagnostico> m;
        // Lines are keyed by item name, so a repeated name would keep only its last line.
        for (const auto& l : v) m[l.item] = l;
        return m;
    }
};

// With all peers working, exactly twelve lines come back in a fixed order, each green with no
// advice.
TEST(Diagnostico, TodosOsPontosFuncionando)
{
    PdvDiagnostico t;
    std::vector<LinhaDiagnostico> v;
    const auto m = t.linhas(&v);
    const QStringList itens{"Certificado digital", "CSC", "SEFAZ", "Relógio", "Impressora", "Balança", "TEF",
                            "PIX", "Concentrador", "Retaguarda", "Disco", "Banco de dados"};
    ASSERT_EQ(v.size(), size_t(itens.size()));
    for (size_t i = 0; i < v.size(); ++i) {
        SCOPED_TRACE(v[i].item.toStdString() + ": " + v[i].texto.toStdString());
        EXPECT_EQ(v[i].item, itens[int(i)]);
        EXPECT_EQ(v[i].estado, E::Verde);
        EXPECT_TRUE(v[i].conselho.isEmpty());
    }
    // The SEFAZ line quotes the authority's status code and reason.
    EXPECT_TRUE(m.at("SEFAZ").texto.startsWith("107 Servico em Operacao (")) << m.at("SEFAZ").texto.toStdString();
    EXPECT_TRUE(m.at("Balança").texto.startsWith("Leitura: 1.250 kg")) << m.at("Balança").texto.toStdString();
    // Zero receipts are pending because the constructor marked every closed receipt as already
    // processed.
    EXPECT_TRUE(m.at("Retaguarda").texto.endsWith("; 0 cupom(ns) a enviar"));
    EXPECT_TRUE(m.at("Banco de dados").texto.startsWith("Tamanho "));
    EXPECT_TRUE(m.at("Relógio").texto.startsWith("Relógio do PDV difere do da SEFAZ em "));
    t.op.verifyDone();
}

// Each case builds a new terminal and breaks one thing. Only that item's line changes state, shows
// the listed text and gives advice. Every other line stays green.
TEST(Diagnostico, CadaFalhaNaSuaLinha)
{
    struct Caso {
        const char* nome;
        std::function<void(PdvDiagnostico&)> quebrar;
        const char* item;
        E estado;
        const char* trecho;   // in the line's text
    };
    // The sign is the PDV's offset from SEFAZ: moving the simulator's clock 8 minutes ahead reads
    // "-8 min" (yellow), and 20 minutes behind reads "+20 min" (red). A certificate with another
    // CNPJ is red, and one with 10 days left is yellow.
    const Caso casos[] = {
        {"SEFAZ fora", [](PdvDiagnostico& t) { t.sim->stop(); }, "SEFAZ", E::Vermelho, "Sem resposta em"},
        {"SEFAZ paralisada", [](PdvDiagnostico& t) { t.sim->cenario(CenarioSefaz::Paralisado); }, "SEFAZ",
         E::Amarelo, "108"},
        {"relógio 8 min", [](PdvDiagnostico& t) { t.sim->desvioRelogioSeg(8 * 60); }, "Relógio", E::Amarelo,
         "em -8 min"},
        {"relógio 20 min", [](PdvDiagnostico& t) { t.sim->desvioRelogioSeg(-20 * 60); }, "Relógio", E::Vermelho,
         "em +20 min"},
        {"certificado de outro CNPJ",
         [](PdvDiagnostico& t) {
             const QString outro = t.dir.filePath("outro.pfx");
             // The holder text carries a different CNPJ, which the certificate line must quote.
             CriarCertificadoTeste(outro, 0xBAD, 365, "x", "OUTRA EMPRESA LTDA:99888777000166");
             t.dm.ACBrNFe1.certificado = Certificado::carregarPfx(outro, "x");
         },
         "Certificado digital", E::Vermelho, "99888777000166"},
        {"certificado vencendo",
         [](PdvDiagnostico& t) {
             const QString curto = t.dir.filePath("curto.pfx");
             CriarCertificadoTeste(curto, 0xC0FFEE, 10, "x");
             t.dm.ACBrNFe1.certificado = Certificado::carregarPfx(curto, "x");
         },
         "Certificado digital", E::Amarelo, "dias)"},
        {"sem CSC", [](PdvDiagnostico& t) { t.dm.ACBrNFe1.Configuracoes.csc.clear(); }, "CSC", E::Vermelho,
         "Não informado"},
        {"impressora em porta fechada",
         [](PdvDiagnostico& t) { t.dm.ACBrPosPrinter1.Porta = QString("RAW:127.0.0.1:%1").arg(portaFechada()); },
         "Impressora", E::Vermelho, "127.0.0.1"},
        {"balança sem porta", [](PdvDiagnostico& t) { t.dm.ACBrBAL1.Porta = t.dir.filePath("ttyNenhuma"); },
         "Balança", E::Vermelho, ""},
        {"balança muda",
         [](PdvDiagnostico& t) {
             FakeScale::Config c;
             c.resposta = FakeScale::Resposta::Mudo;
             t.balanca->configurar(c);
         },
         "Balança", E::Amarelo, "Sem peso lido"},
        {"TEF não iniciado",
         [](PdvDiagnostico& t) {
             t.ctx.UsaTef = true;
             t.dm.erroTEF = "Biblioteca libpgweb.so não encontrada";
         },
         "TEF", E::Vermelho, "libpgweb.so"},
        {"PSP fora", [](PdvDiagnostico& t) { t.psp.stop(); }, "PIX", E::Vermelho, "Sem comunicação com o PSP"},
        {"PSP recusa o segredo", [](PdvDiagnostico& t) { t.dm.ACBrPixCD1.PSP.ClientSecret = "segredo-errado"; },
         "PIX", E::Vermelho, ""},
        {"concentrador em porta fechada",
         [](PdvDiagnostico& t) {
             // The same concentrator credentials aimed at a port with no listener; the back-office
             // section is kept as it was.
             ConnParams p = t.conc.remoto();
             t.gravarConexao(t.db.tcp(), QString("\n[Concentrador]\nserver_remoto=127.0.0.1\nport_remoto=%1\n"
                                                 "user_name_remoto=%2\npassword_remoto=%3\ndatabase_remoto=%4\n")
                                             .arg(portaFechada())
                                             .arg(p.user, p.password, p.database) +
                                             "\n" + t.retag.secao("Retag"));
         },
         "Concentrador", E::Vermelho, "Sem conexão com 127.0.0.1"},
        {"cupons a enviar",
         [](PdvDiagnostico& t) {
             // sold while the terminal neither downloads nor uploads by itself
             t.ctx.UsaConcentrador = t.ctx.UsaSincronismo = false;
             // Sold with both flags off, so the receipt stays pending until the diagnostic counts
             // it.
             t.vender({"1"});
             t.op.verifyDone();
             t.ctx.UsaConcentrador = t.ctx.UsaSincronismo = true;
         },
         "Retaguarda", E::Amarelo, "; 1 cupom(ns) a enviar"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        // A fresh terminal per case, so one case's fault never reaches the next.
        PdvDiagnostico t;
        c.quebrar(t);
        const auto m = t.linhas();
        const LinhaDiagnostico& l = m.at(c.item);
        EXPECT_EQ(l.estado, c.estado) << l.texto.toStdString();
        EXPECT_TRUE(l.texto.contains(QString::fromUtf8(c.trecho))) << l.texto.toStdString();
        EXPECT_FALSE(l.conselho.isEmpty());
        // one fault, one line: the others stay as they were
        for (const auto& [item, outra] : m) {
            if (item == c.item) continue;
            if (item == "Relógio" && QString(c.item) == "SEFAZ") continue;   // no answer: its line still holds
            EXPECT_EQ(outra.estado, E::Verde) << item.toStdString() << ": " << outra.texto.toStdString();
        }
        t.op.verifyDone();
    }
}

// Network printer status. Each case answers the two requests with a given pair of bytes and
// expects the state and opening text listed beside it. A port that stays silent within the 300 ms
// timeout still counts as green, "Respondendo".
TEST(Diagnostico, StatusDaImpressoraDeRede)
{
    struct Caso {
        QByteArray resposta;  // to DLE EOT 1, then DLE EOT 4
        E estado;
        const char* texto;
    };
    const Caso casos[] = {
        {QByteArray("\x12\x12", 2), E::Verde, "Pronta em RAW:127.0.0.1:"},
        {QByteArray("\x1A\x12", 2), E::Vermelho, "Fora de linha em "},
        {QByteArray("\x12\x72", 2), E::Vermelho, "Sem papel em "},
        {QByteArray("\x12\x1E", 2), E::Amarelo, "Pouco papel em "},
        {QByteArray(), E::Verde, "Respondendo em "},   // a port that never answers status
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.texto);
        // Context and data module of their own: only `impressora()` runs, with no other peers.
        Contexto ctx;
        TDM dm{ctx};
        ImpressoraRede rede(c.resposta);
        dm.ACBrPosPrinter1.Porta = QString("RAW:127.0.0.1:%1").arg(rede.porta);
        Diagnostico d(ctx, dm);
        d.timeoutMs = 300;
        const LinhaDiagnostico l = d.impressora();
        EXPECT_EQ(l.estado, c.estado) << l.texto.toStdString();
        EXPECT_TRUE(l.texto.startsWith(QString::fromUtf8(c.texto))) << l.texto.toStdString();
        // Advice appears only for lines that are not green.
        EXPECT_EQ(l.conselho.isEmpty(), c.estado == E::Verde);
        // The terminal sends both requests, even when the first gets no answer.
        EXPECT_EQ(rede.encerrar(), QByteArray("\x10\x04\x01\x10\x04\x04", 6));
    }
}

// The copied report: a header with the PDV number and date, one tagged line per item, and advice
// indented four spaces. None of the known passwords or secrets appears.
TEST(Diagnostico, RelatorioSemSegredos)
{
    PdvDiagnostico t;
    t.dm.ACBrPixCD1.PSP.ClientSecret = "segredo-errado";
    std::vector<LinhaDiagnostico> v;
    t.linhas(&v);
    // A fixed date and time keep the header text exact.
    const QString r = Diagnostico::relatorio(v, "001", QDateTime(QDate(2026, 3, 10), QTime(9, 30)));
    EXPECT_TRUE(r.startsWith("Diagnóstico do PDV 001 em 10/03/2026 09:30:00\n")) << r.toStdString();
    EXPECT_TRUE(r.contains("[OK] CSC: Informado (identificador 000001)")) << r.toStdString();
    EXPECT_TRUE(r.contains("[FALHA] PIX: ")) << r.toStdString();
    EXPECT_TRUE(r.contains("    Confira a internet e as credenciais do PSP")) << r.toStdString();
    for (const QString& segredo : {kCSC, kSenhaPfx, QString("segredo-errado"), t.db.tcp().password,
                                   t.conc.remoto().password, t.retag.remoto().password}) {
        // Secrets shorter than 4 characters are skipped, since such short text could match the
        // report by chance.
        if (segredo.size() < 4) continue;
        EXPECT_FALSE(r.contains(segredo)) << segredo.toStdString();
    }
    t.op.verifyDone();
}

} // namespace
