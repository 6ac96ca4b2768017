// Card payments through the PIN pad, against the client-library simulator:
// the card step of the payment screen, what reaches the terminal, the
// confirmation after the row is written, refusals, reversals and the
// vouchers.
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <iostream>

#include <QRegularExpression>

#include "Caixa.h"
#include "LeituraQr.h"
#include "cash/TFormMenuGeral.h"
#include "payment/QrCode.h"
#include "payment/TFormCob.h"
#include "payment/TefJanelas.h"
#include "payment/tef/PGWebApi.h"
#include "payment/tef/PGWebLib.h"

namespace {

// The library starts once per process: every test shares its working folder
// and tells the simulator what to do through the scenario file.
QString pastaTEF()
{
    static QTemporaryDir dir;
    return dir.path();
}

void cenario(const char* json)
{
    QFile f(pastaTEF() + "/cenario.json");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(json);
}

// The simulator's log lines written since `desde` (a count of lines).
std::vector<QJsonObject> log(int desde = 0)
{
    std::vector<QJsonObject> r;
    QFile f(pastaTEF() + "/transacoes.log");
    if (!f.open(QIODevice::ReadOnly)) return r;
    int n = 0;
    for (const QByteArray& l : f.readAll().split('\n'))
        if (!l.trimmed().isEmpty() && n++ >= desde) r.push_back(QJsonDocument::fromJson(l).object());
    return r;
}
int linhasLog() { return int(log().size()); }

struct CaixaTEF : Caixa {
    int inicioLog = linhasLog();
    explicit CaixaTEF(const char* total = "60.00") : Caixa(total)
    {
        sql("update pdv set pdvusatef = 'S'");
        ctx.UsaTef = true;
        ctx.FTefRede = "REDE";
        frm.cartao().TempoDestaqueViaMs = 0;
        dm.ACBrTEFD1.Biblioteca = VELMORA_PGWEBSIM;
        dm.ACBrTEFD1.DiretorioTrabalho = pastaTEF();
        dm.ACBrTEFD1.Identificacao.NomeAplicacao = "VelmoraPDV";
        dm.ACBrTEFD1.Identificacao.SoftwareHouse = "Kestrovian";
        dm.ACBrTEFD1.Identificacao.VersaoAplicacao = "22.05.12.2";
        dm.ACBrTEFD1.MultiplosCartoes = true;
        dm.ACBrTEFD1.Inicializar(gpPayGoWeb);
        dm.ACBrPosPrinter1.Ativar();
    }
    // The credit card's charge: at sight.
    void aVista()
    {
        op.expectForm<TFormCob>("TFormCob", [](TFormCob& c) {
            c.selecionar(0);
            c.Enter();
        });
    }
    // what this test did (an unfinished transaction of an earlier test is
    // written down when the next one starts)
    std::vector<QJsonObject> transacoes()
    {
        std::vector<QJsonObject> r;
        for (const QJsonObject& l : log(inicioLog))
            if (l["status"].toString() != "abandonada") r.push_back(l);
        return r;
    }
    QString impresso() const { return LerImpressora(impressora).join('\n'); }
};

}  // namespace

TEST(Cartao, DebitoLevaARedeDoTerminalEConfirmaDepoisDeGravar)
{
    cenario(R"({"venda": {"resultado": "aprovada", "rede": "REDE", "bandeira": "MASTERCARD", "autorizacao": "A1B2C3"}})");
    CaixaTEF cx;
    cx.pagar([&](TFormPagamento& f) {
        tecla(f, "60,00", Qt::Key_F5);
        EXPECT_TRUE(f.fechado());
    });
    const auto t = cx.transacoes();
    ASSERT_EQ(t.size(), 2u);   // the sale, then its confirmation
    const QJsonObject p = t[0]["parametros"].toObject();
    EXPECT_EQ(p["41"].toString(), "02");
    EXPECT_EQ(p["59"].toString(), "01");
    EXPECT_EQ(p["53"].toString(), "REDE");
    EXPECT_EQ(p["37"].toString(), "6000");
    EXPECT_EQ(p["21"].toString(), "VelmoraPDV");
    const QString nsu = t[0]["nsu"].toString();
    EXPECT_EQ(t[1]["confirmacao"].toInt(), int(PWCNF_CNF_AUTO));
    EXPECT_EQ(t[1]["nsu"].toString(), nsu);
    EXPECT_EQ(cx.valor("select trim(pagtefnsu) || '|' || trim(pagtefcaut) || '|' || trim(pagtefrede) || '|' || "
                       "trim(pagteftband) from pag where pagcupcod = :0")
                  .toString(),
              nsu + "|A1B2C3|REDE|002");
    EXPECT_TRUE(cx.ctx.imprimeTEF);
    // after the fiscal document: both copies, the customer's first
    cx.frm.cartao().ImprimeTEF();
    const QString papel = cx.impresso();
    EXPECT_TRUE(papel.contains(nsu)) << papel.toStdString();
    EXPECT_TRUE(cx.dm.ACBrTEFD1.RespostasPendentes.empty());
    EXPECT_EQ(cx.dm.estadoSimuladoEcf, TDM::stsFinalizada);
}

