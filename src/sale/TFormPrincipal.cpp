#include "sale/TFormPrincipal.h"

#include "sale/Registro.h"

#include <QDate>
#include <QFile>
#include <QLocale>

#include "core/ConfigIni.h"
#include "db/Query.h"
#include "sale/Acesso.h"
#include "payment/TFormPagamento.h"
#include "sale/Descontos.h"
#include "sale/IndiceBusca.h"
#include "sync/ConexaoRemota.h"
#include "sync/Exportacao.h"
#include "util/FormStatus.h"
#include "util/OperatorPort.h"

TFormPrincipal::TFormPrincipal(Contexto& c, TDM& dm)
    : ctx(c), DM(dm), cartao_(*this, c, dm), caixa_(*this, c, dm, cartao_), emissao_(*this, c, dm), emissaoSAT_(*this, c, dm), atualizacao_(*this, c, dm)
{
    DM.editMens = [this](const QString& t) { setEditMens(t); };
    // the automatic upload after a sale and in the free state; a refused
    // receipt is shown once over the sale screen
    Exportar = [this] {
        // a back office that did not answer is tried again only after a
        // pause: each try can cost the whole connection time-out at the checkout
        const QDateTime agora = QDateTime::currentDateTimeUtc();
        if (retaguardaPausadaAte_.isValid() && agora < retaguardaPausadaAte_) {
            qCDebug(lcSale, "retaguarda em pausa até %s", qUtf8Printable(retaguardaPausadaAte_.toString(Qt::ISODate)));
            return;
        }
        try {
            const ResultadoExportacao r =
                ::Exportar(DM, kRotinaOperador, {}, {.mensagem = [](const QString& t) { Mensagem(t, tmInformacao); }});
            // lost in the middle of a receipt (it stopped answering): shown
            // by the run, and the pause as for a refused connection
            if (r.conexaoPerdida) {
                retaguardaPausadaAte_ = agora.addSecs(PausaRetaguardaSeg);
                return;
            }
            ::ExportarFechamentosPendentes(DM);
            retaguardaPausadaAte_ = QDateTime();
        } catch (const DbError& e) {
            if (e.tipo() == TipoErroDb::ConexaoPerdida) retaguardaPausadaAte_ = agora.addSecs(PausaRetaguardaSeg);
            throw;
        }
    };
    caixa_.ExportarFechamento = [this](int abertura) {
        // a terminal set up without the store's back office has nowhere to send them
        if (ConfigIni::ler(ctx.caminho(kArquivoConfig)).valor(kSecaoRetag, "database_remoto") == kErroLerValor) {
            qCWarning(lcSale, "fechamento %d: sem retaguarda configurada ([%s]), diferenças não enviadas", abertura,
                      qUtf8Printable(kSecaoRetag));
            return;
        }
        ::ExportarFechamento(DM, abertura);
    };
    BuscaAtualizacao = [this] {
        // a concentrator that did not answer waits for the pause, as the back office does
        const QDateTime agora = QDateTime::currentDateTimeUtc();
        if (concentradorPausadoAte_.isValid() && agora < concentradorPausadoAte_) {
            qCDebug(lcSale, "concentrador em pausa até %s", qUtf8Printable(concentradorPausadoAte_.toString(Qt::ISODate)));
            return;
        }
        try {
            // many products changed: the search summary is redone now rather
            // than at the next start
            if (atualizacao_.BuscaAtualizacao() >= kProdutosParaResumo) prepararPesquisa();
            concentradorPausadoAte_ = QDateTime();
        } catch (const DbError& e) {
            if (e.conexaoPerdida()) concentradorPausadoAte_ = agora.addSecs(PausaConcentradorSeg);
            throw;
        }
    };
}

PassosPagamento TFormPrincipal::passosPagamento()
{
    PassosPagamento p;
    p.cartao = passoCartao_;
    p.pix = [](TFormPagamento& f) { return f.PassoPixCobranca(); };
    p.descontoTotal = [this](TFormPagamento&) { return DialogoDescontoTotal(*this); };
    return p;
}

