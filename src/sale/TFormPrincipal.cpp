#include "sale/TFormPrincipal.h"

#include <QDate>
#include <QFile>

#include "app/ConfigIni.h"
#include "db/Query.h"
#include "util/OperatorPort.h"

TFormPrincipal::TFormPrincipal(Contexto& c, TDM& dm) : ctx(c), DM(dm)
{
    DM.editMens = [this](const QString& t) { setEditMens(t); };
}

void TFormPrincipal::setEditMens(const QString& t) { tela.EditMens = t; notificar(); }
void TFormPrincipal::setPainel(const QString& t) { tela.MemoPainel = t; notificar(); }
void TFormPrincipal::addPainel(const QString& t)
{
    tela.MemoPainel = tela.MemoPainel.isEmpty() ? t : tela.MemoPainel + "\n" + t;
    notificar();
}
void TFormPrincipal::addBobina(const QString& t, bool negrito, int tamanho)
{
    tela.MemoBobina.push_back({t, negrito, tamanho});
    notificar();
}
void TFormPrincipal::limparBobina() { tela.MemoBobina.clear(); notificar(); }
void TFormPrincipal::exibirErro(const QString& texto) { Mensagem(texto, tmAdvertencia); }

void TFormPrincipal::FormCreate()
{
    tela.LabelOperad.clear();
    tela.LabelPDV.clear();
    tela.LabelCupom.clear();
    tela.LabelModelo.clear();
    tela.LabelEstado.clear();
    tela.imagem = ctx.caminho("pdv.png");
    tela.urlSuporte = ConfigIni::ler(ctx.caminho(kArquivoPadrao)).valor("Suporte", "url", QString());
    notificar();
}

void TFormPrincipal::FormShow()
{
    DM.ConectarBanco();
    try {
        DM.ValidaBanco();
        DM.AbrirDatasets();
        EmTeste = false;
        DM.CarregarACBR();
        const Certificado& cert = DM.certificado();
        if (cert.valido()) {
            ctx.DiasRestantes = DiasParaVencer(cert.validoAte(), QDate::currentDate());
            if (ctx.DiasRestantes <= 30)
                Mensagem("Certificado digital vence em " + QString::number(ctx.DiasRestantes) + " dias", tmInformacao);
            tela.statusBar = "Certificado (válido até " + cert.validoAte().toString("dd/MM/yyyy") + ") (" +
                             QString::number(ctx.DiasRestantes) + " dias)";
        } else {
            ctx.DiasRestantes = 0;
            tela.statusBar = "Certificado não carregado";
            Mensagem(DM.erroCertificado(), tmInformacao);
        }
        notificar();
    } catch (const DbError& e) {
        // the rest of the start-up is skipped; activation still runs
        exibirErro(e.texto());
    } catch (const std::exception& e) {
        exibirErro(QString::fromUtf8(e.what()));
    }
    iniciado = true;
}