TEST(Cartao, CreditoEOutrasTeclasMandamSeusParametros)
{
    // F6 credit with the acquirer; F1-type keys nothing; F11 the wallet
    cenario(R"({"venda": {"resultado": "negada"}})");
    struct Caso {
        int tecla;
        const char* indice;
        std::map<QString, QString> esperado;
    };
    for (const Caso& c : {Caso{Qt::Key_F6, "03", {{"41", "01"}, {"7969", "1"}, {"53", "REDE"}}},
                          Caso{Qt::Key_F11, "05", {{"7969", "8"}}}}) {
        CaixaTEF cx;
        cx.dm.AtualizaIndiceTEF(c.indice);
        std::map<QString, QString> dados;
        for (const auto& [id, v] : cx.dm.ACBrTEFD1.ParametrosAdicionais) dados[QString::number(id)] = v;
        EXPECT_EQ(dados, c.esperado) << c.indice;
    }
    CaixaTEF cx;
    cx.dm.AtualizaIndiceTEF("00");
    EXPECT_TRUE(cx.dm.ACBrTEFD1.ParametrosAdicionais.empty());
}

TEST(Cartao, NegadaNaoGravaNadaEAvisa)
{
    cenario(R"({"venda": {"resultado": "negada", "mensagem": "SALDO INSUFICIENTE"}})");
    CaixaTEF cx;
    cx.pagar([&](TFormPagamento& f) {
        cx.op.expectMessage("SALDO INSUFICIENTE", mrOk);
        cx.op.expectMessage("Transação Negada", mrOk);
        tecla(f, "60,00", Qt::Key_F5);
        EXPECT_FALSE(f.fechado());
        EXPECT_EQ(f.FDQueryPag->recordCount(), 0);
        f.fechar(mrCancel);
    });
    EXPECT_EQ(cx.contar("pag where pagcupcod = :0"), 0);
    EXPECT_EQ(cx.valor("select cuppago from cupom where cupcod = :0").toDecimal(), Decimal());
    EXPECT_FALSE(cx.ctx.imprimeTEF);
    EXPECT_FALSE(cx.dm.ACBrTEFD1.MouseTecladoBloqueado());
}

TEST(Cartao, MenuECampoDoTerminalPeloOperador)
{
    cenario(R"({"venda": {"capturas": [
        {"tipo": "menu", "info": 59, "prompt": "FORMA DE PAGAMENTO", "opcoes": ["1 - A VISTA", "2 - PARCELADO"],
         "valores": ["1", "4"]},
        {"tipo": "digitado", "info": 60, "prompt": "NUMERO DE PARCELAS", "mascara": "@@", "min": 1, "max": 2},
        {"tipo": "cartao", "mensagens": ["INSIRA OU PASSE O CARTAO"]},
        {"tipo": "senha"}]}})");
    CaixaTEF cx;
    cx.pagar([&](TFormPagamento& f) {
        cx.aVista();
        cx.op.expectForm<TFormMenuTEF>("TFormMenuTEF", [](TFormMenuTEF& m) {
            EXPECT_EQ(m.Titulo, "FORMA DE PAGAMENTO");
            EXPECT_TRUE(m.UsaTeclasDeAtalho);
            EXPECT_FALSE(m.UsaBotaoVoltar);
            m.teclaDigito('2');
        });
        cx.op.expectForm<TFormObtemCampo>("TFormObtemCampo", [](TFormObtemCampo& c) {
            EXPECT_EQ(c.Titulo, "NUMERO DE PARCELAS");
            c.digitar("3");
            c.ok();
        });
        tecla(f, "60,00", Qt::Key_F6);
        EXPECT_TRUE(f.fechado());
    });
    const QJsonObject p = cx.transacoes().front()["parametros"].toObject();
    EXPECT_EQ(p["59"].toString(), "4");
    EXPECT_EQ(p["60"].toString(), "3");
    EXPECT_EQ(cx.contar("pag where pagcupcod = :0 and pagfintipo = 'TEF'"), 1);
}

TEST(Cartao, OperadorDesisteNoMenu)
{
    cenario(R"({"venda": {"capturas": [
        {"tipo": "menu", "info": 60, "prompt": "PARCELAS", "opcoes": ["1", "2", "3"], "valores": ["1", "2", "3"]}]}})");
    CaixaTEF cx;
    cx.pagar([&](TFormPagamento& f) {
        cx.op.expectForm<TFormMenuTEF>("TFormMenuTEF", [](TFormMenuTEF& m) { m.cancelar(); });
        cx.op.expectMessage("Transação Negada", mrOk);
        tecla(f, "60,00", Qt::Key_F5);
        EXPECT_FALSE(f.fechado());
        f.fechar(mrCancel);
    });
    EXPECT_EQ(cx.contar("pag where pagcupcod = :0"), 0);
}

TEST(Cartao, DoisCartoesNoMesmoCupom)
{
    cenario(R"({"venda": {"resultado": "aprovada"}})");
    CaixaTEF cx("100.00");
    cx.pagar([&](TFormPagamento& f) {
        tecla(f, "40,00", Qt::Key_F5);
        EXPECT_FALSE(f.fechado());
        cx.aVista();
        tecla(f, "60,00", Qt::Key_F6);
        EXPECT_TRUE(f.fechado());
    });
    const auto t = cx.transacoes();
    ASSERT_EQ(t.size(), 4u);
    EXPECT_EQ(t[1]["confirmacao"].toInt(), int(PWCNF_CNF_AUTO));
    EXPECT_EQ(t[3]["confirmacao"].toInt(), int(PWCNF_CNF_AUTO));
    EXPECT_EQ(cx.valor("select string_agg(pagvalor::numeric(10,2) || ':' || trim(pagtefnsu), ',' order by pagseq) "
                       "from pag where pagcupcod = :0")
                  .toString(),
              "40.00:" + t[0]["nsu"].toString() + ",60.00:" + t[2]["nsu"].toString());
    cx.frm.cartao().ImprimeTEF();
    const QString papel = cx.impresso();
    EXPECT_TRUE(papel.contains(t[0]["nsu"].toString()) && papel.contains(t[2]["nsu"].toString()));
}

