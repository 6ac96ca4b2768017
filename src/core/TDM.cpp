#include "core/TDM.h"
#include "core/Registro.h"
#include "util/RegistroArquivo.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>

#include "core/ConfigIni.h"
#include "payment/tef/PGWebApi.h"
#include "db/Query.h"
#include "db/SchemaUpgrade.h"
#include "util/OperatorPort.h"

namespace {
// The web-service addresses a store can correct without a rebuild, beside the program.
const QString kArquivoServicosNFCe = QStringLiteral("nfce-servicos.json");
// in training every NFC-e service goes where this file says (the simulator);
// without it nothing is sent, never to the real authority
const QString kArquivoServicosTreinamento = QStringLiteral("nfce-servicos.treinamento.json");

// The table as shipped is in nfce/; one beside the program (or only its
// ".local.json" corrections there) is the store's and wins.
QString ArquivoServicosNFCe(const Contexto& ctx)
{
    const QString proprio = ctx.caminho(kArquivoServicosNFCe);
    const QString local = ctx.caminho(QStringLiteral("nfce-servicos.local.json"));
    if (QFile::exists(proprio) || QFile::exists(local)) return proprio;
    return ctx.caminho("nfce/" + kArquivoServicosNFCe);
}

const QString kBancoNaoEncontrado = QStringLiteral("Banco de dados não encontrado, realize a instação novamente!");

// Settings read by the component configuration, one scalar sub-select each.
const QString kSqlConfiguracao = QStringLiteral(
    "select\n"
    "(select pdvimpressoranfce from pdv) as pdvimpressoranfce,\n"
    "(select pdvsefazambiente from pdv) as pdvsefazambiente,\n"
    "(select pdvpreviewdanfe from pdv) as pdvpreviewdanfe,\n"
    "(select pdvcertnumserie from pdv) as pdvcertnumserie,\n"
    "(select empuf from emp) as empuf,\n"
    "(select pdvidcsc from pdv) as pdvidcsc,\n"
    "(select pdvcsc from pdv) as pdvcsc,\n"
    "(select pdvtefrede from pdv) as pdvtefrede,\n"
    "(select pdvusasat from pdv) as pdvusasat,\n"
    "(select pdvsatarqlog from pdv) as pdvsatarqlog,\n"
    "(select pdvsatdll from pdv) as pdvsatdll,\n"
    "(select pdvsatcodativacao from pdv) as pdvsatcodativacao,\n"
    "(select pdvsatversao from pdv) as pdvsatversao,\n"
    "(select pdvsatmodelo from pdv) as pdvsatmodelo,\n"
    "(select pdvsatshcnpj from pdv) as pdvsatshcnpj,\n"
    "(select pdvsatshassinatura from pdv) as pdvsatshassinatura,\n"
    "(select pdvnum from pdv) as pdvnum,\n"
    "(select empcnpj from emp) as empcnpj,\n"
    "(select empie from emp) as empie,\n"
    "(select empregtrib from emp) as empregtrib,\n"
    "(select pdvusatef from pdv) as pdvusatef,\n"
    "(select trim(SUBSTRING(coalesce(pdvimpressoramodelo,'00'),1,2)) from pdv) as pdvimpressoramodelo,\n"
    "(select pdvnfessltype from pdv) as pdvnfessltype,\n"
    "(select pdvnfesslcryptlib from pdv) as pdvnfesslcryptlib,\n"
    "(select pdvnfesslhttplib from pdv) as pdvnfesslhttplib,\n"
    "(select pdvnfessllib from pdv) as pdvnfessllib,\n"
    "(select pdvnfesslxmlsignlib from pdv) as pdvnfesslxmlsignlib,\n"
    "(select pdvpixpsp from pdv) as pdvpixpsp,\n"
    "(select pdvpixambiente from pdv) as pdvpixambiente,\n"
    "(select pdvpixtimeout from pdv) as pdvpixtimeout,\n"
    "(select pdvpixchave from pdv) as pdvpixchave,\n"
    "(select pdvpixtipochave from pdv) as pdvpixtipochave,\n"
    "(select pdvpixclientid from pdv) as pdvpixclientid,\n"
    "(select pdvpixclientsecret from pdv) as pdvpixclientsecret,\n"
    "(select empdes from emp) as empdes,\n"
    "(select empcep from emp) as empcep,\n"
    "(select empmun from emp) as empmun,\n"
    "(select pdvusasincronismo from pdv) as pdvusasincronismo,\n"
    "(select pdvusaconcentrador from pdv) as pdvusaconcentrador,\n"
    "(select pdvdtatualizacao from pdv) as pdvdtatualizacao,\n"
    "(select pdv_usa_fech_cego from pdv) as pdv_usa_fech_cego");
}  // namespace

