#include "cash/TFormMenuGeral.h"
#include "cash/Registro.h"
#include "util/Texto.h"
#include "util/FormInput.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <cstdio>

#include "cash/TFormAbrirCX.h"
#include "cash/TFormFechCX.h"
#include "cash/TFormFechCego.h"
#include "cash/TFormSangria.h"
#include "cash/TFormSuprimento.h"
#include "db/Connection.h"
#include "db/Query.h"
#include "payment/tef/ComponenteTEF.h"
#include "cash/OperacoesCaixa.h"
#include "payment/CartaoTEF.h"
#include "sync/Exportacao.h"
#include "util/Formatos.h"

const QStringList TFormMenuGeral::kPaginas{"Operações de Caixa", "Exportação", "Configurações", "Administração"};
const QStringList TFormMenuGeral::kPaginasConfig{"SAT", "TEF", "PIX"};

TFormMenuGeral::TFormMenuGeral(OperacoesCaixa& p) : caixa(p)
{
    // no shell, no arguments: the sub-program finds the database by itself
    iniciarPrograma = [](const QString& programa) { return QProcess::startDetached(programa, {}); };
}

void TFormMenuGeral::FormShow()
{
    PageControl1 = 0;
    PageControlConfig = 0;
    DTPDeExportacao = DTPAteExportacao = QDateTime::currentDateTime();
    for (bool& m : CheckListBoxAdmMarcado) m = false;
}

void TFormMenuGeral::notificar()
{
    if (observer) observer();
}

bool TFormMenuGeral::FormKeyDown(int key)
{
    switch (key) {
    case Qt::Key_Escape: fechar(mrCancel); return true;
    case Qt::Key_F1: comando([this] { bbAbrirClick(); }); return true;
    case Qt::Key_F2: comando([this] { bbSuprimentoClick(); }); return true;
    case Qt::Key_F3: comando([this] { bbSangriaClick(); }); return true;
    case Qt::Key_F4: comando([this] { bbAbrirGavetaClick(); }); return true;
    case Qt::Key_F5: comando([this] { bbFecharClick(); }); return true;
    default: return false;
    }
}

void TFormMenuGeral::comando(const std::function<void()>& acao) { caixa.venda.comando(acao); }

void TFormMenuGeral::naoDisponivel() { caixa.venda.naoDisponivel(); }

void TFormMenuGeral::bbAbrirClick()
{
    if (caixa.MeuCaixaEstaAberto()) {
        Mensagem("Caixa já está aberto.", tmInformacao);
        return;
    }
    TFormAbrirCX f(caixa);
    f.FormShow();
    operatorPort().executar(f);
    if (f.ModalResult == mrOk) fechar(mrOk);
}

void TFormMenuGeral::bbSuprimentoClick()
{
    if (!caixa.MeuCaixaEstaAberto()) {
        Mensagem("Caixa não está aberto!", tmInformacao);
        return;
    }
    TFormSuprimento f(caixa);
    f.FormShow();
    operatorPort().executar(f);
    if (f.ModalResult == mrOk) fechar(mrOk);
}

void TFormMenuGeral::bbSangriaClick()
{
    if (!caixa.MeuCaixaEstaAberto()) {
        Mensagem("Caixa não está aberto!", tmInformacao);
        return;
    }
    TFormSangria f(caixa);
    f.FormShow();
    operatorPort().executar(f);
    if (f.ModalResult == mrOk) fechar(mrOk);
}

void TFormMenuGeral::bbAbrirGavetaClick()
{
    if (caixa.MeuUsaGaveta()) caixa.MeuAbrirGaveta2("ABRIR GAVETA", Decimal(), "DINHEIRO");
}