TEST(Cartao, LinhaRecusadaPeloBancoEstornaOCartao)
{
    cenario(R"({"venda": {"resultado": "aprovada"}})");
    CaixaTEF cx;
    cx.sql("create function pg_temp.recusa() returns trigger language plpgsql as "
           "$$ begin raise exception 'pagamento recusado'; end $$");
    cx.sql("create trigger recusa before insert on pag for each row execute function pg_temp.recusa()");
    cx.pagar([&](TFormPagamento& f) {
        cx.op.expectMessage("pagamento recusado", mrOk);
        tecla(f, "60,00", Qt::Key_F5);
        EXPECT_FALSE(f.fechado());
        f.fechar(mrCancel);
    });
    const auto t = cx.transacoes();
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[1]["confirmacao"].toInt(), int(PWCNF_REV_MANU_AUT));
    EXPECT_EQ(cx.contar("pag where pagcupcod = :0"), 0);
    EXPECT_TRUE(cx.dm.ACBrTEFD1.RespostasPendentes.empty());
}

TEST(Cartao, PendenteNoInicioConfirmaSoOQueFoiGravado)
{
    // approved but never confirmed (the program stopped in between): the
    // next transaction meets it first
    cenario(R"({"venda": {"resultado": "aprovada"}})");
    CaixaTEF cx;
    ASSERT_TRUE(cx.dm.ACBrTEFD1.CRT(D("10.00"), "01"));
    const QString nsu = cx.dm.ACBrTEFD1.RespostasPendentes.back().NSU;
    cx.dm.ACBrTEFD1.RespostasPendentes.clear();
    ASSERT_TRUE(cx.dm.ACBrTEFD1.CRT(D("10.00"), "01"));
    auto t = cx.transacoes();
    ASSERT_GE(t.size(), 3u);
    const auto confirmacao = [&t](const QString& n) {
        for (const auto& l : t)
            if (l.contains("confirmacao") && l["nsu"].toString() == n) return l["confirmacao"].toInt();
        return -1;
    };
    EXPECT_EQ(t[1]["resultado"].toInt(), PWRET_FROMHOSTPENDTRN);
    EXPECT_EQ(confirmacao(nsu), int(PWCNF_REV_PWR_AUT)) << "no row holds it";

    // with its row written, it is confirmed
    const QString nsu2 = cx.dm.ACBrTEFD1.RespostasPendentes.back().NSU;
    cx.dm.ACBrTEFD1.RespostasPendentes.clear();
    cx.sql("insert into pag (paglojacod, pagpdvcod, pagopnfcod, pagcupcod, pagseq, pagcadhorario, pagfincod, "
           "pagcobcod, pagplpgcod, pagfintipo, pagfindes, pagvalor, pagpago, pagtroco, pagtefnsu) select 1, 1, 900, :0, 1, now(), fincod, "
           "(select min(cobcod) from cob), (select min(plpgcod) from plpg), 'TEF', findes, 10, 10, 0, :1 from fin where fintipo = 'TEF' limit 1",
           {cx.cupcod, nsu2});
    ASSERT_TRUE(cx.dm.ACBrTEFD1.CRT(D("10.00"), "01"));
    t = cx.transacoes();
    EXPECT_EQ(confirmacao(nsu2), int(PWCNF_CNF_MANU_AUT));
    cx.dm.ACBrTEFD1.CancelarTransacoesPendentes();
}

TEST(Cartao, CobrancaPixNaoImprimeComprovante)
{
    cenario(R"({"venda": {"resultado": "aprovada"}})");
    CaixaTEF cx;
    TFormPagamento f(cx.frm, cx.frm.ctx, cx.frm.DM, cx.frm.passosPagamento());
    f.FDQueryPag->append();
    f.FDQueryPag->setField("pagcobdes", "PIX");
    cx.ctx.imprimeTEF = false;
    ASSERT_TRUE(cx.frm.cartao().passoCartao(f, D("10.00")));
    EXPECT_FALSE(cx.ctx.imprimeTEF);
    f.FDQueryPag->cancel();
    cx.dm.ACBrTEFD1.CancelarTransacoesPendentes();
}