TDM::TDM(Contexto& c) : ctx(c)
{
    ACBrNFe1.OnStatusChange = [this](StatusNFe s) { ACBrNFe1StatusChange(s); };
    ACBrPosPrinter1.QRTipo = 2;
    ACBrPosPrinter1.QRLarguraModulo = 4;
    ACBrPosPrinter1.QRErrorLevel = 0;
    ACBrSAT1.Config.NumeroTentativasValidarSessao = 2;
    ACBrSAT1.Config.emit_cRegTribISSQN = 1;   // municipal micro-enterprise
    ACBrSAT1.Config.emit_indRatISSQN = "S";
    ACBrSAT1.OnGetsignAC = [this] { return GetsignAC(); };
    ACBrSAT1.OnGetcodigoDeAtivacao = [this] { return GetcodigoDeAtivacao(); };
    // The device refuses a session number among its last 100: they come from
    // the database, so a restart goes on after the last one drawn.
    ACBrSAT1.sessoes = NumerosSessao([this] {
        try {
            return EncontraValor(FDConnection1, "select nextval('satsessao_num')::int4", "").toInt();
        } catch (const std::exception& e) {
            qCWarning(lcCore, "número de sessão do SAT pelo banco: %s; sorteado", qUtf8Printable(DescreverErro(e)));
            return int(QRandomGenerator::global()->bounded(100000, 1000000));
        }
    });
}

QByteArray TDM::GetsignAC() const { return ctx.signAC.toUtf8(); }
QByteArray TDM::GetcodigoDeAtivacao() const { return ctx.codigoDeAtivacao.toUtf8(); }
TDM::~TDM() = default;

QString TDM::pastaCertificados() const { return ctx.caminho("certificados"); }

QString BancoTreinamento(const ConfigIni& ini)
{
    const QString real = ini.valor("Local", "database");
    return ini.valor("Treinamento", "database", real + "_treinamento").trimmed();
}

ConfigIni TDM::configuracaoLocal() const
{
    ConfigIni ini = ConfigIni::ler(ctx.caminho(kArquivoConfig));
    if (ctx.Treinamento) {
        // only the training sections: a key they lack must never come from
        // the everyday library's or provider's
        ini.substituir("Treinamento TEF", "TEF");
        ini.substituir("Treinamento PIX", "PIX");
    }
    return ini;
}

namespace {
// What a training section lacks of `chaves`, for the operator.
QString faltaNoTreinamento(const ConfigIni& ini, const QString& secao, const QStringList& chaves, const QString& meio)
{
    QStringList faltam;
    for (const QString& c : chaves)
        if (ini.valor(secao, c, QString()).trimmed().isEmpty()) faltam << c;
    if (faltam.isEmpty()) return {};
    return QString("%1 não disponível no modo treinamento: informe %2 na seção [Treinamento %3] do %4.")
        .arg(meio, faltam.join(", "), secao, kArquivoConfig);
}
}  // namespace

void TDM::ConectarBanco()
{
    const QString caminho = ctx.caminho(kArquivoConfig);
    if (QFile::exists(caminho)) {
        Conectar();
        return;
    }
    if (Mensagem("Não foi possivel encontrar o arquivo de conexão necessário, iniciar configuração?", tmConfirmacao) != mrYes)
        throw EEncerrar{0};
    try {
        if (mostrarFormINI) mostrarFormINI(ModeloConfiguracao(ctx.caminho(kArquivoPadrao)), caminho);
        Conectar();
        GravarConfiguracaoJasper();
    } catch (const EEncerrar&) {
        throw;
    } catch (const std::exception& e) {
        qCWarning(lcCore, "configuração da conexão: %s", qUtf8Printable(DescreverErro(e)));
        Mensagem(QString::fromUtf8(e.what()), tmInformacao);
    }
}