void TFormMenuGeral::bbFecharClick()
{
    // what no closing has settled yet, of every session
    const Decimal saldo =
        EncontraValor(caixa.DM.FDConnection1,
                      "select coalesce(valor_abertura+valor_suprimento+valor_pagamento-valor_sangria-valor_transferencia,"
                      "0) as valor_caixa from ( select sum(case when mvtipo='ABERTURA' then mvvalor else 0 end) as "
                      "valor_abertura, sum(case when mvtipo='SUPRIMENTO' then mvvalor else 0 end) as valor_suprimento, "
                      "sum(case when mvtipo='VENDA' then mvvalor else 0 end) as valor_pagamento, sum(case when "
                      "mvtipo='SANGRIA' then mvvalor else 0 end) as valor_sangria, sum(case when mvtipo='FECHAMENTO' "
                      "then mvvalor else 0 end) as valor_transferencia from mv join usu on mvoperadcod=usucod where  "
                      "mvcanchorario is null and mvdtacerto is null ) as t ")
            .toDecimal();
    if (saldo == Decimal()) {
        Mensagem("Caixa não possui movimento!", tmInformacao);
        return;
    }
    // the menu closes whatever happened on the closing screen
    try {
        if (caixa.ctx.UsaFechCego) {
            TFormFechCego f(caixa);
            f.FormShow();
            operatorPort().executar(f);
        } else {
            TFormFechCX f(caixa);
            f.FormShow();
            operatorPort().executar(f);
        }
    } catch (...) {
        fechar(mrOk);
        operatorPort().processEvents();
        throw;
    }
    fechar(mrOk);
    operatorPort().processEvents();
}

// ---------------------------------------------------------------- registration sub-program

namespace {

#ifdef Q_OS_WIN
const QString kSubPrograma = "Ostrevane.exe";
#else
const QString kSubPrograma = "Ostrevane";
#endif

QString semExe(const QString& nome)
{
    return nome.endsWith(".EXE", Qt::CaseInsensitive) ? nome.chopped(4) : nome;
}

}  // namespace

bool TFormMenuGeral::ProcessExists(const QString& exeFileName)
{
    const QString alvo = exeFileName.toUpper();
    const QString alvoSemExe = semExe(alvo);
    const auto igual = [&](const QString& nome) {
        const QString n = nome.toUpper();
        return !n.isEmpty() && (n == alvo || n == alvoSemExe || semExe(n) == alvoSemExe);
    };
    const QStringList pids = QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& pid : pids) {
        bool numero = false;
        pid.toLongLong(&numero);
        if (!numero) continue;
        QFile comm("/proc/" + pid + "/comm");
        if (comm.open(QIODevice::ReadOnly) && igual(QString::fromLocal8Bit(comm.readAll()).trimmed())) return true;
        // a process of another user may hide its executable; comm is enough then
        const QString exe = QFile::symLinkTarget("/proc/" + pid + "/exe");
        if (!exe.isEmpty() && (igual(exe) || igual(QFileInfo(exe).fileName()))) return true;
    }
    return false;
}

bool TFormMenuGeral::abrirSubPrograma(const QString& pSubPrograma, const QString& pOutrosParametros)
{
    Q_UNUSED(pOutrosParametros);   // the sub-program is started without parameters
    try {
        const QString programa = QDir::toNativeSeparators(caixa.ctx.pastaPrograma + "/" + pSubPrograma);
        if (!iniciarPrograma(programa)) {
            // nothing for the operator, as before; the store can read why
            qCWarning(lcCash, "Cadastro PDV: não foi possível iniciar %s", qUtf8Printable(programa));
            return false;
        }
        return true;
    } catch (const EAbort&) {
        throw;
    } catch (const std::exception& e) {
        qCWarning(lcCash, "cadastro PDV: %s", qUtf8Printable(DescreverErro(e)));
        Mensagem(QString::fromUtf8(e.what()), tmInformacao);
    }
    return false;
}

void TFormMenuGeral::bbCadastroClick()
{
    // already running: it is not brought forward
    if (processoExiste(kSubPrograma)) return;
    abrirSubPrograma(kSubPrograma);
}

