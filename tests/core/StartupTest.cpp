#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "Terminal.h"

namespace {
const char* kBancoNaoEncontrado = "Banco de dados não encontrado, realize a instação novamente!";

// A program folder with an optional configuration file.
struct Programa : ProgramaTeste {
    void marcador() { QFile f(ctx.caminho("dbpdv")); ASSERT_TRUE(f.open(QIODevice::WriteOnly)); }
    // Runs the start-up; returns the exit code asked for, or -1 when it went on.
    int iniciar()
    {
        try {
            form.FormShow();
            return -1;
        } catch (const EEncerrar& e) {
            return e.codigo;
        }
    }
};
}  // namespace

TEST(Configuracao, ChaveAusenteLeTextoDeErroELixoEIgnorado)
{
    ConfigIni ini = ConfigIni::deTexto("lixo sem igual\n[Local]\nserver = 10.0.0.1 \n=semchave\nPORT=5433\n[Outra\n");
    EXPECT_EQ(ini.valor("Local", "server"), "10.0.0.1");
    EXPECT_EQ(ini.valor("local", "port"), "5433");
    EXPECT_EQ(ini.valor("Local", "password"), "Erro ao ler o valor");
    EXPECT_EQ(ini.valor("Retag", "server_remoto"), "Erro ao ler o valor");
}

TEST(Configuracao, ModeloUsaArquivoPadraoEGravaSoParaODono)
{
    QTemporaryDir dir;
    QFile p(dir.filePath(kArquivoPadrao));
    ASSERT_TRUE(p.open(QIODevice::WriteOnly));
    p.write("[Modelo]\nserver=192.0.2.7\npassword=abcd1234\n");
    p.close();
    const QStringList l = ModeloConfiguracao(dir.filePath(kArquivoPadrao));
    ASSERT_EQ(l.size(), 20);
    EXPECT_EQ(l[0], "[Local]");
    EXPECT_EQ(l[1], "server=192.0.2.7");
    EXPECT_EQ(l[4], "password=abcd1234");
    EXPECT_EQ(l[5], "database=db_quarvindopdv");
    EXPECT_EQ(l[6], "");
    EXPECT_EQ(l[12], "database_remoto=db_quarvindo");
    EXPECT_EQ(l[14], "[Concentrador]");
    EXPECT_EQ(l[15], "server_remoto=192.0.2.7");
    EXPECT_EQ(l[19], "database_remoto=dbconcentrador");

    GravarConfiguracao(dir.filePath(kArquivoConfig), l.join("\n"));
    const auto perm = QFile::permissions(dir.filePath(kArquivoConfig));
    EXPECT_TRUE(perm & QFileDevice::ReadOwner);
    EXPECT_FALSE(perm & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther |
                         QFileDevice::WriteOther));
}

TEST(Inicio, SemArquivoEOperadorRecusaEncerra)
{
    Programa p;
    p.op.expectMessage("Não foi possivel encontrar o arquivo de conexão necessário, iniciar configuração?", mrNo,
                       tmConfirmacao);
    EXPECT_EQ(p.iniciar(), 0);
    p.op.verifyDone();
}

TEST(Inicio, FormularioFechadoSemSalvarFalhaAConexao)
{
    Programa p;
    bool mostrou = false;
    p.dm.mostrarFormINI = [&](const QStringList&, const QString&) { mostrou = true; };
    p.op.expectMessage("iniciar configuração?", mrYes, tmConfirmacao)
        .expectMessage(kBancoNaoEncontrado, mrOk, tmAdvertencia);
    EXPECT_EQ(p.iniciar(), 1);
    EXPECT_TRUE(mostrou);
    p.op.verifyDone();
}

TEST(Inicio, SenhaAusenteOuErradaMostraBancoNaoEncontrado)
{
    TestDb db(TestDb::Modelo::Demo);
    for (int caso = 0; caso < 2; ++caso) {
        Programa p;
        ConnParams cp = db.tcp();
        if (caso == 1) cp.password = "errada";
        p.gravarConexao(cp, {}, caso == 1);
        p.op.expectMessage(kBancoNaoEncontrado, mrOk, tmAdvertencia);
        EXPECT_EQ(p.iniciar(), 1) << caso;
        if (caso == 0) EXPECT_EQ(p.ctx.password, "Erro ao ler o valor");
        p.op.verifyDone();
    }
}

