#include "Terminal.h"

#include <QDir>

std::function<void(TFormAcesso&)> Login(const QString& usuario, const QString& senha)
{
    return [usuario, senha](TFormAcesso& f) {
        f.Usuario = usuario;
        f.Senha = senha;
        f.Ok();
        if (!f.fechado()) f.Cancelar();
    };
}
std::function<void(TFormAcesso&)> LoginOperador() { return Login("operador", "1234"); }
std::function<void(TFormAcesso&)> LoginFiscal() { return Login("fiscal", "4321"); }

QString SecaoConexao(const ConnParams& p, bool comSenha)
{
    return "[Local]\nserver=" + p.server + "\nport=" + p.port + "\nuser_name=" + p.user + "\n" +
           (comSenha ? "password=" + p.password + "\n" : QString()) + "database=" + p.database + "\n";
}

void ApontarAutoridade(const QString& pasta, const QString& url, const QString& ca)
{
    const QString texto = ca.isEmpty() ? QString(R"({"substituir": {"url": "%1"}})").arg(url)
                                       : QString(R"({"substituir": {"url": "%1", "ca": "%2"}})").arg(url, ca);
    GravarConfiguracao(pasta + "/nfce-servicos.json", texto);
}

void ApontarAutoridade(const QString& pasta, int porta, const QString& ca)
{
    ApontarAutoridade(pasta, QString("https://127.0.0.1:%1/ws/").arg(porta), ca);
}

QStringList Fita(const TFormPrincipal& form)
{
    QStringList l;
    for (const LinhaBobina& b : form.tela().MemoBobina) l << b.texto;
    return l;
}

BancoTeste::BancoTeste(TestDb::Modelo m) : db(m) { db.conectar(sql); }

ProgramaTeste::ProgramaTeste() { ctx.pastaPrograma = dir.path(); }

void ProgramaTeste::gravarConexao(const ConnParams& p, const QString& extra, bool comSenha)
{
    GravarConfiguracao(ctx.caminho(kArquivoConfig), SecaoConexao(p, comSenha) + extra);
}

PdvTeste::PdvTeste() : impressora(dir.filePath("impressora.prn")) {}

void PdvTeste::entrar()
{
    db.conectar(dm.FDConnection1);
    dm.AbrirDatasets();
    ctx.CodigoLojaLogada = 1;
    ctx.CodigoPDVLogado = 1;
    ctx.NumeroPDVLogado = "001";
    ctx.CodigoOperadLogado = 1;
    ctx.OperadLogado = "operador";
    // the terminal's operations, as its activation reads them
    const Variante op = EncontraValor(dm.FDConnection1, "select pdvopnfnf, pdvopnfdoc from pdv limit 1", "");
    ctx.CodigoOpnfNF = op[0].toInt();
    ctx.CodigoOpnfDoc = op[1].toInt();
}

Terminal::Terminal(bool abrirCaixa)
{
    QDir(dir.path()).mkpath("certificados");
    CriarCertificadoTeste(dir.filePath("certificados/loja.pfx"), 0xABC, 365, "senha");
    sql.exec("update pdv set pdvcertnumserie='ABC', pdvimpressoranfce='" + impressora + "'");
    if (abrirCaixa) AbrirSessao(sql);
    gravarConexao(db.tcp());
}

void Terminal::iniciar(std::function<void(TFormAcesso&)> login)
{
    op.expectForm<TFormAcesso>("TFormAcesso", std::move(login));
    form.FormCreate();
    form.FormShow();
    form.FormActivate();
}

void Terminal::digitar(const QString& linha)
{
    form.tela().EditMens = linha;
    tecla(Qt::Key_Return);
}

bool Terminal::tecla(int key, Qt::KeyboardModifiers mods)
{
    try {
        return form.FormKeyDown(key, mods);
    } catch (const EAbort&) {
        return true;
    }
}

void Terminal::fiscal() { op.expectForm<TFormAcesso>("TFormAcessoFiscal", LoginFiscal()); }

int Terminal::cupom() const { return dm.FDQueryCup->field("cupcod").toInt(); }