void TFormMenuGeral::bbReimprimirTEFClick()
{
    TFormInput in;
    in.Acao = "CONTROLE";
    in.Titulo = "Controle da venda:";
    if (!in.executar()) return;
    bool ok = false;
    const int cupcod = RetirarPonto(in.EditInput.trimmed()).toInt(&ok);
    if (!ok || cupcod <= 0) {
        Mensagem("Informe o número de controle da venda.", tmInformacao);
        return;
    }
    if (!Encontrou(caixa.DM.FDConnection1,
                   "select 1 from pag where pagcupcod=:0 and pagfintipo='TEF' and pagcanchorario is null "
                   "and coalesce(pagtefvias,0) > 0",
                   cupcod)) {
        Mensagem("Nenhum comprovante de cartão na venda " + QString::number(cupcod) + ".", tmInformacao);
        return;
    }
    caixa.cartao.ImprimirComprovantesTEF(cupcod, true);
}

// ---------------------------------------------------------------- service status

QStringList TFormMenuGeral::MensagensErroStatus(const QString& erro)
{
    QStringList r;
    if (erro.contains("o conjunto de chaves não está definido", Qt::CaseInsensitive)) r << "Certificado não encontrado.";
    if (erro.contains("Certificado Série", Qt::CaseInsensitive)) r << "Certificado não encontrado.";
    if (erro.contains("Argument out of range", Qt::CaseInsensitive)) r << "Verifique as configurações de certificado.";
    // our transport words its time-out in Portuguese
    if (erro.contains("Time out", Qt::CaseInsensitive) || erro.contains("Tempo esgotado", Qt::CaseInsensitive))
        r << "Servidor da Sefaz inativo ou inoperante, aguarde alguns segundos e tente novamente. \r\n"
             "Acesse site da sefaz para acompanhar status de operação e tente novamente. \r\n"
             "https://www.nfe.fazenda.gov.br/portal/disponibilidade.aspx)";
    else
        r << erro;
    return r;
}

void TFormMenuGeral::bbServicoClick()
{
    ComponenteNFCe& nfe = caixa.DM.ACBrNFe1;
    QString erro;
    try {
        nfe.StatusServico();
    } catch (const EAbort&) {
        throw;
    } catch (const std::exception& e) {
        qCWarning(lcCash, "status do serviço da SEFAZ: %s", qUtf8Printable(DescreverErro(e)));
        erro = QString::fromUtf8(e.what());
    }
    if (erro.isEmpty()) {
        Mensagem(nfe.Retorno.xMotivo, tmInformacao);
        return;
    }
    for (const QString& m : MensagensErroStatus(erro)) Mensagem(m, tmInformacao);
}

// ---------------------------------------------------------------- card administrative operation

void TFormMenuGeral::btAdministrativoClick()
{
    TDM& dm = caixa.DM;
    ComponenteTEF& t = dm.ACBrTEFD1;
    if (t.Inicializado()) t.DesInicializar();
    try {
        t.Inicializar(gpPayGoWeb);
    } catch (const ErroTEF& e) {
        // told below in the operator's words
        qCWarning(lcCash, "TEF: %s", qUtf8Printable(DescreverErro(e)));
    }
    if (!t.Inicializado()) throw ErroTEF("ACBrTEFD não inicializado.");
    dm.estadoSimuladoEcf = TDM::stsOperacaoTEF;
    try {
        t.ADM();
    } catch (...) {
        dm.estadoSimuladoEcf = TDM::stsFinalizada;
        throw;
    }
    dm.estadoSimuladoEcf = TDM::stsFinalizada;
}

// ---------------------------------------------------------------- maintenance

void TFormMenuGeral::BitBtn3Click()
{
    MemoProcessar.clear();
    MemoProcessar << "* PROCESSAMENTO *";
    notificar();
    for (int i = 0; i < CheckListBoxAdm.size(); ++i) {
        if (!CheckListBoxAdmMarcado.value(i)) continue;
        MemoProcessar << "- " + CheckListBoxAdm[i] + "...";
        notificar();
        if (i == 0) {
            const int n = ReprocessarTrib();
            MemoProcessar << " ok (" + FormatFloat("#,##0", Decimal(n)) + ")";
            notificar();
        }
    }
}