TEST(Cartao, F10AbreOMenuAdministrativo)
{
    cenario(R"({"adm": {"capturas": [{"tipo": "menu", "info": 4096, "prompt": "ADMINISTRATIVO",
        "opcoes": ["1 - REIMPRESSAO", "2 - TESTE DE COMUNICACAO"], "valores": ["16", "20"]}]}})");
    CaixaTEF cx;
    cx.frm.cartao().EmTeste = false;
    cx.op.expectForm<TFormMenuTEF>("TFormMenuTEF", [](TFormMenuTEF& m) {
        EXPECT_EQ(m.Titulo, "ADMINISTRATIVO");
        m.teclaDigito('2');
    });
    cx.frm.FormKeyDown(Qt::Key_F10, Qt::NoModifier);
    cx.op.verifyDone();
    const auto t = cx.transacoes();
    ASSERT_FALSE(t.empty());
    EXPECT_EQ(t.back()["operacao"].toInt(), int(PWOPER_ADMIN));
    EXPECT_EQ(t.back()["parametros"].toObject()["4096"].toString(), "20");
    EXPECT_TRUE(cx.frm.cartao().EmTeste);

    // without the client library
    Caixa sem;
    sem.dm.ACBrTEFD1.Biblioteca = sem.dir.filePath("nao-existe.so");
    sem.dm.ACBrTEFD1.DiretorioTrabalho = sem.dir.filePath("tef");
    sem.op.expectMessage("ACBrTEFD não inicializado.", mrOk);
    sem.frm.FormKeyDown(Qt::Key_F10, Qt::NoModifier);
    sem.op.verifyDone();
    EXPECT_FALSE(sem.dm.ACBrTEFD1.Inicializado());
}

TEST(Cartao, AdministrativoDoMenuTerminaFinalizadoMesmoCancelado)
{
    cenario(R"({"adm": {"capturas": [{"tipo": "menu", "info": 4096, "prompt": "ADMINISTRATIVO",
        "opcoes": ["1 - REIMPRESSAO", "2 - TESTE DE COMUNICACAO"], "valores": ["16", "20"]}]}})");
    CaixaTEF cx;
    TFormMenuGeral menu(cx.frm.caixa());
    cx.op.expectForm<TFormMenuTEF>("TFormMenuTEF", [&](TFormMenuTEF& m) {
        EXPECT_EQ(cx.dm.estadoSimuladoEcf, TDM::stsOperacaoTEF);
        m.cancelar();
    });
    menu.comando([&] { menu.btAdministrativoClick(); });
    cx.op.verifyDone();
    EXPECT_EQ(cx.dm.estadoSimuladoEcf, TDM::stsFinalizada);
    EXPECT_TRUE(cx.dm.ACBrTEFD1.Inicializado());
    EXPECT_FALSE(menu.fechado());

    // without the client library the operation does not start
    Caixa sem;
    sem.dm.ACBrTEFD1.Biblioteca = sem.dir.filePath("nao-existe.so");
    sem.dm.ACBrTEFD1.DiretorioTrabalho = sem.dir.filePath("tef");
    TFormMenuGeral semMenu(sem.frm.caixa());
    sem.op.expectMessage("ACBrTEFD não inicializado.", mrOk);
    semMenu.comando([&] { semMenu.btAdministrativoClick(); });
    sem.op.verifyDone();
    EXPECT_EQ(sem.dm.estadoSimuladoEcf, TDM::stsLivre);
}

TEST(Cartao, EscNoPinpadInterrompeSemFecharATela)
{
    cenario(R"({"venda": {"capturas": [{"tipo": "cartao", "mensagens": ["INSIRA OU PASSE O CARTAO"]}]}})");
    CaixaTEF cx;
    cx.pagar([&](TFormPagamento& f) {
        // while the PIN pad waits, the operator presses Esc (and another key)
        const auto antes = cx.dm.ACBrTEFD1.OnAguardaPinPad;
        cx.dm.ACBrTEFD1.OnAguardaPinPad = [&] {
            antes();
            f.FormKeyDown(Qt::Key_F1, Qt::NoModifier);
            f.FormKeyDown(Qt::Key_Escape, Qt::NoModifier);
        };
        cx.op.expectMessage("OPERACAO CANCELADA", mrOk);
        cx.op.expectMessage("Transação Negada", mrOk);
        tecla(f, "60,00", Qt::Key_F5);
        EXPECT_FALSE(f.fechado());
        EXPECT_EQ(f.FDQueryPag->recordCount(), 0);
        cx.dm.ACBrTEFD1.OnAguardaPinPad = antes;
        f.fechar(mrCancel);
    });
    EXPECT_EQ(cx.transacoes().front()["status"].toString(), "cancelada");
    EXPECT_EQ(cx.contar("pag where pagcupcod = :0"), 0);
    EXPECT_FALSE(cx.frm.cartao().CartaoEmAndamento);
}

TEST(Cartao, CpfDigitadoNoPinpad)
{
    struct Caso {
        const char* dados;
        const char* cpf;
        const char* notaLegal;
    };
    for (const Caso& c : {Caso{R"({"dados_pinpad": {"valor": "52998224725"}})", "52998224725", "S"},
                          Caso{R"({"dados_pinpad": {"cancelar": true}})", "", "N"}}) {
        cenario(c.dados);
        CaixaTEF cx;
        cx.sql("update estado set estdes = 'VENDA'");
        cx.dm.FDQueryEstado->refresh();
        cx.ctx.Clicod = 0;
        cx.frm.inserirCPF();
        EXPECT_EQ(cx.ctx.CliCPF, c.cpf) << c.dados;
        EXPECT_EQ(cx.ctx.NotaLegal, c.notaLegal) << c.dados;
        EXPECT_EQ(cx.valor("select coalesce(trim(cupclicnpjcpf), '') from cupom where cupcod = :0").toString(), c.cpf);
        const auto t = cx.transacoes();
        ASSERT_FALSE(t.empty());
        EXPECT_EQ(t.back()["dados_pinpad"].toInt(), int(PWUSRDATA_CPF));
    }
}