void TDM::Conectar()
{
    const ConfigIni ini = ConfigIni::ler(ctx.caminho(kArquivoConfig));
    ctx.server = ini.valor("Local", "server");
    ctx.port = ini.valor("Local", "port");
    ctx.user_name = ini.valor("Local", "user_name");
    ctx.password = ini.valor("Local", "password");
    ctx.database = ini.valor("Local", "database");
    // training runs on a database of its own, on the same server
    ctx.Treinamento = ini.valor("Treinamento", "ativo", "N").trimmed().toUpper() == "S";
    if (ctx.Treinamento) {
        ctx.database = BancoTreinamento(ini);
        qCInfo(lcCore, "modo treinamento: banco %s", qUtf8Printable(ctx.database));
    }

    FDConnection1.close();
    try {
        FDConnection1.open(ConnParams{ctx.server, ctx.port, ctx.user_name, ctx.password, ctx.database});
        Result r = FDConnection1.exec(
            "SELECT table_name \nFROM information_schema.tables \nWHERE table_schema='public' \nAND table_type='BASE TABLE' ");
        if (r.rows() == 0 && QFile::exists(ctx.caminho("dbpdv"))) {
            Mensagem(kBancoNaoEncontrado, tmAdvertencia);
            throw EEncerrar{1};
        }
    } catch (const DbError& e) {
        qCWarning(lcCore, "conexão com o banco local: %s", qUtf8Printable(DescreverErro(e)));
        Mensagem(kBancoNaoEncontrado, tmAdvertencia);
        throw EEncerrar{1};
    }
}

void TDM::configurarTEF(const ConfigIni& ini)
{
    ComponenteTEF& t = ACBrTEFD1;
    t.AutoEfetuarPagamento = false;
    t.AutoFinalizarCupom = false;
    t.EsperaSTS = 7;
    // beside the program's own log, owner-only; not in a folder every user shares
    t.ArqLOG = ctx.caminho("log/logtef.txt");
    t.SuportaViasDiferenciadas = true;
    t.UtilizaSaldoTotalVoucher = false;
    t.ConfirmarTransacoesPendentesAoIniciar = true;
    t.PerguntarCartaoDigitadoAposCancelarLeitura = false;
    t.Identificacao.SoftwareHouse = "Kestrovian";
    t.Identificacao.RegistroCertificacao = kRegistroCertificacaoTEF;
    t.Identificacao.NomeAplicacao = "VelmoraPDV";
    t.Identificacao.VersaoAplicacao = "22.05.12.2";
    t.MultiplosCartoes = true;
    // the client library and its working folder: beside the program unless
    // the configuration file's [TEF] section names others
    t.Indisponivel = ctx.Treinamento ? faltaNoTreinamento(ini, "TEF", {"biblioteca", "pasta"}, "Cartão (TEF)") : QString();
    if (!t.Indisponivel.isEmpty()) {
        // the sale goes on without cards; the card key says why
        qCWarning(lcCore, "%s", qUtf8Printable(t.Indisponivel));
        if (t.Inicializado()) t.DesInicializar();
        t.Biblioteca.clear();
        t.DiretorioTrabalho.clear();
        ctx.UsaTef = false;
        return;
    }
    t.Biblioteca = ini.valor("TEF", "biblioteca", ctx.caminho("PGWebLib.so"));
    t.DiretorioTrabalho = ini.valor("TEF", "pasta", ctx.caminho("PGWebLib"));
    if (!ctx.UsaTef || t.Inicializado()) return;
    if (!IniciarTEF()) Mensagem(erroTEF, tmInformacao);
}

bool TDM::IniciarTEF()
{
    ComponenteTEF& t = ACBrTEFD1;
    try {
        t.Inicializar(gpPayGoWeb);
        erroTEF.clear();
        t.CancelarTransacoesPendentes();
    } catch (const std::exception& e) {
        erroTEF = QString::fromUtf8(e.what());
        qCWarning(lcCore, "TEF: %s", qUtf8Printable(DescreverErro(e)));
        return false;
    }
    if (t.ConfirmarTransacoesPendentesAoIniciar) {
        confirmarCartoesLancados();
        desfazerCartoesNaoLancados();
    }
    return true;
}

namespace {
QString arquivoCartao(const Contexto& ctx, const QString& nsu) { return ctx.pastaDoBanco("cartoes/" + nsu.trimmed() + ".json"); }
}  // namespace

void TDM::guardarCartaoAprovado(const RespostaTEF& r)
{
    QDir().mkpath(ctx.pastaDoBanco("cartoes"));
    QSaveFile f(arquivoCartao(ctx, r.NSU));
    const QByteArray dados = ReferenciasTEF(r).toUtf8();
    if (!f.open(QIODevice::WriteOnly) || f.write(dados) != dados.size() || !f.commit())
        qCWarning(lcCore, "TEF %s: cartão aprovado não guardado em %s: %s", qUtf8Printable(r.NSU),
                  qUtf8Printable(f.fileName()), qUtf8Printable(f.errorString()));
}