int TFormMenuGeral::ReprocessarTrib()
{
    Connection& c = caixa.DM.FDConnection1;
    const QStringList consulta{
        "select ",
        "SUM(1) OVER (ORDER BY 1) as numreg,",
        "\tprocod, ",
        "\tproembcod, ",
        "\tproncm, ",
        "\ttribcfopcod, ",
        "\ttribcst,tribcsosncod, ",
        "\ttribicms ",
        "from item ",
        "join cupom on itemcupcod = cupcod ",
        "join pro on itemprocod = procod and itemproembcod = proembcod ",
        "join trib on protribcod = tribcod ",
        "where cupsefazsituacao in ('','NAO ENVIADO','CONTINGENCIA') ",
        "group by procod,proembcod,proncm,tribcfopcod,tribcst,tribcsosncod,tribicms ",
    };
    const QString texto = consulta.join("\n") + "\n";
    const Result r = sql_OpenQuery(c, texto);
    if (CBExibirSQLAdm) {
        Mensagem(texto, tmInformacao);
        return 0;
    }
    Gauge1.Progress = 0;
    Gauge1.MaxValue = r.rows();
    notificar();
    operatorPort().processEvents();

    const QString update = QStringList{
        "update item set ",
        "itemncm = :0, ",
        "itemtribcfopcod= :1, ",
        "itemtribcsosncod =:2, ",
        "itemtribcst = :3 ",
        "where itemprocod = :4 and itemproembcod = :5 ",
        "and itemcupcod in (select cupcod from cupom where cupsefazsituacao in ('','NAO ENVIADO','CONTINGENCIA')) ",
    }.join("\n") + "\n";
    int n = 0;
    for (int row = 0; row < r.rows(); ++row) {
        // each row commits by itself: what ran stays written after an error
        ExecutaQuery(c, update,
                     {Value(r.value(row, "proncm").toString()), Value(r.value(row, "tribcfopcod").toInt()),
                      Value(r.value(row, "tribcsosncod").toInt()), Value(r.value(row, "tribcst").toString()),
                      Value(r.value(row, "procod").toInt()), Value(r.value(row, "proembcod").toInt())});
        ++n;
        ++Gauge1.Progress;
        notificar();
        operatorPort().processEvents();
    }
    return n;
}

void TFormMenuGeral::bbExportarClick()
{
    MemoExportacao.clear();
    notificar();
    OpcoesExportacao op{.de = DTPDeExportacao.date(), .ate = DTPAteExportacao.date(), .cupons = EditCupom,
                        .exibirSql = cbExibirSQLExportacao, .rollback = cbRollback,
                        .somenteAutorizados = cbExportarSomenteAutorizados};
    RetornoExportacao r;
    r.log = [this](const QString& linha) { MemoExportacao << linha; notificar(); };
    r.mensagem = [](const QString& t) { Mensagem(t, tmInformacao); };
    r.gaugeInicio = [this](int maximo) { GaugeExportacao = {0, maximo, true}; notificar(); };
    r.gaugePasso = [this] { ++GaugeExportacao.Progress; notificar(); };
    r.gaugeFim = [this] { GaugeExportacao.Visible = false; notificar(); };
    r.processarEventos = [] { operatorPort().processEvents(); };
    Exportar(caixa.DM, kRotinaFiscal, op, r);
}

// The settings editor with its device tests arrives with its own version.
void TFormMenuGeral::sbtnGetCertClick() { naoDisponivel(); }
void TFormMenuGeral::sbtnGetImpClick() { naoDisponivel(); }
void TFormMenuGeral::sbTestarImpressoraClick() { naoDisponivel(); }
void TFormMenuGeral::bbSalvarClick() { naoDisponivel(); }
void TFormMenuGeral::btTestarTEFClick() { naoDisponivel(); }