TEST(Inicio, BancoVazioComMarcadorEncerra)
{
    TestDb db(TestDb::Modelo::Vazio);
    Programa p;
    p.gravarConexao(db.tcp());
    p.marcador();
    p.op.expectMessage(kBancoNaoEncontrado, mrOk, tmAdvertencia);
    EXPECT_EQ(p.iniciar(), 1);
    p.op.verifyDone();
}

TEST(Inicio, BancoVazioSemMarcadorCriaAsTabelas)
{
    TestDb db(TestDb::Modelo::Vazio);
    {
        Connection c;
        db.conectar(c);
        QFile f(QString(VELMORA_SOURCE_DIR) + "/src/db/install/010_funcoes.sql");
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        c.exec(QString::fromUtf8(f.readAll()));
    }
    Programa p;
    p.gravarConexao(db.tcp());
    // no terminal row yet: both settings are missing (the environment message
    // wins), and the printer model cannot be read, which ends the configuration
    p.op.expectMessage("-Informe se ambiente homologação ou produção!", mrOk, tmInformacao)
        .expectMessage("Modelo da impressora inválido", mrOk, tmAdvertencia);
    EXPECT_EQ(p.iniciar(), -1);
    EXPECT_EQ(EncontraValor(p.dm.FDConnection1, "select count(*) from information_schema.tables "
                                                "where table_schema='public'", "").toInt(), 27);
    EXPECT_EQ(p.form.tela().EditMens, "Conferindo tabelas...");
    p.op.verifyDone();
}

TEST(Inicio, SemFuncoesDaInstalacaoPulaORestoMasAtiva)
{
    TestDb db(TestDb::Modelo::Demo);
    Programa p;
    p.gravarConexao(db.tcp());
    {
        Connection c;
        db.conectar(c);
        c.exec("drop function ft_registrar_mv() cascade");
    }
    p.op.expectMessage("ft_registrar_mv", mrOk, tmAdvertencia);
    EXPECT_EQ(p.iniciar(), -1);
    EXPECT_FALSE(p.dm.FDQueryEstado);  // datasets were not opened
    p.op.verifyDone();
}

class Certificado30 : public ::testing::TestWithParam<std::pair<int, bool>> {};

TEST_P(Certificado30, AvisoAteTrintaDias)
{
    const auto [dias, avisa] = GetParam();
    TestDb db(TestDb::Modelo::Demo);
    Programa p;
    p.gravarConexao(db.tcp());
    QDir(p.dir.path()).mkpath("certificados");
    CriarCertificadoTeste(p.dir.filePath("certificados/loja.pfx"), 0x1A2B3C, dias, "s3nh@");
    {
        Connection c;
        db.conectar(c);
        c.exec("update pdv set pdvcertnumserie='1a2b3c', pdvsefazambiente='H', pdvimpressoranfce='RAW:/tmp/x'");
    }
    if (avisa) p.op.expectMessage("Certificado digital vence em " + QString::number(dias) + " dias", mrOk, tmInformacao);
    EXPECT_EQ(p.iniciar(), -1);
    p.op.verifyDone();
    EXPECT_EQ(p.ctx.DiasRestantes, dias);
    EXPECT_EQ(p.form.tela().statusBar, "Certificado (válido até " +
                                         QDate::currentDate().addDays(dias).toString("dd/MM/yyyy") + ") (" +
                                         QString::number(dias) + " dias)");
}
INSTANTIATE_TEST_SUITE_P(Dias, Certificado30,
                         ::testing::Values(std::pair{30, true}, std::pair{31, false}, std::pair{-2, true}));