void TDM::esquecerCartao(const QString& nsu) { QFile::remove(arquivoCartao(ctx, nsu)); }

void TDM::desfazerCartoesNaoLancados()
{
    for (const QFileInfo& fi : QDir(ctx.pastaDoBanco("cartoes")).entryInfoList({"*.json"}, QDir::Files)) {
        QFile f(fi.filePath());
        if (!f.open(QIODevice::ReadOnly)) continue;
        RespostaTEF r = RespostaDasReferencias(QString::fromUtf8(f.readAll()));
        f.close();
        try {
            const bool lancado =
                Encontrou(FDConnection1, "select 1 from pag where trim(pagtefnsu)=:0 and pagcanchorario is null",
                          r.NSU.trimmed());
            if (!lancado) ACBrTEFD1.DesfazerNaoLancada(r);
            QFile::remove(fi.filePath());
        } catch (const std::exception& e) {
            // kept for the next start; the library also reports it at the next card
            qCWarning(lcCore, "TEF %s: %s", qUtf8Printable(r.NSU), qUtf8Printable(DescreverErro(e)));
        }
    }
}

void TDM::confirmarCartoesLancados()
{
    // A card booked on a valid payment whose confirmation never reached the
    // library (the terminal stopped in between) is confirmed now, instead of
    // waiting, pending, for the next card of another sale.
    if (!FDConnection1.isOpen()) return;
    try {
        const Result r = sql_OpenQuery(FDConnection1,
                                       "select pagcod, pagtefrefs from pag where pagfintipo='TEF' and "
                                       "pagcanchorario is null and pagtefrefs is not null and "
                                       "pagtefconfirmado is null order by pagcod");
        for (int i = 0; i < r.rows(); ++i) {
            RespostaTEF lancada = RespostaDasReferencias(r.value(i, "pagtefrefs").toString());
            try {
                ACBrTEFD1.ConfirmarLancada(lancada);
            } catch (const ErroTEF& e) {
                // the library reports it pending at the next card, and it is confirmed then
                qCWarning(lcCore, "TEF: %s", qUtf8Printable(DescreverErro(e)));
                continue;
            }
            ExecutaQuery(FDConnection1, "update pag set pagtefconfirmado=now() where pagcod=:0", r.value(i, "pagcod"));
        }
    } catch (const DbError& e) {
        qCWarning(lcCore, "TEF: cartões lançados não conferidos: %s", qUtf8Printable(DescreverErro(e)));
    }
}

void TDM::AtualizaIndiceTEF(const QString& Indice)
{
    FIndicePagto = Indice;
    auto& p = ACBrTEFD1.ParametrosAdicionais;
    p.clear();
    if (Indice == "04") {   // debit
        p[PWINFO_CARDTYPE] = "02";
        p[PWINFO_FINTYPE] = "01";
        p[PWINFO_AUTHSYST] = ctx.FTefRede;
    } else if (Indice == "03") {   // credit
        p[PWINFO_CARDTYPE] = "01";
        p[PWINFO_PAYMNTTYPE] = "1";
        p[PWINFO_AUTHSYST] = ctx.FTefRede;
    } else if (Indice == "05") {   // digital wallet
        p[PWINFO_PAYMNTTYPE] = "8";
    }
}

void TDM::ValidaBanco() { ::ValidaBanco(FDConnection1, editMens); }