void TFormPrincipal::setEditMens(const QString& t) { tela_.EditMens = t; notificar(); }
void TFormPrincipal::mostrarCaixaFechado()
{
    tela_.MemoPainel = "CAIXA FECHADO";
    tela_.EditQtde.clear();
    tela_.EditVlUnit.clear();
    tela_.EditSubTotal.clear();
    tela_.EditMens = "CTRL+F1 P/ ABRIR CAIXA";
    minhamensagem = "NECESSARIO_ABRIR_CAIXA";
    notificar();
}
void TFormPrincipal::setPainel(const QString& t) { tela_.MemoPainel = t; notificar(); }
void TFormPrincipal::addPainel(const QString& t)
{
    tela_.MemoPainel = tela_.MemoPainel.isEmpty() ? t : tela_.MemoPainel + "\n" + t;
    notificar();
}
void TFormPrincipal::addBobina(const QString& t, bool negrito, int tamanho)
{
    tela_.MemoBobina.push_back({t, negrito, tamanho});
    notificar();
}
void TFormPrincipal::limparBobina() { tela_.limparBobina(); notificar(); }
void TFormPrincipal::ocupar(const QString& aguardando)
{
    if (ocupado_++ == 0) statusAntes_ = tela_.statusBar;
    tela_.statusBar = "Aguardando: " + aguardando;
    notificar();
}

void TFormPrincipal::desocupar()
{
    if (--ocupado_ == 0) {
        tela_.statusBar = statusAntes_;
        atualizarAvisoRelogio();
        notificar();
    }
}

void TFormPrincipal::atualizarAvisoRelogio()
{
    const QString aviso = DM.ACBrNFe1.relogio.aviso();
    if (aviso == tela_.statusRelogio) return;
    tela_.statusRelogio = aviso;
    notificar();
}

void TFormPrincipal::exibirErro(const QString& texto) { Mensagem(texto, tmAdvertencia); }

void TFormPrincipal::comando(const std::function<void()>& acao)
{
    try {
        acao();
    } catch (const EAbort&) {
        qCDebug(lcSale, "comando abandonado");
    } catch (const DbError& e) {
        qCWarning(lcSale, "%s", qUtf8Printable(DescreverErro(e)));
        exibirErro(e.texto());
    } catch (const std::exception& e) {
        qCWarning(lcSale, "%s", qUtf8Printable(DescreverErro(e)));
        exibirErro(QString::fromUtf8(e.what()));
    }
}

void TFormPrincipal::tratarErro(const std::exception& e)
{
    const auto* db = dynamic_cast<const DbError*>(&e);
    if (db && db->conexaoPerdida()) {
        setEditMens("SEM CONEXÃO COM O BANCO DE DADOS");
        Mensagem("A conexão com o banco de dados foi perdida:\r\r" + db->texto() +
                     "\r\rO que já foi registrado está gravado. Feche e abra o VelmoraPDV novamente para "
                     "continuar a venda.",
                 tmAdvertencia);
        return;
    }
    exibirErro(QString::fromUtf8(e.what()));
}

void TFormPrincipal::FormCreate()
{
    tela_.LabelOperad.clear();
    tela_.LabelPDV.clear();
    tela_.LabelCupom.clear();
    tela_.LabelModelo.clear();
    tela_.LabelEstado.clear();
    tela_.imagem = ctx.caminho("pdv.png");
    tela_.urlSuporte = ConfigIni::ler(ctx.caminho(kArquivoPadrao)).valor("Suporte", "url", QString());
    notificar();
}

void TFormPrincipal::FormShow()
{
    DM.ConectarBanco();
    try {
        DM.ValidaBanco();
        DM.AbrirDatasets();
        prepararPesquisa();
        cartao_.EmTeste = false;
        DM.CarregarACBR();
        const Certificado& cert = DM.certificado();
        if (cert.valido()) {
            ctx.DiasRestantes = DiasParaVencer(cert.validoAte(), QDate::currentDate());
            if (ctx.DiasRestantes <= 30)
                Mensagem("Certificado digital vence em " + QString::number(ctx.DiasRestantes) + " dias", tmInformacao);
            tela_.statusBar = "Certificado (válido até " + cert.validoAte().toString("dd/MM/yyyy") + ") (" +
                             QString::number(ctx.DiasRestantes) + " dias)";
            // the authority refuses a document signed for another company (213)
            const QString aviso = AvisoCnpjCertificado(
                cert, EncontraValor(DM.FDConnection1, "select empcnpj from emp").toString());
            if (!aviso.isEmpty()) {
                Mensagem(aviso, tmInformacao);
                tela_.statusBar += " - " + aviso;
            }
        } else {
            ctx.DiasRestantes = 0;
            tela_.statusBar = "Certificado não carregado";
            Mensagem(DM.erroCertificado(), tmInformacao);
        }
        notificar();
    } catch (const DbError& e) {
        // the rest of the start-up is skipped; activation still runs
        qCWarning(lcSale, "início: %s", qUtf8Printable(DescreverErro(e)));
        exibirErro(e.texto());
    } catch (const std::exception& e) {
        qCWarning(lcSale, "início: %s", qUtf8Printable(DescreverErro(e)));
        exibirErro(QString::fromUtf8(e.what()));
    }
    iniciado_ = true;
}