// A certificate of another company: the authority would refuse every
// document it signs, so the start-up says so and the status bar keeps it.
TEST(Inicio, CertificadoDeOutroCnpjAvisa)
{
    const struct {
        const char* caso;
        QString titular;
        std::optional<QString> otherName;
        QString aviso;
    } casos[] = {
        {"outra empresa", "OUTRA EMPRESA LTDA:11222333000181", std::nullopt,
         "Certificado digital de outro CNPJ (raiz 11222333) que o da loja (raiz 12345678): a SEFAZ rejeitará as "
         "NFC-e."},
        {"otherName de outra empresa", "LOJA DEMO LTDA:12345678000195", QString("11222333000181"),
         "Certificado digital de outro CNPJ (raiz 11222333) que o da loja (raiz 12345678): a SEFAZ rejeitará as "
         "NFC-e."},
        {"sem CNPJ", "LOJA DEMO LTDA", QString(""),
         "Certificado digital sem o CNPJ do titular: a SEFAZ rejeitará as NFC-e da loja (raiz 12345678)."},
        {"filial da mesma empresa", "LOJA DEMO LTDA:12345678000276", std::nullopt, ""},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        TestDb db(TestDb::Modelo::Demo);
        Programa p;
        p.gravarConexao(db.tcp());
        QDir(p.dir.path()).mkpath("certificados");
        CriarCertificadoTeste(p.dir.filePath("certificados/loja.pfx"), 0x1A2B3C, 200, "s3nh@", c.titular,
                              c.otherName);
        {
            Connection sql;
            db.conectar(sql);
            sql.exec("update pdv set pdvcertnumserie='1a2b3c', pdvsefazambiente='H', pdvimpressoranfce='RAW:/tmp/x'");
        }
        if (!c.aviso.isEmpty()) p.op.expectMessage(c.aviso, mrOk, tmInformacao);
        EXPECT_EQ(p.iniciar(), -1);
        p.op.verifyDone();
        // the validity part as without the warning (its date is checked above)
        const QString base = "Certificado (válido até " + p.dm.certificado().validoAte().toString("dd/MM/yyyy") +
                             ") (" + QString::number(p.ctx.DiasRestantes) + " dias)";
        EXPECT_EQ(p.form.tela().statusBar, c.aviso.isEmpty() ? base : base + " - " + c.aviso);
    }
}

TEST(Ativacao, CarregaOsGlobaisEChegaAoCaixaLivre)
{
    TestDb db(TestDb::Modelo::Demo);
    Programa p;
    p.gravarConexao(db.tcp());
    {
        Connection c;
        db.conectar(c);
        c.exec("update pdv set pdvsefazambiente='H', pdvimpressoranfce='" + p.dir.filePath("impressora") +
               "', pdvusadesc='S', pdvcertnumserie=null");
        c.exec("insert into abertura (abertcod, abertinihorario, abertoperadcod) values (1, now(), 1)");
    }
    p.op.expectMessage("certificado", mrOk, tmInformacao);
    ASSERT_EQ(p.iniciar(), -1);
    p.op.expectForm<TFormAcesso>("TFormAcesso", LoginOperador());
    p.form.MeuAtivar();
    p.op.verifyDone();
    Connection c;
    db.conectar(c);
    EXPECT_EQ(p.ctx.CodigoPDVLogado, EncontraValor(c, "select pdvcod from pdv", "").toInt());
    EXPECT_EQ(p.ctx.CodigoLojaLogada, EncontraValor(c, "select empcod from emp", "").toInt());
    EXPECT_EQ(p.form.tela().LabelPDV, "PDV: " + EncontraValor(c, "select pdvnum from pdv", "").toString());
    EXPECT_TRUE(p.form.tela().dicaDescontoHabilitada);
    EXPECT_EQ(p.form.tela().MemoPainel, "CAIXA LIVRE");
    EXPECT_EQ(p.form.estadoGravado(), "LIVRE");

    // Esc in the free state asks before closing
    bool fechou = false;
    p.form.fecharJanela = [&] { fechou = p.form.FormClose(); };
    p.op.expectMessage("Tem certeza que deseja fechar aplicação?", mrNo, tmConfirmacao)
        .expectMessage("Tem certeza que deseja fechar aplicação?", mrYes, tmConfirmacao);
    EXPECT_TRUE(p.form.FormKeyDown(Qt::Key_Escape, Qt::NoModifier));
    EXPECT_FALSE(fechou);
    EXPECT_TRUE(p.form.FormKeyDown(Qt::Key_Escape, Qt::NoModifier));
    EXPECT_TRUE(fechou);
    p.op.verifyDone();
}