void TDM::AbrirDatasets()
{
    FDQueryAbertura = std::make_unique<Dataset>(FDConnection1, "abertura", QStringList{"abertcod"},
                                                "select *\nfrom abertura\norder by abertinihorario desc\nlimit 1");
    FDQueryAbertura->onNewRecord = [this](Dataset& d) {
        d.setField("abertcod", EncontraValor(FDConnection1, "select nextval('abertura_abertcod_seq')", "")[0]);
    };
    FDQueryEstado = std::make_unique<Dataset>(FDConnection1, "estado", QStringList{}, "select *\nfrom estado");
    FDQueryMv = std::make_unique<Dataset>(FDConnection1, "mv", QStringList{"mvcod"}, "select *\nfrom mv\nlimit 1");
    FDQueryMv->onNewRecord = [this](Dataset& d) {
        d.setField("mvcod", EncontraValor(FDConnection1, "select nextval('mv_mvcod_seq')", "")[0]);
    };
    FDQueryAbertura->open();
    FDQueryEstado->open();
    FDQueryMv->open();

    FDQueryCup = std::make_unique<Dataset>(FDConnection1, "cupom", QStringList{"cupcod"},
                                           "select *\nfrom cupom\norder by cupnum desc\nlimit 1");
    FDQueryCup->onNewRecord = [this](Dataset& d) {
        d.setField("cupcod", EncontraValor(FDConnection1, "select nextval('cupom_cupcod_seq')", "")[0]);
        d.setField("cuppdvnum", ctx.NumeroPDVLogado);
        d.setField("cupabertcod", EncontraValor(FDConnection1, "select abertcod from abertura "
                                                                "order by abertinihorario desc limit 1", "")[0]);
    };
    FDQueryPDV = std::make_unique<Dataset>(FDConnection1, "pdv", QStringList{"pdvcod"}, QString());
    FDQueryItem = std::make_unique<Dataset>(FDConnection1, "item", QStringList{"itemcod"},
                                            "select *\nfrom item\nwhere itemcupcod=:0\norder by itemseq, itemcod");
    FDQueryItem->onNewRecord = [this](Dataset& d) {
        const Dataset& cup = *FDQueryCup;
        // The key comes from the column's default, the same sequence
        // "item_itemcod_seq", with the insert. The line number is the
        // largest of the receipt's lines plus one, cancelled lines
        // included; the dataset holds every line of the receipt.
        int seq = 0;
        for (const auto& v : d.coluna("itemseq")) seq = std::max(seq, v.toInt());
        d.setField("itemlojacod", cup.field("cuplojacod"));
        d.setField("itempdvcod", cup.field("cuppdvcod"));
        d.setField("itemopnfcod", cup.field("cupopnfcod"));
        d.setField("itemcupcod", cup.field("cupcod"));
        d.setField("itemcadhorario", QDateTime::currentDateTime());
        d.setField("itemseq", seq + 1);
    };
    // the receipt and terminal datasets open when the sale screen needs
    // them (free state, receipt opening), not at start-up
}

void TDM::AbrirCupom(int cupcod)
{
    FDQueryCup->setSql("select * from cupom where cupcod=" + QString::number(cupcod));
    FDQueryCup->open();
    AbrirItens();
}

void TDM::AbrirItens() { FDQueryItem->open(FDQueryCup->field("cupcod").toInt()); }

void TDM::FecharCupom()
{
    if (FDQueryCup) FDQueryCup->close();
    if (FDQueryItem) FDQueryItem->close();
}

void TDM::AbrirPDV()
{
    // every column by name; the signature and the complementary text are
    // read with the types the screens expect
    static const QString sql = [] {
        QStringList cols;
        QRegularExpression re("ALTER TABLE public\\.pdv ADD COLUMN IF NOT EXISTS (\\w+)");
        for (const QString& t : TextosValidaBanco())
            for (auto m = re.globalMatch(t); m.hasNext();) {
                const QString c = m.next().captured(1);
                if (c == "pdvsatshassinatura") cols << "pdvsatshassinatura::varchar as pdvsatshassinatura";
                else if (c == "pdv_inf_compl") cols << "pdv_inf_compl::character(254) as pdv_inf_compl";
                else cols << c;
            }
        return "select " + cols.join(", ") + " from public.pdv";
    }();
    FDQueryPDV->setSql(sql);
    FDQueryPDV->open();
}

void TDM::FecharDatasets()
{
    for (auto* d : {FDQueryMv.get(), FDQueryEstado.get(), FDQueryAbertura.get(), FDQueryCup.get(), FDQueryItem.get()})
        if (d) d->close();
}

QStringList TDM::ValoresSSL(const QString& coluna)
{
    static const QHash<QString, QStringList> valores{
        {"pdvnfesslcryptlib", {"cryNone", "cryOpenSSL", "cryCapicom", "cryWinCrypt"}},
        {"pdvnfesslhttplib", {"httpNone", "httpWinINet", "httpWinHttp", "httpOpenSSL", "httpIndy"}},
        {"pdvnfessllib", {"libNone", "libOpenSSL", "libCapicom", "libCapicomDelphiSoap", "libWinCrypt", "libCustom"}},
        {"pdvnfesslxmlsignlib", {"xsNone", "xsXmlSec", "xsMsXml", "xsMsXmlCapicom", "xsLibXml2"}},
        {"pdvnfessltype",
         {"LT_all", "LT_SSLv2", "LT_SSLv3", "LT_TLSv1", "LT_TLSv1_1", "LT_TLSv1_2", "LT_TLSv1_3", "LT_SSHv2"}},
    };
    return valores.value(coluna);
}