void TFormPrincipal::prepararPesquisa()
{
    // A large product list that came in or changed a lot since the last
    // start has its search summary redone once, here, instead of slowing
    // every search.
    Connection& c = DM.FDConnection1;
    try {
        if (!IndiceBusca::precisaReconstruir(c)) return;
        TFormStatus st;
        st.Titulo = "Preparando a pesquisa de produtos";
        st.mostrar("Aguarde...");
        try {
            IndiceBusca::reconstruir(c);
        } catch (...) {
            st.esconder();
            throw;
        }
        st.esconder();
    } catch (const DbError& e) {
        if (e.conexaoPerdida()) throw;
        // the search still works without it, only slower
        qCWarning(lcSale, "resumo da pesquisa: %s", qUtf8Printable(DescreverErro(e)));
        Mensagem("Não foi possível preparar a pesquisa de produtos:\r" + e.texto(), tmAdvertencia);
    }
}

void TFormPrincipal::MeuAtivar()
{
    // focus coming back while a document is being sent is not an activation
    if (estaOcupado()) return;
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
    tela_.LabelPDV = "PDV: " + ctx.NumeroPDVLogado;
    tela_.LabelTreinamento = ctx.Treinamento ? QStringLiteral("TREINAMENTO") : QString();
    tela_.dicaDescontoHabilitada = ctx.UsaDesc == "S";
    notificar();

    DM.CarregarACBR();
    tela_.CBOpHabilitado = !ctx.UsaTef;

    DM.FDQueryEmp = std::make_unique<Dataset>(c, "emp", QStringList{"empcod"}, "select \n* from emp limit 1");
    DM.FDQueryEmp->open();

    if (r.value(0, "pdvusabalanca").toString() == "S") {
        DM.FDQueryBal = std::make_unique<Dataset>(c, "bal", QStringList{"balcod"}, "select\n* from bal limit 1");
        DM.FDQueryBal->open();
        setEditMens("Procurando Balança...");
        setEditMens("Ativando Balança...");
        Balanca& bal = DM.ACBrBAL1;
        bal.Porta = DM.FDQueryBal->field("balporta").toString();
        bal.Modelo = DM.FDQueryBal->field("balbalanca").toString().trimmed().toInt();
        bal.Baud = DM.FDQueryBal->field("balvelocidade").toInt();
        try {
            bal.Desativar();
            bal.Ativar();
        } catch (const std::exception& e) {
            // the line below tells the operator
            qCWarning(lcSale, "balança: %s", qUtf8Printable(DescreverErro(e)));
            DM.FecharCupom();
        }
        const bool ativa = bal.Ativo();
        setEditMens(ativa ? "Balança Ativada" : "Não foi possivel encontrar a balança");
    }

    if (ctx.UsaSat) MeuStatusSAT();

    setEditMens("Verificando sincronismo...");
    MeuColocarCaixaLivre();
}