namespace {
// Another receipt of one item on the same session, loaded as the current one.
void novoCupom(CaixaTEF& cx, const char* total)
{
    cx.novoCupom(total);
    cx.dm.AbrirCupom(cx.cupcod);
}
QString nsuDoCupom(CaixaTEF& cx, int cupcod)
{
    return EncontraValor(cx.c(), "select string_agg(trim(pagtefnsu), ',') from pag where pagcupcod=:0 "
                                 "and pagfintipo='TEF'", cupcod).toString();
}
}  // namespace

// A receipt paid with card and cash whose vouchers could not print: its
// cards end with it, the next receipt's card is not measured against them,
// its vouchers never land on the next receipt and can be printed again.
TEST(Cartao, CartoesTerminamComOCupom)
{
    cenario(R"({"venda": {"resultado": "aprovada"}})");
    CaixaTEF cx;
    const int a = cx.cupcod;
    cx.pagar([&](TFormPagamento& f) {
        tecla(f, "40,00", Qt::Key_F5);
        tecla(f, "20,00", Qt::Key_F1);
        EXPECT_TRUE(f.fechado());
    });
    const QString nsuA = nsuDoCupom(cx, a);
    ASSERT_FALSE(nsuA.isEmpty());
    const QString prn = cx.dir.filePath("impressora.prn");
    QFile::remove(prn);
    QDir().mkdir(prn);   // the printer fails
    cx.op.expectMessage("Comprovante do cartão não impresso", mrOk);
    cx.frm.cartao().FinalizarCartoesDoCupom(a);
    cx.op.verifyDone();
    EXPECT_TRUE(cx.dm.ACBrTEFD1.RespostasPendentes.empty());
    EXPECT_TRUE(EncontraValor(cx.c(), "select bool_and(pagtefimpresso is null) from pag where pagcupcod=:0 "
                                      "and pagfintipo='TEF'", a)[0].toBool());
    QDir(prn).removeRecursively();

    novoCupom(cx, "50.00");
    cx.pagar([&](TFormPagamento& f) {
        tecla(f, "50,00", Qt::Key_F5);
        EXPECT_TRUE(f.fechado());
    });
    cx.frm.cartao().FinalizarCartoesDoCupom(cx.cupcod);
    const QString nsuB = nsuDoCupom(cx, cx.cupcod);
    ASSERT_FALSE(nsuB.isEmpty());
    QString papel = cx.impresso();
    EXPECT_TRUE(papel.contains(nsuB)) << papel.toStdString();
    EXPECT_FALSE(papel.contains(nsuA)) << papel.toStdString();

    // printed again from the management menu
    TFormMenuGeral menu(cx.frm.caixa());
    cx.op.expectInput("CONTROLE", {InputAttempt::type(QString::number(a))}, "Controle da venda");
    menu.bbReimprimirTEFClick();
    cx.op.verifyDone();
    papel = cx.impresso();
    EXPECT_TRUE(papel.contains(nsuA)) << papel.toStdString();
}

// A card whose row is committed is never reversed afterwards, even when its
// confirmation failed and a later card on the same screen is denied.
TEST(Cartao, GravadoNuncaEEstornado)
{
    cenario(R"({"venda": {"resultado": "aprovada"}, "confirmacao": "erro_conexao"})");
    CaixaTEF cx("100.00");
    cx.pagar([&](TFormPagamento& f) {
        cx.op.expectMessage("confirmação", mrOk);
        tecla(f, "40,00", Qt::Key_F5);
        EXPECT_EQ(f.EditPago, "40,00");
        cenario(R"({"venda": {"resultado": "negada"}})");
        cx.op.expectMessage("TRANSACAO NEGADA", mrOk);
        cx.op.expectMessage("Transação Negada", mrOk);
        tecla(f, "60,00", Qt::Key_F5);
        EXPECT_FALSE(f.fechado());
        f.fechar(mrCancel);
    });
    const QString nsu = nsuDoCupom(cx, cx.cupcod);
    ASSERT_FALSE(nsu.isEmpty());
    int confirmacoes = 0;
    for (const QJsonObject& l : cx.transacoes()) {
        if (!l.contains("confirmacao") || l["nsu"].toString() != nsu) continue;
        EXPECT_EQ(l["confirmacao"].toInt() & 0xFF, 0x21) << "estornado: " << l["confirmacao"].toInt();
        if (l["situacao"].toString() == "confirmada") ++confirmacoes;
    }
    EXPECT_GE(confirmacoes, 1);
    EXPECT_EQ(cx.valor("select count(*) from pag where pagcupcod=:0 and pagcanchorario is null").toInt(), 1);
}