const QStringList& TDM::ModelosImpressora()
{
    static const QStringList modelos{
        "0 =ppTexto",      "1 =ppEscPosEpson", "2 =ppEscBematech", "3 =ppEscDaruma", "4 =ppEscVox",
        "5 =ppEscDiebold", "6 =ppEscEpsonP2",  "7 =ppCustomPos",   "8 =ppEscPosStar", "9 =ppEscZJiang",
        "10=ppEscGPrinter", "11=ppEscDatecs",  "12=ppEscSunmi",    "13=ppExterno"};
    return modelos;
}

void TDM::ACBrNFe1StatusChange(StatusNFe status)
{
    QString texto;
    switch (status) {
    case StatusNFe::Ocioso:
        if (statusCriado_) FormStatus.esconder();
        break;
    case StatusNFe::StatusServico: texto = "Verificando Status do servico..."; break;
    case StatusNFe::Enviando: texto = "Enviando dados da NFe..."; break;
    case StatusNFe::Recebendo: texto = "Recebendo dados da NFe..."; break;
    case StatusNFe::Consultando: texto = "Consultando NFe..."; break;
    case StatusNFe::Cancelando: texto = "Enviando cancelamento de NFe..."; break;
    case StatusNFe::Inutilizando: texto = "Enviando pedido de Inutilização..."; break;
    case StatusNFe::ConsultandoRecibo: texto = "Consultando Recibo de Lote..."; break;
    case StatusNFe::ConsultandoCadastro: texto = "Consultando Cadastro..."; break;
    case StatusNFe::Email: texto = "Enviando Email..."; break;
    case StatusNFe::CartaCorrecao: texto = "Enviando Carta de Correção..."; break;
    case StatusNFe::Evento: texto = "Enviando Evento..."; break;
    }
    if (!texto.isEmpty()) {
        statusCriado_ = true;
        FormStatus.mostrar(texto);
    }
    // the window repaints while the web-service call blocks
    operatorPort().processEvents();
}