void TFormPrincipal::MeuStatusSAT()
{
    // the device stays open once opened; a library that failed is tried again here
    ComponenteSAT& sat = DM.ACBrSAT1;
    sat.Resposta = RespostaSAT{};
    QString erro;
    try {
        if (!sat.Inicializado()) sat.Inicializar();
        sat.ConsultarStatusOperacional();
    } catch (const std::exception& e) {
        qCWarning(lcSale, "status do SAT: %s", qUtf8Printable(DescreverErro(e)));
        erro = QString::fromUtf8(e.what());
    }
    if (sat.Resposta.codigoDeRetorno != 10000 || !erro.isEmpty()) {
        const QString texto = sat.Resposta.mensagemRetorno.trimmed();
        addBobina(texto.isEmpty() ? erro : texto);
        addPainel("SAT OFFline");
        return;
    }
    const StatusSAT& st = sat.Status;
    const QLocale local;
    auto dataHora = [&](const QDateTime& d) { return d.isValid() ? local.toString(d, QLocale::ShortFormat) : QString(); };
    auto data = [&](const QDate& d) { return d.isValid() ? local.toString(d, QLocale::ShortFormat) : QString(); };
    addBobina("NSERIE.........: " + st.NSERIE);
    addBobina("LAN_MAC........: " + st.LAN_MAC);
    addBobina("STATUS_LAN.....: " + st.STATUS_LAN);
    addBobina("NIVEL_BATERIA..: " + st.NIVEL_BATERIA);
    addBobina("MT_TOTAL.......: " + st.MT_TOTAL);
    addBobina("MT_USADA.......: " + st.MT_USADA);
    addBobina("DH_ATUAL.......: " + dataHora(st.DH_ATUAL));
    addBobina("VER_SB.........: " + st.VER_SB);
    addBobina("VER_LAYOUT.....: " + st.VER_LAYOUT);
    addBobina("ULTIMO_CFe.....: " + st.ULTIMO_CFe);
    addBobina("LISTA_INICIAL..: " + st.LISTA_INICIAL);
    addBobina("LISTA_FINAL....: " + st.LISTA_FINAL);
    addBobina("DH_CFe.........: " + dataHora(st.DH_CFe));
    addBobina("DH_ULTIMA......: " + dataHora(st.DH_ULTIMA));
    addBobina("CERT_EMISSAO...: " + data(st.CERT_EMISSAO));
    addBobina("CERT_VENCIMENTO: " + data(st.CERT_VENCIMENTO));
    addBobina("ESTADO_OPERACAO: " + st.estadoOperacaoTexto());
}

bool TFormPrincipal::FormClose()
{
    if (Mensagem("Tem certeza que deseja fechar aplicação?", tmConfirmacao) != mrYes) return false;
    DM.FecharDatasets();
    return true;
}

QString TFormPrincipal::estadoGravado() const
{
    if (!DM.FDQueryEstado || !DM.FDQueryEstado->active()) return QString();
    return DM.FDQueryEstado->field("estdes").toString();
}

std::optional<EstadoVenda> TFormPrincipal::MeuEstado() const { return lerEstadoVenda(estadoGravado()); }

void TFormPrincipal::AtualizarMeuEstado(EstadoVenda Estado, Dataset* junto)
{
    Dataset& d = *DM.FDQueryEstado;
    const QString antes = d.isEmpty() ? QString() : d.field("estdes").toString();
    if (d.isEmpty()) d.append(); else d.edit();
    d.setField("estdes", textoEstado(Estado));
    d.setField("estdt", QDateTime::currentDateTime());
    if (junto) PostJunto({junto, &d});
    else d.post();
    const QString novo = textoEstado(Estado);
    if (antes != novo) qCInfo(lcSale, "estado da venda %s -> %s", qUtf8Printable(antes), qUtf8Printable(novo));
    tela_.LabelEstado = novo;
    notificar();
}

void TFormPrincipal::MeuGerenciarDocumentos()
{
    TFormNFCe f(*this, ctx, DM, emissao_, acoesSAT());
    // the SAT issuing reads "Exibir XML" too while the manager is open
    emissaoSAT_.gerenciadorExibirXML = [&f] { return f.cbExibirXML; };
    struct Solta {
        EmissaoSAT& e;
        ~Solta() { e.gerenciadorExibirXML = nullptr; }
    } solta{emissaoSAT_};
    f.FormShow();
    operatorPort().executar(f);
    f.FormClose();
}

AcoesSAT TFormPrincipal::acoesSAT()
{
    return {.carregar = [this](int cupom) { emissaoSAT_.MeuCarregarSAT(cupom); },
            .imprimir = [this](int cupom, bool imprime) { emissaoSAT_.MeuImprimirSAT(cupom, imprime); },
            .imprimirExtrato = [this] { emissaoSAT_.ImprimirExtrato(); },
            .cancelar = [this](int cupom) { return emissaoSAT_.CancelarSAT(cupom); }};
}