// With cards on, a receipt opens once the card layer started; when it could
// not start, the panel says so with the reason.
TEST(Cartao, CupomAbreComOCartaoIniciado)
{
    {
        CaixaTEF cx;
        cx.sql("update estado set estdes = 'LIVRE'");
        cx.dm.FDQueryEstado->refresh();
        cx.op.expectMessage("Nota legal?", mrNo, tmConfirmacao);
        EXPECT_NO_THROW(cx.frm.MeuAbrirCupom());
        EXPECT_EQ(cx.frm.estadoGravado(), "VENDA");
        EXPECT_FALSE(cx.frm.tela().MemoPainel.contains("TEF NAO ENCONTRADO"));
    }
    Caixa cx;
    cx.sql("update pdv set pdvusatef = 'S'");
    cx.sql("update estado set estdes = 'LIVRE'");
    cx.dm.FDQueryEstado->refresh();
    cx.ctx.UsaTef = true;
    cx.dm.ACBrTEFD1.Biblioteca = cx.dir.filePath("nao-existe.so");
    cx.dm.ACBrTEFD1.DiretorioTrabalho = pastaTEF();
    EXPECT_FALSE(cx.dm.IniciarTEF());
    EXPECT_THROW(cx.frm.MeuAbrirCupom(), EAbort);
    EXPECT_TRUE(cx.frm.tela().MemoPainel.contains("ERRO AO ABRIR CUPOM, TEF NAO ENCONTRADO"));
    EXPECT_TRUE(cx.frm.tela().MemoPainel.contains(cx.dm.erroTEF)) << cx.frm.tela().MemoPainel.toStdString();
    EXPECT_FALSE(cx.dm.erroTEF.isEmpty());
}

namespace {
// The process ended with a card left pending in the library (what it held
// in memory goes with it); the card layer starts again with the library
// reachable. Returns how the card ended: "confirmada", "desfeita" or "" when
// still pending.
QString reiniciarCartoes(CaixaTEF& cx, const QString& nsu)
{
    cx.dm.ACBrTEFD1.RespostasPendentes.clear();
    cx.dm.ACBrTEFD1.DesInicializar();
    cenario(R"({"venda": {"resultado": "aprovada"}})");
    EXPECT_TRUE(cx.dm.IniciarTEF());
    QFile estado(pastaTEF() + "/estado.json");
    if (!estado.open(QIODevice::ReadOnly) || !QJsonDocument::fromJson(estado.readAll()).object()["pendente"].isNull())
        return QString();
    for (const QJsonObject& l : cx.transacoes())
        if (l.contains("confirmacao") && l["nsu"].toString() == nsu && !l["situacao"].toString().isEmpty())
            return l["situacao"].toString();
    return QString();
}
}  // namespace

// A card booked and left unconfirmed (the terminal stopped before the
// confirmation reached the library) is confirmed when the card layer next
// starts, not left pending until another sale's card; once confirmed, later
// starts leave it alone.
TEST(Cartao, LancadoSemConfirmacaoConfirmaNoInicio)
{
    cenario(R"({"venda": {"resultado": "aprovada"}, "confirmacao": "erro_conexao"})");
    CaixaTEF cx;
    cx.pagar([&](TFormPagamento& f) {
        cx.op.expectMessage("confirmação", mrOk);
        tecla(f, "60,00", Qt::Key_F5);
        EXPECT_TRUE(f.fechado());
    });
    const QString nsu = nsuDoCupom(cx, cx.cupcod);
    ASSERT_FALSE(nsu.isEmpty());
    EXPECT_EQ(reiniciarCartoes(cx, nsu), "confirmada");
    EXPECT_EQ(cx.valor("select count(*) from pag where pagcupcod=:0 and pagtefconfirmado is not null").toInt(), 1);

    const int linhas = linhasLog();
    cx.dm.ACBrTEFD1.DesInicializar();
    ASSERT_TRUE(cx.dm.IniciarTEF());
    EXPECT_EQ(linhasLog(), linhas);
}

// A card approved whose row was never written and whose reversal did not
// reach the library (or the terminal stopped in between) is reversed when the
// card layer next starts, not left pending until another sale's card.
TEST(Cartao, AprovadoSemLinhaDesfeitoNoInicio)
{
    cenario(R"({"venda": {"resultado": "aprovada"}, "confirmacao": "erro_conexao"})");
    CaixaTEF cx;
    cx.sql("create function pg_temp.recusa() returns trigger language plpgsql as "
           "$$ begin raise exception 'pagamento recusado'; end $$");
    cx.sql("create trigger recusa before insert on pag for each row execute function pg_temp.recusa()");
    QString nsu;
    cx.pagar([&](TFormPagamento& f) {
        cx.op.expectMessage("confirmação", mrOk).expectMessage("pagamento recusado", mrOk);
        tecla(f, "60,00", Qt::Key_F5);
        EXPECT_FALSE(f.fechado());
        f.fechar(mrCancel);
    });
    for (const QJsonObject& l : cx.transacoes())
        if (l["status"].toString() == "aprovada") nsu = l["nsu"].toString();
    ASSERT_FALSE(nsu.isEmpty());
    EXPECT_TRUE(QFile::exists(cx.ctx.caminho("cartoes/" + nsu + ".json")));

    EXPECT_EQ(reiniciarCartoes(cx, nsu), "desfeita");
    EXPECT_FALSE(QFile::exists(cx.ctx.caminho("cartoes/" + nsu + ".json")));
    EXPECT_EQ(cx.contar("pag where pagcupcod = :0"), 0);
}