void TDM::CarregarACBR()
{
    Result r = sql_OpenQuery(FDConnection1, kSqlConfiguracao, "");
    auto campo = [&](const char* nome) { return r.rows() ? r.value(0, nome) : Value(); };
    ACBrNFe1.certificado = Certificado();
    ctx.cont = EncontraValor(FDConnection1, "select pdvenvcont from pdv", "").toString();

    ctx.UsaSat = campo("pdvusasat").toString() == "S";
    ctx.UsaTef = campo("pdvusatef").toString() == "S";
    ctx.UsaSincronismo = campo("pdvusasincronismo").toString() == "S";
    ctx.UsaConcentrador = campo("pdvusaconcentrador").toString() == "S";
    ctx.UsaFechCego = campo("pdv_usa_fech_cego").toString() == "S";
    if (ctx.Treinamento) {
        // training sales never reach the store's databases
        ctx.UsaSincronismo = false;
        ctx.UsaConcentrador = false;
    }
    ctx.signAC = campo("pdvsatshassinatura").toString().trimmed();
    ctx.codigoDeAtivacao = campo("pdvsatcodativacao").toString().trimmed();
    EsconderNoRegistro(ctx.codigoDeAtivacao);
    EsconderNoRegistro(ctx.signAC);

    QString validacao;
    if (campo("pdvimpressoranfce").isNull()) validacao = "-Informe o caminho da impressora NFCe!\r\n";
    const QString ambiente = campo("pdvsefazambiente").toString();
    if (ambiente != "H" && ambiente != "P") validacao = "-Informe se ambiente homologação ou produção!\r\n";
    ctx.DataAtualizacao = campo("pdvdtatualizacao").toDateTime();
    if (!validacao.isEmpty()) Mensagem(validacao, tmInformacao);

    // Security settings: only a text of the vocabulary replaces the current one.
    ConfigNFCe& cfg = ACBrNFe1.Configuracoes;
    auto vocabulario = [&](const char* coluna, QString& destino) {
        const QString v = campo(coluna).toString();
        if (ValoresSSL(coluna).contains(v)) destino = v;
    };
    vocabulario("pdvnfesslcryptlib", cfg.sslCryptLib);
    vocabulario("pdvnfesslhttplib", cfg.sslHttpLib);
    vocabulario("pdvnfessllib", cfg.sslLib);
    vocabulario("pdvnfesslxmlsignlib", cfg.sslXmlSignLib);
    vocabulario("pdvnfessltype", cfg.sslType);

    // NFC-e: model 65, layout 4.00, QR code 2.00 are the component's own
    ACBrNFeDANFCeFortes1.Impressora = campo("pdvimpressoranfce").toString();
    ACBrNFeDANFCeFortes1.MostraPreview = campo("pdvpreviewdanfe").toString() == "S";
    cfg.idCSC = campo("pdvidcsc").toString();
    cfg.csc = campo("pdvcsc").toString();
    EsconderNoRegistro(cfg.csc);
    cfg.numeroSerieCertificado = campo("pdvcertnumserie").toString();
    cfg.uf = campo("empuf").toString();
    cfg.ambiente = ambiente == "H" || ctx.Treinamento ? 2 : 1;
    cfg.pastaCertificados = pastaCertificados();
    // the web-service table beside the program (with its ".local.json"
    // corrections); the official schemas too, or the component's own copy
    cfg.arquivoServicos = ctx.Treinamento ? ctx.caminho(kArquivoServicosTreinamento) : ArquivoServicosNFCe(ctx);
    const QString schemas = ctx.caminho("nfce/schemas");
    cfg.pastaSchemas = QDir(schemas).exists() ? schemas : QString();

    // The store's certificate: the expiry warning, the signature and the TLS client.
    pdvcertnumserie = cfg.numeroSerieCertificado;
    erroCertificado_.clear();
    try {
        ACBrNFe1.certificado = CertificateStore(pastaCertificados()).porNumeroSerie(pdvcertnumserie);
    } catch (const CertificadoErro& e) {
        // shown at start-up and in the status bar
        qCWarning(lcCore, "certificado: %s", qUtf8Printable(DescreverErro(e)));
        ACBrNFe1.certificado = Certificado();
        erroCertificado_ = QString::fromUtf8(e.what());
    }

    // the terminal's configuration file names the card library and the PIX provider
    const ConfigIni local = configuracaoLocal();
    configurarTEF(local);

    // receipt printer: raw on the configured queue, or the fallback file
    ACBrPosPrinter1.Desativar();
    ACBrPosPrinter1.Porta = "RAW:" + campo("pdvimpressoranfce").toString();
    ACBrPosPrinter1.CortaPapel = true;
    ACBrPosPrinter1.TraduzirTags = true;
    bool ok = false;
    const QString modelo = campo("pdvimpressoramodelo").toString();
    ACBrPosPrinter1.Modelo = modelo.toInt(&ok);
    if (!ok)
        throw std::runtime_error(
            ("Modelo da impressora inválido (pdv.pdvimpressoramodelo): '" + modelo + "' não é um número").toStdString());
    ACBrPosPrinter1.LinhasEntreCupons = 5;
    ACBrPosPrinter1.Marca = ctx.Treinamento ? kMarcaTreinamento : QString();
    if (ACBrPosPrinter1.Porta.isEmpty()) throw std::runtime_error("Porta da impressora TEF não definida");
    try {
        ACBrPosPrinter1.Ativar();
    } catch (const PrinterErro& e) {
        qCWarning(lcCore, "impressora: %s; a saída vai para %s", qUtf8Printable(DescreverErro(e)),
                  qUtf8Printable(PosPrinter::ArquivoContingencia()));
        ACBrPosPrinter1.Porta = PosPrinter::ArquivoContingencia();
        satLida.Inicializado = false;
        ACBrSAT1.Desinicializar();
        ACBrPosPrinter1.Ativar();
    }

    ctx.FTefRede = campo("pdvtefrede").toString();

    if (ctx.UsaSat) {
        const bool homologacao = ambiente == "H";
        satLida.aplicada = true;
        satLida.Modelo = campo("pdvsatmodelo").toInt();
        satLida.ArqLOG = campo("pdvsatarqlog").toString();
        satLida.NomeDLL = campo("pdvsatdll").toString();
        satLida.ide_numeroCaixa = campo("pdvnum").toString().trimmed().toInt();
        satLida.ide_tpAmb = homologacao || ctx.Treinamento ? 2 : 1;
        satLida.ide_CNPJ = campo("pdvsatshcnpj").toString();
        // the SAT standard's test emitter in homologation
        satLida.emit_CNPJ = homologacao ? "11111111111111" : campo("empcnpj").toString();
        satLida.emit_IE = homologacao ? "111.111.111.111" : campo("empie").toString();
        satLida.emit_cRegTrib = campo("empregtrib").toString() == "SN" ? 1 : 3;
        satLida.PaginaDeCodigo = 0;
        satLida.EhUTF8 = true;
        satLida.infCFe_versaoDadosEnt = campo("pdvsatversao").toString();

        ConfigSAT& c = ACBrSAT1.Config;
        c.Modelo = satLida.Modelo;
        c.ArqLOG = satLida.ArqLOG.trimmed();
        // another library named: the next use loads it
        if (c.NomeDLL != satLida.NomeDLL.trimmed()) ACBrSAT1.Desinicializar();
        c.NomeDLL = satLida.NomeDLL.trimmed();
        c.ide_numeroCaixa = satLida.ide_numeroCaixa;
        c.ide_tpAmb = satLida.ide_tpAmb;
        c.ide_CNPJ = satLida.ide_CNPJ.trimmed();
        c.emit_CNPJ = satLida.emit_CNPJ.trimmed();
        c.emit_IE = satLida.emit_IE.trimmed();
        c.emit_cRegTrib = satLida.emit_cRegTrib;
        c.PaginaDeCodigo = satLida.PaginaDeCodigo;
        c.EhUTF8 = satLida.EhUTF8;
        c.infCFe_versaoDadosEnt = satLida.infCFe_versaoDadosEnt;
    }

    configurarPIX(local, campo("empdes").toString(), campo("empcep").toString(), campo("empmun").toString(),
                  campo("empuf").toString(), campo("pdvpixambiente").toString(), campo("pdvpixtimeout").toInt());
}

