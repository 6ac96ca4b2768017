#include "cash/TFormMenuGeral.h"
#include "cash/Diagnostico.h"
#include "cash/Registro.h"
#include "util/Texto.h"
#include "util/FormInput.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QCoreApplication>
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
#include "payment/TefJanelas.h"
#include "tls/CertificateStore.h"
#include "devices/PosPrinter.h"
#include "fiscal/nfce/Danfce.h"
#include "db/Dataset.h"
#include "core/TDM.h"
#include "sync/Exportacao.h"
#include "util/Formatos.h"

const QStringList TFormMenuGeral::kPaginas{"Operações de Caixa", "Exportação", "Configurações", "Administração",
                                           "Diagnóstico"};
const QStringList TFormMenuGeral::kPaginasConfig{"SAT", "TEF", "PIX"};

TFormMenuGeral::TFormMenuGeral(OperacoesCaixa& p) : caixa(p)
{
    // the same program, with its own arguments, once this one has ended
    reiniciarPrograma = [this] {
        caixa.ctx.reiniciarAoSair = true;
        QCoreApplication::exit(0);
    };
    // no shell in between: each argument arrives as it is
    iniciarPrograma = [](const QString& programa, const QStringList& args, const QProcessEnvironment& amb) {
        QProcess p;
        p.setProgram(programa);
        p.setArguments(args);
        p.setProcessEnvironment(amb);
        return p.startDetached();
    };
}

TFormMenuGeral::~TFormMenuGeral()
{
    if (PageControl1 == 2) TabSheet5Hide();
}

void TFormMenuGeral::FormShow()
{
    PageControl1 = 0;
    PageControlConfig = 0;
    DTPDeExportacao = DTPAteExportacao = QDateTime::currentDateTime();
    for (bool& m : CheckListBoxAdmMarcado) m = false;
    listarColisoes();
}