// The library asks to show a QR code while it keeps working: the code goes on
// paper and into the QR window, shown without waiting for it; the window goes
// when the library takes the code down, or when the transaction ends some
// other way (Esc on the window cancels it).
TEST(Cartao, QrCodeDoTerminalNaJanelaSemPararATransacao)
{
    cenario(R"({"venda": {"capturas": [{"tipo": "qrcode", "dados": "PIX-CARTAO-0001", "esperas": 2}]}})");
    const struct {
        const char* caso;
        bool esc;
    } casos[] = {{"the library takes it down, approved", false}, {"Esc on the QR window, cancelled", true}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        CaixaTEF cx;
        CartaoTEF& cartao = cx.frm.cartao();
        int esperasComJanela = 0;
        QByteArray lido;
        const auto antes = cx.dm.ACBrTEFD1.OnAguardaResp;
        cx.dm.ACBrTEFD1.OnAguardaResp = [&](const QString& a, int s, bool& parar) {
            // the library polls on while the window is up
            const TFormQrCode* q = cartao.qrCodeExibido();
            if (q && cx.op.exibidas().size() == 1 && cx.op.exibidas().front() == q) {
                ++esperasComJanela;
                lido = LerModulos(q->Matriz.lado, [&](int x, int y) { return q->Matriz.preto(x, y); });
                if (c.esc) const_cast<TFormQrCode*>(q)->esc();
            }
            antes(a, s, parar);
        };
        cx.pagar([&](TFormPagamento& f) {
            if (c.esc) cx.op.expectMessage("OPERACAO CANCELADA", mrOk).expectMessage("Transação Negada", mrOk);
            tecla(f, "60,00", Qt::Key_F5);
            EXPECT_EQ(f.fechado(), !c.esc);
            if (!f.fechado()) f.fechar(mrCancel);
        });
        cx.dm.ACBrTEFD1.OnAguardaResp = antes;
        EXPECT_EQ(esperasComJanela, c.esc ? 1 : 2);
        EXPECT_EQ(lido.toStdString(), "PIX-CARTAO-0001");
        EXPECT_EQ(cartao.qrCodeExibido(), nullptr);
        EXPECT_TRUE(cx.op.exibidas().empty());
        EXPECT_EQ(cx.op.janelas(), QStringList({"exibir TFormQrCode", "ocultar TFormQrCode"}));
        EXPECT_EQ(cx.contar("pag where pagcupcod = :0"), c.esc ? 0 : 1);
        EXPECT_EQ(cx.transacoes().front()["status"].toString(), c.esc ? "cancelada" : "aprovada");
    }
}

// Esc while the library works (the host, the PIN pad) stops the transaction
// through the library's abort; an Esc typed after a step had ended is not
// carried into the next prompt of the same transaction.
TEST(Cartao, EscDuranteOProcessamentoENaoVazaParaAProximaEtapa)
{
    {
        cenario(R"({"venda": {"processando": 3}})");
        CaixaTEF cx;
        QString painel;
        const auto antes = cx.dm.ACBrTEFD1.OnAguardaResp;
        cx.pagar([&](TFormPagamento& f) {
            cx.dm.ACBrTEFD1.OnAguardaResp = [&](const QString& a, int s, bool& parar) {
                antes(a, s, parar);
                if (painel.isEmpty()) {
                    painel = cx.frm.tela().MemoPainel;
                    f.FormKeyDown(Qt::Key_Escape, Qt::NoModifier);
                }
            };
            cx.op.expectMessage("OPERACAO CANCELADA", mrOk).expectMessage("Transação Negada", mrOk);
            tecla(f, "60,00", Qt::Key_F5);
            EXPECT_FALSE(f.fechado());
            f.fechar(mrCancel);
        });
        cx.dm.ACBrTEFD1.OnAguardaResp = antes;
        EXPECT_EQ(painel, "Aguardando Resposta do Pinpad.  Pressione <ESC> para Cancelar");
        EXPECT_EQ(cx.transacoes().front()["status"].toString(), "cancelada");
        EXPECT_EQ(cx.contar("pag where pagcupcod = :0"), 0);
    }
    // Esc comes just after the card was read: the PIN, or the menu before
    // it, is still asked and the sale goes through
    const struct {
        const char* caso;
        const char* cenario;
        bool menu;
    } casos[] = {
        {"next step on the PIN pad", R"({"venda": {"capturas": [{"tipo": "cartao"}, {"tipo": "senha"}]}})", false},
        {"next step a menu", R"({"venda": {"capturas": [{"tipo": "cartao"},
            {"tipo": "menu", "info": 60, "prompt": "PARCELAS", "opcoes": ["1", "2"]}, {"tipo": "senha"}]}})", true},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        cenario(c.cenario);
        CaixaTEF cx;
        cx.dm.ACBrTEFD1.ArqLOG = cx.dir.filePath("log/logtef.txt");
        const auto antes = cx.dm.ACBrTEFD1.OnExibeMensagem;
        bool apertou = false;
        cx.pagar([&](TFormPagamento& f) {
            cx.dm.ACBrTEFD1.OnExibeMensagem = [&](const QString& m, int t) {
                antes(m, t);
                // the PIN pad's step is over (its display cleared)
                if (m.isEmpty() && !apertou) {
                    apertou = true;
                    f.FormKeyDown(Qt::Key_Escape, Qt::NoModifier);
                }
            };
            if (c.menu)
                cx.op.expectForm<TFormMenuTEF>("TFormMenuTEF", [](TFormMenuTEF& m) {
                    m.selecionar(1);
                    m.ok();
                });
            tecla(f, "60,00", Qt::Key_F5);
            EXPECT_TRUE(f.fechado());
        });
        cx.dm.ACBrTEFD1.OnExibeMensagem = antes;
        EXPECT_TRUE(apertou);
        EXPECT_EQ(cx.transacoes().front()["status"].toString(), "aprovada");
        EXPECT_EQ(cx.contar("pag where pagcupcod = :0"), 1);
        QFile log(cx.dm.ACBrTEFD1.ArqLOG);
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        EXPECT_TRUE(log.readAll().contains("Esc anterior a esta etapa descartado"));
    }
}