void TDM::configurarPIX(const ConfigIni& local, const QString& empdes, const QString& empcep, const QString& empmun, const QString& empuf,
                        const QString& ambiente, int timeout)
{
    ComponentePIX& p = ACBrPixCD1;
    p.LimparPSP();
    p.Recebedor.Nome = empdes;
    p.Recebedor.CEP = empcep;
    p.Recebedor.Cidade = empmun;
    p.Recebedor.UF = empuf;
    p.Ambiente = ambiente == "H" ? 2 : 1;
    // the terminal keeps seconds; a value that can only be milliseconds stays so
    p.TimeOut = timeout <= 0 ? 30000 : timeout < 1000 ? timeout * 1000 : timeout;
    p.ArqLOG = ctx.caminho("logpix.txt");
    p.NivelLog = 4;
    // The PSP and the store's registration there (its CNPJ, client id and
    // secret): the terminal's configuration file, else the one installed
    // beside the program; the addresses of the PSP's test or production
    // service by the environment.
    // In training only its own section counts: the installed defaults name
    // the store's real provider.
    const ConfigIni padrao = ctx.Treinamento ? ConfigIni() : ConfigIni::ler(ctx.caminho(kArquivoPadrao));
    const QString sufixo = p.Ambiente == 2 ? "_homologacao" : "";
    p.Indisponivel = ctx.Treinamento ? faltaNoTreinamento(local, "PIX",
                                                         {"url_token" + sufixo, "url_api" + sufixo, "client_id",
                                                          "client_secret", "chave"},
                                                         "PIX")
                                     : QString();
    if (!p.Indisponivel.isEmpty()) qCWarning(lcCore, "%s", qUtf8Printable(p.Indisponivel));
    auto valor = [&](const QString& chave) {
        if (!p.Indisponivel.isEmpty()) return QString();
        const QString v = local.valor("PIX", chave, QString());
        return v.isEmpty() ? padrao.valor("PIX", chave, QString()) : v;
    };
    p.PSP.UrlToken = valor("url_token" + sufixo);
    p.PSP.UrlApi = valor("url_api" + sufixo);
    p.PSP.ClientID = valor("client_id");
    p.PSP.ClientSecret = valor("client_secret");
    EsconderNoRegistro(p.PSP.ClientSecret);
    p.PSP.CNPJ = valor("cnpj");
    p.PSP.ChavePIX = valor("chave");
    p.PSP.CertificadoPFX = valor("certificado");
    p.PSP.CAFile = valor("ca");
}

void TDM::GravarConfiguracaoJasper()
{
    const QString caminho = ctx.caminho("conf.ini");
    QFile::remove(caminho);
    const ConfigIni padrao = ConfigIni::ler(ctx.caminho(kArquivoPadrao));
    QString texto = "[Jasper]\n"
                    "driverName=org.postgresql.Driver\n"
                    "url=jdbc:postgresql://" + ctx.server + ":" + ctx.port + "/" + ctx.database + "\n"
                    "userName=consulta\n"
                    "passWord=" + padrao.valor("Jasper", "password", QString()) + "\n";
    GravarConfiguracao(caminho, texto);
}