void TFormPrincipal::MeuAtivar()
{
    setPainel("INICIALIZANDO");
    limparBobina();
    Connection& c = DM.FDConnection1;
    Result r = sql_OpenQuery(c,
                             "select\n"
                             "(select empcod from emp) as empcod,\n"
                             "(select empuf from emp) as empuf,\n"
                             "(select empregtrib from emp) as regtrib,\n"
                             "(select pdvcod from pdv) as pdvcod,\n"
                             "(select pdvnum from pdv) as pdvnum,\n"
                             "(select pdvopnfnf from pdv) as pdvopnfnf,\n"
                             "(select pdvopnfdoc from pdv) as pdvopnfdoc,\n"
                             "(select pdvambientedesc from pdv) as pdvambientedesc,\n"
                             "(select pdvusadesc from pdv) as pdvusadesc,\n"
                             "(select pdvusabalanca from pdv) as pdvusabalanca,\n"
                             "(select pdvusarca from pdv) as pdvusarca,\n"
                             "(select pdvusaclientecart from pdv) as pdvusaclientecart",
                             "");
    ctx.CodigoLojaLogada = r.value(0, "empcod").toInt();
    ctx.CodigoPDVLogado = r.value(0, "pdvcod").toInt();
    ctx.NumeroPDVLogado = r.value(0, "pdvnum").toString();
    ctx.CodigoOpnfNF = r.value(0, "pdvopnfnf").toInt();
    ctx.CodigoOpnfDoc = r.value(0, "pdvopnfdoc").toInt();
    ctx.RegTrib = r.value(0, "regtrib").toString();
    ctx.AmbienteDesc = r.value(0, "pdvambientedesc").toString();
    ctx.UsaDesc = r.value(0, "pdvusadesc").toString();
    tela.LabelPDV = "PDV: " + ctx.NumeroPDVLogado;
    tela.dicaDescontoHabilitada = ctx.UsaDesc == "S";
    notificar();

    DM.CarregarACBR();
    tela.CBOpHabilitado = !ctx.UsaTef;

    DM.FDQueryEmp = std::make_unique<Dataset>(c, "emp", QStringList{"empcod"}, "select \n* from emp limit 1");
    DM.FDQueryEmp->open();

    if (r.value(0, "pdvusabalanca").toString() == "S") {
        DM.FDQueryBal = std::make_unique<Dataset>(c, "bal", QStringList{"balcod"}, "select\n* from bal limit 1");
        DM.FDQueryBal->open();
        setEditMens("Procurando Balança...");
        setEditMens("Ativando Balança...");
        bool ativa = false;
        try {
            ativa = ativarBalanca && ativarBalanca(DM.FDQueryBal->field("balporta").toString(),
                                                   DM.FDQueryBal->field("balbalanca").toString().toInt(),
                                                   DM.FDQueryBal->field("balvelocidade").toInt());
        } catch (const std::exception&) {
            ativa = false;
        }
        setEditMens(ativa ? "Balança Ativada" : "Não foi possivel encontrar a balança");
    }

    if (ctx.UsaSat) {
        // the SAT device layer is not installed on this terminal yet
        addBobina("SAT não disponível neste terminal");
        addPainel("SAT OFFline");
    }

    setEditMens("Verificando sincronismo...");
    MeuColocarCaixaLivre();
}

bool TFormPrincipal::FormClose()
{
    if (Mensagem("Tem certeza que deseja fechar aplicação?", tmConfirmacao) != mrYes) return false;
    DM.FecharDatasets();
    return true;
}

QString TFormPrincipal::MeuEstado() const
{
    if (!DM.FDQueryEstado || !DM.FDQueryEstado->active()) return QString();
    return DM.FDQueryEstado->field("estdes").toString();
}

void TFormPrincipal::AtualizarMeuEstado(const QString& Estado)
{
    Dataset& d = *DM.FDQueryEstado;
    if (d.isEmpty()) d.append(); else d.edit();
    d.setField("estdes", Estado);
    d.setField("estdt", QDateTime::currentDateTime());
    d.post();
}

void TFormPrincipal::MeuColocarCaixaLivre()
{
    ctx.Clicod = 0;
    ctx.CliCPF.clear();
    ctx.CliDes.clear();
    ctx.CliFan.clear();
    ctx.CliRua.clear();
    ctx.CliLim = Decimal();
    tela.LabelCupom.clear();
    tela.lbTotalVisivel = false;
    tela.EditTotal.clear();
    if (MeuEstado() != "LIVRE" && DM.FDQueryEstado && DM.FDQueryEstado->active()) AtualizarMeuEstado("LIVRE");
    tela.LabelEstado = MeuEstado();
    tela.EditMens.clear();
    setPainel("CAIXA LIVRE");
}

bool TFormPrincipal::FormKeyDown(int key, Qt::KeyboardModifiers mods)
{
    if (key == Qt::Key_Escape && mods == Qt::NoModifier && MeuEstado() == "LIVRE") {
        if (fecharJanela) fecharJanela();
        return true;
    }
    return false;
}