void TFormPrincipal::naoDisponivel() { Mensagem("Função não disponível neste terminal.", tmInformacao); }

void TFormPrincipal::MeuEfetuarLogin()
{
    setEditMens("Aguardando login...");
    ctx.CodigoOperadLogado = 0;
    TFormAcesso f(ctx, DM.FDConnection1, false);
    operatorPort().executar(f);
    if (ctx.CodigoOperadLogado <= 0) {
        setPainel("ERRO - LOGIN INVÁLIDO");
        setEditMens("F1 p/ Login");
        throw EAbort{};
    }
    tela_.LabelOperad = "Operador: " + ctx.OperadLogado;
    notificar();
}

void TFormPrincipal::MeuEfetuarLoginFiscal()
{
    ctx.CodigoFiscalLogado = 0;
    TFormAcesso f(ctx, DM.FDConnection1, true);
    operatorPort().executar(f);
    if (ctx.CodigoFiscalLogado < 1) throw EAbort{};
}

void TFormPrincipal::MeuColocarCaixaLivre()
{
    tela_.EditMensSomenteLeitura = false;
    setPainel("LIBERANDO CAIXA");
    setEditMens("Verificando status...");
    if (ctx.CodigoOperadLogado <= 0) MeuEfetuarLogin();
    setEditMens("Liberando caixa...");
    if (!MeuCaixaEstaAberto()) {
        tela_.limparBobina();
        mostrarCaixaFechado();
        return;
    }
    if (MeuEstado() != EstadoVenda::Venda && MeuEstado() != EstadoVenda::Pagamento) {
        // A closed fiscal receipt whose document was never recorded (the
        // terminal stopped while issuing it, or a write of the issue was
        // refused) is issued now; a "DANFE" state with nothing due is done.
        const Variante u = EncontraValor(DM.FDConnection1,
                                         "select cupsta, cupsefazsituacao, cupopnfcod from cupom "
                                         "order by cupinihorario desc limit 1",
                                         "");
        const bool pendente = !ctx.UsaSat && u[0].toString() == "FECHADO" && u[1].toString() == "NAO ENVIADO" &&
                              u[2].toInt() == ctx.CodigoOpnfNF;
        if (pendente) {
            AtualizarMeuEstado(EstadoVenda::Pagamento);
            try {
                RetomarPagamento();
            } catch (const EAbort&) {
                throw;
            } catch (const std::exception& e) {
                // shown; the sale stays due for the next free state, and
                // selling goes on meanwhile
                qCWarning(lcSale, "venda fechada retomada: %s", qUtf8Printable(DescreverErro(e)));
                tratarErro(e);
                if (MeuEstado() != EstadoVenda::Livre) return;
            }
        } else if (MeuEstado() == EstadoVenda::Danfe) {
            AtualizarMeuEstado(EstadoVenda::Livre);
        }
    }
    if (MeuEstado() == EstadoVenda::Venda) RetomarVenda();
    if (MeuEstado() == EstadoVenda::Pagamento) {
        RetomarPagamento();
        // a sale paid on the recovered payment screen keeps its change on
        // the screen until F1
        if (tela_.EditMensSomenteLeitura) return;
    }
    if (!DM.FDQueryCup || DM.FDQueryCup->field("cupcod").toInt() == 0) AtualizarMeuEstado(EstadoVenda::Livre);
    if (MeuEstado() != EstadoVenda::Livre) return;

    tela_.limparBobina();
    tela_.MemoPainel = "CAIXA LIVRE";
    tela_.EditVolume.clear();
    tela_.EditQtde.clear();
    tela_.EditVlUnit.clear();
    tela_.EditSubTotal.clear();
    tela_.EditTotal.clear();
    tela_.lbTotalVisivel = false;
    ctx.Clicod = 0;
    ctx.CliCPF = ctx.CliDes = ctx.CliFan = ctx.CliRua = QStringLiteral("NAO OBTIDO");
    ctx.CliLim = "NAO OBTIDO";
    tela_.EditMensSomenteLeitura = false;
    tela_.EditMens.clear();
    tela_.LabelCupom.clear();
    tela_.statusRelogio = DM.ACBrNFe1.relogio.aviso();
    notificar();
    DM.AbrirCupom(0);

    if (ctx.UsaSincronismo && Exportar) {
        try {
            Exportar();
        } catch (...) {
            qCWarning(lcSale, "exportação dos cupons: %s", qUtf8Printable(DescreverErroAtual()));
            setEditMens("Erro ao exportar cupons.");
        }
    }
    // PIX charges left at the PSP by receipts that ended without them
    try {
        cobrancasPix_.verificarNoIntervalo();
    } catch (const std::exception& e) {
        qCWarning(lcSale, "cobranças PIX deixadas: %s", qUtf8Printable(DescreverErro(e)));
    }
    if (ctx.UsaConcentrador && BuscaAtualizacao) {
        try {
            BuscaAtualizacao();
        } catch (...) {
            qCWarning(lcSale, "atualização do concentrador: %s", qUtf8Printable(DescreverErroAtual()));
            setEditMens("Erro ao realizar a atualização.");
        }
    }
}