// The card log: one timed line per call, answer and event; the card number
// never in full, nothing the operator typed, no voucher; owner-only.
TEST(Cartao, LogDoTefSemNumeroDoCartao)
{
    cenario(R"({"venda": {"pan": "4111111111111111", "capturas": [
        {"tipo": "digitado", "info": 200, "prompt": "CODIGO DE SEGURANCA", "min": 3, "max": 8, "oculto": true},
        {"tipo": "cartao"}, {"tipo": "senha"}]}})");
    CaixaTEF cx;
    const QString arquivo = cx.dir.filePath("log/logtef.txt");
    cx.dm.ACBrTEFD1.ArqLOG = arquivo;
    cx.pagar([&](TFormPagamento& f) {
        cx.op.expectForm<TFormObtemCampo>("TFormObtemCampo", [](TFormObtemCampo& c) {
            c.digitar("X7Q9Z");
            c.ok();
        });
        tecla(f, "60,00", Qt::Key_F5);
        EXPECT_TRUE(f.fechado());
    });
    cx.frm.cartao().ImprimeTEF();
    EXPECT_TRUE(cx.impresso().contains("4111111111111111"));   // the simulator's voucher holds it
    QFile f(arquivo);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.permissions() & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther |
                                 QFileDevice::WriteOther),
              QFileDevice::Permissions());
    const QString texto = QString::fromUtf8(f.readAll());
    const QStringList linhas = texto.split('\n', Qt::SkipEmptyParts);
    const QRegularExpression hora("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} ");
    for (const QString& l : linhas) EXPECT_TRUE(hora.match(l).hasMatch()) << l.toStdString();
    for (const char* esperado : {"PW_iNewTransac", "PW_iAddParam(37, \"6000\")", "PW_iExecTransac", "PIN pad",
                                 "PW_iPPEventLoop", "campo \"CODIGO DE SEGURANCA\"", "PW_iAddParam(200, <5 caracteres>)",
                                 "PW_iGetResult: NSU", "411111******1111", "PW_iConfirmation",
                                 "comprovante NSU 10"})
        EXPECT_TRUE(texto.contains(esperado)) << esperado << "\n" << texto.toStdString();
    EXPECT_FALSE(texto.contains("4111111111111111")) << texto.toStdString();
    EXPECT_FALSE(texto.contains("X7Q9Z"));
    EXPECT_FALSE(texto.contains("VIA CLIENTE"));
}

// F10 in the middle of a sale whose card vouchers are still due: the
// administrative operation prints only its own receipt, the sale's cards and
// vouchers stay, and closing the sale prints them as usual.
TEST(Cartao, F10NoMeioDaVendaGuardaOsComprovantesDaVenda)
{
    cenario(R"({"venda": {"resultado": "aprovada"}, "adm": {"vias": 3, "mensagem": "RELATORIO DO DIA"}})");
    CaixaTEF cx("100.00");
    cx.pagar([&](TFormPagamento& f) {
        tecla(f, "40,00", Qt::Key_F5);
        EXPECT_FALSE(f.fechado());
        f.fechar(mrCancel);
    });
    const QString nsu = nsuDoCupom(cx, cx.cupcod);
    ASSERT_FALSE(nsu.isEmpty());
    const TDM::tEstadoEcfSimulado estado = cx.dm.estadoSimuladoEcf;
    const size_t respostas = cx.dm.ACBrTEFD1.RespostasPendentes.size();

    cx.frm.FormKeyDown(Qt::Key_F10, Qt::NoModifier);
    cx.op.verifyDone();
    QString papel = cx.impresso();
    EXPECT_TRUE(papel.contains("RELATORIO DO DIA")) << papel.toStdString();
    EXPECT_FALSE(papel.contains("NSU: " + nsu + " ")) << papel.toStdString();
    EXPECT_EQ(cx.valor("select count(*) from pag where pagcupcod = :0 and pagtefimpresso is null and pagtefvias > 0")
                  .toInt(),
              1);
    EXPECT_EQ(cx.dm.ACBrTEFD1.RespostasPendentes.size(), respostas);
    EXPECT_EQ(cx.dm.estadoSimuladoEcf, estado);

    cx.pagar([&](TFormPagamento& f) {
        tecla(f, "60,00", Qt::Key_F1);
        EXPECT_TRUE(f.fechado());
    });
    cx.frm.cartao().FinalizarCartoesDoCupom(cx.cupcod);
    papel = cx.impresso();
    EXPECT_EQ(papel.count("NSU: " + nsu + " "), 2) << papel.toStdString();
    EXPECT_EQ(cx.valor("select count(*) from pag where pagcupcod = :0 and pagtefimpresso is null and pagtefvias > 0")
                  .toInt(),
              0);
}