void TFormMenuGeral::listarColisoes()
{
    ListaColisoesExportacao.clear();
    for (const ColisaoExportacao& c : ColisoesExportacao())
        ListaColisoesExportacao << QString("Cupom %1 - neste PDV: %2; na retaguarda: %3").arg(c.cupcod).arg(c.local, c.retaguarda);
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

QStringList TFormMenuGeral::argumentosSubPrograma(const QString& pOutrosParametros) const
{
    // the connection as the settings give it; the password goes in the
    // environment, which other users cannot read, never on the command line
    const Contexto& c = caixa.ctx;
    QStringList args{c.server, c.port, c.user_name, c.database, QString::number(c.CodigoLojaLogada),
                     QString::number(c.CodigoFiscalLogado), QString::number(c.CodigoFiscalLogado)};
    for (const QString& p : pOutrosParametros.split(' ', Qt::SkipEmptyParts)) args << p;
    return args;
}

bool TFormMenuGeral::abrirSubPrograma(const QString& pSubPrograma, const QString& pOutrosParametros)
{
    try {
        const QString programa = QDir::toNativeSeparators(caixa.ctx.pastaPrograma + "/" + pSubPrograma);
        QProcessEnvironment amb = QProcessEnvironment::systemEnvironment();
        amb.insert("PGPASSWORD", caixa.ctx.password);
        if (!iniciarPrograma(programa, argumentosSubPrograma(pOutrosParametros), amb)) {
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

void TFormMenuGeral::bbTreinamentoClick()
{
    Contexto& c = caixa.ctx;
    // a receipt open here must end here: the other database knows nothing of it
    const auto estado = caixa.venda.MeuEstado();
    if ((estado && *estado != EstadoVenda::Livre && *estado != EstadoVenda::Gaveta) ||
        Encontrou(caixa.DM.FDConnection1, "select 1 from cupom where cupsta='ABERTO'")) {
        Mensagem("Finalize a venda em andamento antes de mudar o modo de treinamento.", tmAdvertencia);
        return;
    }
    const bool entrar = !c.Treinamento;
    const QString caminho = c.caminho(kArquivoConfig);
    QFile f(caminho);
    if (!f.open(QIODevice::ReadOnly))
        throw Erro(("Não foi possível ler " + caminho + ": " + f.errorString()).toStdString());
    const QString texto = QString::fromUtf8(f.readAll());
    f.close();
    const ConfigIni ini = ConfigIni::deTexto(texto);
    if (entrar) {
        // the training database must answer before the terminal is sent there
        const QString banco = BancoTreinamento(ini);
        Connection teste;
        try {
            teste.open(ConnParams{c.server, c.port, c.user_name, c.password, banco});
            teste.exec("select 1 from pdv limit 1");
        } catch (const DbError& e) {
            qCWarning(lcCash, "banco de treinamento %s: %s", qUtf8Printable(banco), qUtf8Printable(DescreverErro(e)));
            Mensagem("Banco de treinamento " + banco + " não disponível: " + QString::fromUtf8(e.what()), tmAdvertencia);
            return;
        }
    }
    const QString pergunta = entrar ? "Entrar no modo TREINAMENTO? As vendas não terão valor fiscal. O PDV será reiniciado."
                                    : "Sair do modo TREINAMENTO e voltar às vendas reais? O PDV será reiniciado.";
    if (Mensagem(pergunta, tmConfirmacao) != mrYes) return;
    GravarConfiguracao(caminho, DefinirValorIni(texto, "Treinamento", "ativo", entrar ? "S" : "N"));
    qCInfo(lcCash, "modo treinamento %s pelo supervisor %d", entrar ? "ligado" : "desligado", c.CodigoFiscalLogado);
    fechar(mrOk);
    if (reiniciarPrograma) reiniciarPrograma();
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
        // training without its own card library: that is the reason to show
        if (!t.Indisponivel.isEmpty()) throw;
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
    // the list follows the run, also when it stops half-way
    struct Listar {
        TFormMenuGeral& f;
        ~Listar() { f.listarColisoes(); f.notificar(); }
    } listar{*this};
    Exportar(caixa.DM, kRotinaFiscal, op, r);
}

// ---------------------------------------------------------------- settings page

void TFormMenuGeral::mudarPagina(int pagina)
{
    if (pagina == PageControl1) return;
    if (PageControl1 == 2) TabSheet5Hide();
    PageControl1 = pagina;
    if (pagina == 2) TabSheet5Show();
}

void TFormMenuGeral::btDiagnosticoClick()
{
    Diagnostico d(caixa.ctx, caixa.DM);
    d.hoje = hoje;
    LinhasDiagnostico = d.executar();
    DiagnosticoEm = QDateTime::currentDateTime();
    notificar();
}

QString TFormMenuGeral::RelatorioDiagnostico() const
{
    return Diagnostico::relatorio(LinhasDiagnostico, caixa.ctx.NumeroPDVLogado, DiagnosticoEm);
}

void TFormMenuGeral::rotularCertificado(const QDateTime& validade)
{
    LabelCertificado = validade.isValid() ? "Certificado (válido até " + validade.toString("dd/MM/yyyy") + ")"
                                          : QStringLiteral("Certificado");
}

void TFormMenuGeral::TabSheet5Show()
{
    TDM& dm = caixa.DM;
    editados_.clear();
    // no database, no row to show (the window drawn on its own)
    if (!dm.FDQueryPDV || !dm.FDConnection1.isOpen()) return;
    dm.AbrirPDV();
    if (limites_.isEmpty()) limites_ = LimitesColunas(dm.FDConnection1, "pdv");
    const Certificado& c = dm.ACBrNFe1.certificado;
    rotularCertificado(c.valido() ? c.validoAte() : QDateTime());
    notificar();
}

void TFormMenuGeral::TabSheet5Hide()
{
    editados_.clear();
    if (caixa.DM.FDQueryPDV) caixa.DM.FDQueryPDV->close();
}

bool TFormMenuGeral::configuracaoEditando() const
{
    const Dataset* pdv = caixa.DM.FDQueryPDV.get();
    return pdv && pdv->estado() == Dataset::Estado::Editando;
}

QString TFormMenuGeral::valorCampo(const QString& coluna) const
{
    const CampoPDV* campo = CampoPorColuna(coluna);
    if (!campo || campo->segredo()) return {};
    if (auto it = editados_.find(coluna); it != editados_.end()) return *it;
    const Dataset* pdv = caixa.DM.FDQueryPDV.get();
    if (!pdv || !pdv->active() || pdv->isEmpty() || !pdv->hasField(coluna)) return {};
    return TextoDoValor(*campo, pdv->field(coluna));
}

bool TFormMenuGeral::segredoGravado(const QString& coluna) const
{
    const Dataset* pdv = caixa.DM.FDQueryPDV.get();
    if (!pdv || !pdv->active() || pdv->isEmpty() || !pdv->hasField(coluna)) return false;
    return !pdv->field(coluna).toString().trimmed().isEmpty();
}

void TFormMenuGeral::alterarCampo(const QString& coluna, const QString& texto)
{
    const CampoPDV* campo = CampoPorColuna(coluna);
    Dataset* pdv = caixa.DM.FDQueryPDV.get();
    if (!campo || !pdv || !pdv->active() || pdv->isEmpty()) return;
    // an untouched secret stays as stored: it is never read back into the page
    if (campo->segredo() && texto.isEmpty()) {
        editados_.remove(coluna);
    } else {
        editados_.insert(coluna, texto);
    }
    if (pdv->estado() == Dataset::Estado::Navegando && !editados_.isEmpty()) pdv->edit();
}

void TFormMenuGeral::bbSalvarClick()
{
    Dataset* pdv = caixa.DM.FDQueryPDV.get();
    if (!configuracaoEditando()) return;
    QStringList erros;
    QList<QPair<QString, Value>> valores;
    for (auto it = editados_.cbegin(); it != editados_.cend(); ++it) {
        const CampoPDV* campo = CampoPorColuna(it.key());
        Value v;
        const QString erro = ConverterCampo(*campo, limites_.value(it.key()), it.value(), v);
        if (!erro.isEmpty()) erros << erro;
        else valores.append({it.key(), v});
    }
    if (!erros.isEmpty()) {
        // nothing is written while any field is wrong; the edits stay on the page
        Mensagem("Configurações não gravadas:\r\n" + erros.join("\r\n"), tmAdvertencia);
        return;
    }
    for (const auto& [coluna, v] : valores) pdv->setField(coluna, v);
    try {
        pdv->post();
    } catch (const DbError& e) {
        // the row went back to what the database holds; the typed values stay to be mended
        qCWarning(lcCash, "configurações do PDV recusadas: %s", qUtf8Printable(DescreverErro(e)));
        Mensagem("Configurações não gravadas: " + QString::fromUtf8(e.what()), tmAdvertencia);
        return;
    }
    editados_.clear();
    qCInfo(lcCash, "configurações do PDV gravadas: %s",
           qUtf8Printable([&] {
               QStringList c;
               for (const auto& par : valores) c << par.first;
               return c.join(", ");
           }()));
    Mensagem("Dados gravados com sucesso!", tmInformacao);
    caixa.DM.CarregarACBR();
    const Certificado& c = caixa.DM.ACBrNFe1.certificado;
    rotularCertificado(c.valido() ? c.validoAte() : QDateTime());
    notificar();
}

// ---------------------------------------------------------------- certificate chooser


void TFormMenuGeral::sbtnGetCertClick()
{
    TDM& dm = caixa.DM;
    Dataset* pdv = dm.FDQueryPDV.get();
    if (!pdv || !pdv->active()) TabSheet5Show();
    const CertificateStore loja(dm.pastaCertificados());
    const QList<CertificadoNaPasta> lista = loja.listar(hoje());
    if (lista.isEmpty()) {
        Mensagem("Nenhum certificado (.pfx) na pasta " + dm.pastaCertificados() + ".", tmInformacao);
        return;
    }
    TFormMenuTEF menu;
    menu.Titulo = "Escolha o certificado";
    // one short line per file; the details beside the list
    QStringList detalhes{"Pasta: " + dm.pastaCertificados(), ""};
    for (const CertificadoNaPasta& c : lista) {
        const QString arquivo = QFileInfo(c.arquivo).fileName();
        menu.Opcoes << arquivo + " - " +
                           (c.motivo.isEmpty() ? "válido até " + c.validoAte.toString("dd/MM/yyyy") : c.motivo);
        detalhes << arquivo;
        if (!c.numeroSerie.isEmpty())
            detalhes << "  Titular: " + c.titular << "  CNPJ: " + FormatarCNPJCPF(c.cnpj) << "  Série: " + c.numeroSerie
                     << "  Validade: " + c.validoAte.toString("dd/MM/yyyy");
        if (!c.motivo.isEmpty()) detalhes << "  " + c.motivo;
        detalhes << "";
    }
    menu.Memo = detalhes.join('\n');
    operatorPort().executar(menu);
    if (menu.ModalResult != mrOk) return;
    CertificadoNaPasta escolhido = lista.value(menu.ItemSelecionado);
    if (escolhido.numeroSerie.isEmpty() && escolhido.motivo.startsWith("Senha")) {
        // the operator may give the password the folder lacks; it is kept beside the file
        TFormObtemCampo senha;
        senha.Titulo = "Senha do certificado " + QFileInfo(escolhido.arquivo).fileName();
        senha.Ocultar = true;
        operatorPort().executar(senha);
        if (senha.ModalResult != mrOk) return;
        QByteArray b = senha.Resposta().toUtf8();
        escolhido = CertificateStore::examinar(escolhido.arquivo, b, hoje());
        if (!escolhido.numeroSerie.isEmpty()) loja.gravarSenha(escolhido.arquivo, b);
        b.fill('\0');
    }
    if (!escolhido.motivo.isEmpty()) {
        Mensagem("Certificado recusado: " + escolhido.motivo, tmAdvertencia);
        return;
    }
    alterarCampo("pdvcertnumserie", escolhido.numeroSerie);
    rotularCertificado(escolhido.validoAte);
    notificar();
}

// ---------------------------------------------------------------- printer chooser

namespace {

QStringList filasCups()
{
    QProcess p;
    p.start("lpstat", {"-e"});
    if (!p.waitForStarted(2000)) return {};
    if (!p.waitForFinished(3000)) {
        p.kill();
        p.waitForFinished(1000);
        return {};
    }
    QStringList r;
    for (const QString& l : QString::fromLocal8Bit(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts))
        r << l.trimmed();
    return r;
}

QStringList arquivosDispositivo()
{
    QStringList r;
    const QDir dev("/dev");
    for (const QString& f : dev.entryList({"lp[0-9]*", "ttyS[0-9]*", "ttyUSB*", "ttyACM*"}, QDir::System, QDir::Name))
        r << "/dev/" + f;
    for (const QString& f : QDir("/dev/usb").entryList({"lp*"}, QDir::System, QDir::Name)) r << "/dev/usb/" + f;
    return r;
}

}  // namespace

void TFormMenuGeral::sbtnGetImpClick()
{
    Dataset* pdv = caixa.DM.FDQueryPDV.get();
    if (!pdv || !pdv->active()) TabSheet5Show();
    const QStringList filas = filasImpressao ? filasImpressao() : filasCups();
    const QStringList dispositivos = dispositivosImpressao ? dispositivosImpressao() : arquivosDispositivo();
    TFormMenuTEF menu;
    menu.Titulo = "Impressora do cupom";
    QStringList rotas;
    for (const QString& f : filas) {
        menu.Opcoes << "Fila " + f;
        rotas << f;
    }
    for (const QString& d : dispositivos) {
        menu.Opcoes << "Porta " + d;
        rotas << d;
    }
    menu.Opcoes << "Impressora de rede (endereço:porta)...";
    operatorPort().executar(menu);
    if (menu.ModalResult != mrOk) return;
    QString rota = rotas.value(menu.ItemSelecionado);
    if (menu.ItemSelecionado >= rotas.size()) {
        TFormObtemCampo campo;
        campo.Titulo = "Endereço da impressora (exemplo: 192.168.0.50:9100)";
        campo.Tipo = tcoString;
        campo.TamanhoMaximo = 120;
        operatorPort().executar(campo);
        if (campo.ModalResult != mrOk) return;
        rota = campo.Resposta().trimmed();
        const auto endereco = PosPrinter::LerEnderecoRede(rota);
        if (!endereco || !endereco->valido()) {
            Mensagem("Endereço de impressora inválido: " + rota + " (use endereço:porta).", tmAdvertencia);
            return;
        }
    }
    alterarCampo("pdvimpressoranfce", rota);
    notificar();
}

// ---------------------------------------------------------------- printer test

QStringList TFormMenuGeral::LinhasTesteImpressao()
{
    const QString regua = "*" + QString(46, '-') + "*";
    return {"", regua, "* TESTE DE IMPRESSÃO *", regua, "",
            // what the code page must carry
            "Acentos: áàâãéêíóôõúüç ÁÀÂÃÉÊÍÓÔÕÚÜÇ",
            "</ce><qrcode_largura>6</qrcode_largura><qrcode>TESTE DE IMPRESSAO</qrcode>", "", "</corte_total>"};
}

void TFormMenuGeral::sbTestarImpressoraClick()
{
    PosPrinter& p = caixa.DM.ACBrPosPrinter1;
    if (!p.Ativo()) p.Ativar();
    p.TipoCorte = PosPrinter::ctTotal;
    p.CortaPapel = true;
    p.Buffer = LinhasTesteImpressao();
    p.Imprimir();
}

// ---------------------------------------------------------------- card component test

void TFormMenuGeral::ATVTEF()
{
    // started again, so a library or folder changed since is what is tried
    ComponenteTEF& t = caixa.DM.ACBrTEFD1;
    if (t.Inicializado()) t.DesInicializar();
    t.Inicializar(gpPayGoWeb);
}

void TFormMenuGeral::btTestarTEFClick()
{
    try {
        ATVTEF();
    } catch (const EAbort&) {
        throw;
    } catch (const std::exception& e) {
        qCWarning(lcCash, "teste do TEF: %s", qUtf8Printable(DescreverErro(e)));
        Mensagem(QString("Falha ao ativar TEF %1\r\n%2").arg("PayGoWeb", QString::fromUtf8(e.what())), tmErro);
        return;
    }
    Mensagem(QString("TEF %1 ATIVO").arg("PayGoWeb"), tmInformacao);
}