bool TFormPrincipal::FormKeyDown(int key, Qt::KeyboardModifiers mods)
{
    // a key pressed while a document is sent or a peer answers does nothing,
    // but Esc still stops the card terminal's administrative operation
    if (estaOcupado()) {
        if (key == Qt::Key_Escape && cartao_.emAndamento()) cartao_.pedirCancelamento();
        return true;
    }
    mods &= ~Qt::KeypadModifier;
    const bool ctrl = mods & Qt::ControlModifier;
    const bool alt = mods & Qt::AltModifier;
    const std::optional<EstadoVenda> estado = MeuEstado();
    bool tratou = false;
    if (!ctrl && !alt) {
        tratou = true;
        switch (key) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (!tela_.EditMensSomenteLeitura) MeuEnter(0);
            break;
        case Qt::Key_Escape:
            if (estado == EstadoVenda::Livre && fecharJanela) fecharJanela();
            break;
        case Qt::Key_F1:
            if (estado != EstadoVenda::Venda) {
                if (MeuUsaGaveta()) AtualizarMeuEstado(EstadoVenda::Livre);
                const std::optional<EstadoVenda> e = MeuEstado();
                if (e == EstadoVenda::Livre || e == EstadoVenda::Danfe) MeuColocarCaixaLivre();
            }
            break;
        case Qt::Key_F2:
            MeuBuscarCliente();
            break;
        case Qt::Key_F3:
            if (EncontraValor(DM.FDConnection1, "select pdvusabuscaproduto from pdv where pdvcod=:0",
                              ctx.CodigoPDVLogado).toString() == "S")
                MeuBuscarProduto("VENDA");
            break;
        case Qt::Key_F4:
            MeuCancelarItem();
            break;
        case Qt::Key_F5:
            MeuInformarPagamento();
            break;
        case Qt::Key_F6:
            break;  // draft printing does nothing
        case Qt::Key_F8:
            MeuGerenciarDocumentos();
            break;
        case Qt::Key_F10:
            MeuAdministrativoTEF();
            break;
        case Qt::Key_F9:
            if (estado == EstadoVenda::Venda || estado == EstadoVenda::Pagamento) inserirCPF();
            break;
        case Qt::Key_F11:
            MeuConsultarProduto();
            break;
        case Qt::Key_F12:
            if (estado == EstadoVenda::Livre && !ctx.UsaTef) {
                tela_.CBOp = !tela_.CBOp;
                notificar();
            }
            break;
        default:
            tratou = false;
        }
    }
    if (ctrl) {
        switch (key) {
        case Qt::Key_F1:
            if (estado == EstadoVenda::Livre) {
                ctx.CodigoFiscalLogado = 0;
                MeuEfetuarLoginFiscal();
                MeuAbrirMenu();
            }
            return true;
        case Qt::Key_F2:
            return true;  // importing a pre-sale does nothing
        case Qt::Key_F3:
            MeuBuscarProduto("CONSULTA");
            return true;
        case Qt::Key_F4:
            MeuCancelarCupom();
            return true;
        case Qt::Key_F7:
            if (ctx.UsaDesc == "S") {
                if (ctx.AmbienteDesc.isEmpty() || ctx.AmbienteDesc == "C")
                    Mensagem("Sistema configurado para desconto somente no total da venda!", tmInformacao);
                else
                    MeuDescontoItem();
            }
            return true;
        default:
            break;
        }
    }
    return tratou;
}
