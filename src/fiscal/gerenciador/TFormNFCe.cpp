#include "fiscal/gerenciador/TFormNFCe.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include "db/Query.h"
#include "fiscal/gerenciador/Registro.h"
#include "fiscal/gerenciador/TFormAdmCupom.h"
#include "util/Formatos.h"

namespace {

const QString kProcessado = QStringLiteral("Cupom já processado, favor utilizar a rotina NFce!");
const QString kSemXml = QStringLiteral("XML não encontrado!");

const QString kSqlRegistrarConsulta = QStringLiteral(
    "update cupom set\n"
    "cupsefazsituacao=:0,\n"
    "cupsefazchave=:1,\n"
    "cupsefazhorario=:2,\n"
    "cupsefazusuparcod=:3,\n"
    "cupsefazprotocolo=:4,\n"
    "cupsefazmens=:5,\n"
    "cupsefazxml=:6,\n"
    "cupsefazinfprotdigval=:7\n"
    "where cupcod=:8");

const QString kSqlCancelarNFCe = QStringLiteral(
    "update cupom set\n"
    "cupsefazsituacao=:0,\n"
    "cupsefazchave=:1,\n"
    "cupsefazhorario=:2,\n"
    "cupsefazusuparcod=:3,\n"
    "cupsefazprotocolo=:4,\n"
    "cupsefazmens=:5,\n"
    "cupsefazxml=:6,\n"
    "cupfimhorario=now(),\n"
    "cupcanchorario=now(),\n"
    "cupsta=:7\n"
    "where cupcod=:8");

const QString kSqlCancelarDocumento = QStringLiteral(
    "update cupom set\n"
    "cupsefazsituacao=:0,\n"
    "cupsefazusuparcod=:1,\n"
    "cupfimhorario=now(),\n"
    "cupcanchorario=now(),\n"
    "cupsta=:2\n"
    "where cupcod=:3");

const QString kContingenciaSemNovoXml = QStringLiteral(
    "Documento emitido em contingência: o consumidor já tem o documento impresso, que é reenviado como está. "
    "Não é possível gerar novo XML.");

const QString kSqlNovoXml = QStringLiteral(
    "update cupom set\n"
    "cupsefazxml=null, cupsefazxmlnaoautorizado = null, cupsefazmens = null, cupsefazsituacao = 'NAO ENVIADO' \n"
    "where (cupsefazsituacao is null or cupsefazsituacao in ('','NAO ENVIADO','REJEITADO')) and "
    "cupcod=:0");

bool chaveValida(const QString& chave)
{
    static const QRegularExpression re(QStringLiteral("^[0-9]{44}$"));
    return re.match(chave).hasMatch();
}

// The name of an export file: a key the authority could have given (the
// CF-e's with its "CFe" prefix), so no stored text can lead a file out of
// the folder. Empty for anything else.
QString nomeExportavel(const QString& chave)
{
    static const QRegularExpression re(QStringLiteral("^(CFe)?[0-9]{44}$"));
    return re.match(chave).hasMatch() ? chave : QString();
}

} // namespace

const QString TFormNFCe::kTitulo = QStringLiteral("DOCUMENTOS ELETRÔNICOS");
const QString TFormNFCe::kJustificativaCancelamento = QStringLiteral("Cancelamento devido a erro de operação");

const std::vector<TFormNFCe::Coluna>& TFormNFCe::colunas()
{
    static const std::vector<Coluna> c{
        {"-", "ativo"},
        {"Horário", "cupfimhorario"},
        {"Processamento", "cupprochorario"},
        {"Valor", "cuptotal"},
        {"Cód.Cup", "cupcod"},
        {"Número", "cupnum"},
        {"Série", "cupserie"},
        {"Opnf", "cupopnfcod"},
        {"Situação", "cupsefazsituacao"},
        {"Mensagem", "mensagem"},
        {"Cód.Operad", "cupoperadcod"},
        {"Cód.Cli", "cupclicod"},
        {"CNPJ", "cupclicnpjcpf"},
        {"Cliente", "cupclides"},
        {"Contrib.ICMS", "cupclicontrib"},
        {"Fone", "cupclifone"},
        {"CEP", "cupclicep"},
        {"Rua", "cupclirua"},
        {"Núm.Ender", "cupcliendernum"},
        {"Compl.Ender", "cupcliendercompl"},
        {"Bairro", "cupclibai"},
        {"Munícipio", "cupclimun"},
        {"IBGE", "cupclimuncod"},
        {"UF", "cupcliuf"},
        {"Nota Legal", "cupnotalegal"},
        {"Chave", "cupsefazchave"},
        {"Protocolo", "cupsefazprotocolo"},
    };
    return c;
}

TFormNFCe::TFormNFCe(PortaVenda& venda, Contexto& ctx, TDM& dm, EmissaoNFCe& nfce, AcoesSAT sat)
    : venda(venda), ctx(ctx), DM(dm), nfce(nfce), sat(std::move(sat))
{
    // the issuing reads "Exibir XML" through this while the manager exists
    nfce.gerenciadorExibirXML = [this] { return cbExibirXML; };
}

TFormNFCe::~TFormNFCe() { nfce.gerenciadorExibirXML = nullptr; }

Value TFormNFCe::campo(int linha, const QString& nome) const
{
    if (nome == QLatin1String("ativo")) return Value(ativo(linha) ? 1 : 0);
    if (linha < 0 || linha >= lista_.rows()) return Value();
    return lista_.value(linha, nome.toUtf8().constData());
}

int TFormNFCe::marcados() const { return int(std::count(marcas_.begin(), marcas_.end(), 1)); }

CorDocumento TFormNFCe::corDaSituacao(const QString& s)
{
    if (s == QLatin1String("REJEITADO")) return CorDocumento::Oliva;
    if (s == QLatin1String("DENEGADO")) return CorDocumento::Roxo;
    if (s == QLatin1String("CANCELADO")) return CorDocumento::Vermelho;
    if (s == QLatin1String("AUTORIZADO")) return CorDocumento::Verde;
    if (s.isEmpty()) return CorDocumento::Laranja;
    return CorDocumento::Padrao;
}

CorDocumento TFormNFCe::cor(int linha) const
{
    return corDaSituacao(campo(linha, "cupsefazsituacao").toString());
}

QString TFormNFCe::legendaDaSituacao(const QString& s)
{
    if (s == QLatin1String("REJEITADO")) return QStringLiteral("&Reenviar");
    // a contingency document goes again as it was printed (no new receipt)
    if (s == QLatin1String("CONTINGENCIA")) return QStringLiteral("&Reenviar");
    if (s == QLatin1String("AUTORIZADO") || s == QLatin1String("CANCELADO")) return QStringLiteral("&Reimprimir");
    if (s == QLatin1String("DENEGADO")) return {};
    // not sent yet, empty or unknown: it has never reached the authority
    return QStringLiteral("&Enviar");
}

void TFormNFCe::setLinha(int linha)
{
    Linha = linha;
    if (linha >= 0 && linha < linhas()) {
        const QString legenda = legendaDaSituacao(campo(linha, "cupsefazsituacao").toString());
        bbAcaoVisivel = !legenda.isEmpty();
        if (!legenda.isEmpty()) bbAcaoCaption = legenda;
    }
    avisar();
}

void TFormNFCe::avisar()
{
    if (observer) observer();
}

TFormNFCe::Consulta TFormNFCe::sqlLista() const
{
    Consulta c;
    QStringList l{"select cast(0 as integer) as ativo,*,cast(cupsefazmens as varchar(254)) as mensagem", "from cupom",
                  "join opnf on cupopnfcod=opnfcod", "where cupsta='FECHADO' "};
    auto marcador = [&c](const Value& v) {
        c.parametros.push_back(v);
        return ":" + QString::number(c.parametros.size() - 1);
    };
    if (!CBQQData) {
        // the day of the end time; an index on that expression finds one day among many
        const QString de = marcador(Value(DTPDe.toString(Qt::ISODate)));
        const QString ate = marcador(Value(DTPAte.toString(Qt::ISODate)));
        l << "and cast(cupfimhorario as date) between cast(" + de + " as date) and cast(" + ate + " as date)";
    }
    QStringList situacoes;
    auto situacao = [&](bool marcado, std::initializer_list<const char*> valores) {
        if (!marcado) return;
        for (const char* v : valores) situacoes << marcador(Value(QString::fromLatin1(v)));
    };
    situacao(CBNaoEnviado, {"NAO ENVIADO", "NAO_ENVIADO"});
    situacao(cbContingencia, {"CONTINGENCIA"});
    situacao(CBRejeitado, {"REJEITADO"});
    situacao(CBAutorizado, {"AUTORIZADO"});
    situacao(CBDenegado, {"DENEGADO"});
    situacao(CBCancelado, {"CANCELADO"});
    // the list always matches an empty situation too
    if (!situacoes.isEmpty()) l << "and cupsefazsituacao in (''," + situacoes.join(',') + ")";
    QStringList tipos;
    if (cbNFCe) tipos << marcador(Value(QStringLiteral("GC")));
    if (cbOutrosDocs) tipos << marcador(Value(QStringLiteral("G")));
    l << "and opnfsta in (''" + (tipos.isEmpty() ? QString() : "," + tipos.join(',')) + ")";
    if (cbProcessados && !cbNaoprocessados) l << "and cupprochorario is not null";
    if (cbNaoprocessados && !cbProcessados) l << "and cupprochorario is null";
    l << "order by cupnum desc";
    c.sql = l.join('\n');
    return c;
}

void TFormNFCe::FormShow()
{
    estadoAoAbrir_ = venda.MeuEstado();
    DTPDe = DTPAte = QDate::currentDate();
    bbAcaoCaption = QStringLiteral("&Enviar");
    bbAcaoVisivel = true;
    selecionar();
}

void TFormNFCe::FormClose()
{
    // F8 works during a sale too: the receipt being rung up or paid keeps
    // its state, or the next key would start another one beside it
    if (estadoAoAbrir_ == EstadoVenda::Venda || estadoAoAbrir_ == EstadoVenda::Pagamento)
        venda.AtualizarMeuEstado(*estadoAoAbrir_);
    else
        venda.AtualizarMeuEstado(EstadoVenda::Livre);
}

void TFormNFCe::bbSelecionarClick()
{
    if (!CBQQData) {
        if (!DTPDe.isValid() || !DTPAte.isValid()) {
            Mensagem("Informe as duas datas do período ou marque \"Qualquer data\".", tmInformacao);
            return;
        }
        if (DTPDe > DTPAte) {
            Mensagem("A data inicial do período é posterior à data final.", tmInformacao);
            return;
        }
    }
    selecionar();
}

void TFormNFCe::selecionar()
{
    const Consulta c = sqlLista();
    lista_ = sql_OpenQuery(DM.FDConnection1, c.sql, Parametro(c.parametros));
    marcas_.assign(size_t(lista_.rows()), 0);
    ++Geracao;
    setLinha(0);
}

void TFormNFCe::alternarMarca(int linha)
{
    if (linha < 0 || linha >= linhas()) return;
    marcas_[size_t(linha)] = marcas_[size_t(linha)] ? 0 : 1;
    avisar();
}

void TFormNFCe::inverterMarcas()
{
    for (char& m : marcas_) m = m ? 0 : 1;
    avisar();
}

std::vector<int> TFormNFCe::linhasMarcadas() const
{
    std::vector<int> l;
    for (int i = 0; i < int(marcas_.size()); ++i)
        if (marcas_[size_t(i)]) l.push_back(i);
    return l;
}

bool TFormNFCe::nenhumMarcado()
{
    if (marcados() > 0) return false;
    Mensagem("Selecione ao menos um Doc-e!", tmInformacao);
    return true;
}

bool TFormNFCe::documentoAlteravel(int linha)
{
    if (EncontraValor(DM.FDConnection1, "select cupsefazxmlnaoautorizado from cupom where cupcod=:0", cupcod(linha))
            .toString()
            .isEmpty()) {
        Mensagem(kSemXml, tmInformacao);
        return false;
    }
    if (processado(linha)) {
        Mensagem(kProcessado, tmInformacao);
        return false;
    }
    return true;
}

bool TFormNFCe::processado(int linha) const { return !campo(linha, "cupprochorario").isNull(); }

QString TFormNFCe::pastaExportar() const { return ctx.caminho("Exportar"); }

void TFormNFCe::bbAcaoClick()
{
    if (nenhumMarcado()) return;
    // the rows are read before any action changes them: the walk goes over
    // what the operator marked, whatever the refresh shows afterwards
    struct Alvo {
        int linha;
        int cupcod;
    };
    std::vector<Alvo> alvos;
    for (int i : linhasMarcadas()) alvos.push_back({i, cupcod(i)});
    const int atual = Linha;
    try {
        for (const Alvo& a : alvos) {
            setLinha(a.linha);
            // 1. a new document only where none was authorised or cancelled
            if (cbGerarXML) {
                // the consumer holds the contingency document as printed: it
                // is transmitted as it is, never built again
                if (campo(a.linha, "cupsefazsituacao").toString() == QLatin1String("CONTINGENCIA")) {
                    Mensagem(kContingenciaSemNovoXml, tmInformacao);
                    continue;
                }
                ExecutaQuery(DM.FDConnection1, kSqlNovoXml, a.cupcod);
            }
            const QString legenda = bbAcaoCaption;
            if (legenda == QLatin1String("&Enviar") || legenda == QLatin1String("&Reenviar")) {
                if (processado(a.linha) && campo(a.linha, "cupopnfcod").toInt() != kOpnfEnviavelProcessado) {
                    Mensagem(kProcessado, tmInformacao);
                    return;
                }
            }
            agirNaLinha(a.linha);
        }
    } catch (...) {
        // the list shows what the database holds now, then the error is shown
        try {
            selecionar();
        } catch (const std::exception& e) {
            qCWarning(lcGerenciador, "lista não atualizada após erro: %s", qUtf8Printable(DescreverErro(e)));
        }
        throw;
    }
    selecionar();
    if (atual < linhas()) setLinha(atual);
}

void TFormNFCe::agirNaLinha(int linha)
{
    if (ctx.UsaSat && !sat.imprimir) {
        venda.naoDisponivel();
        return;
    }
    const int cupom = cupcod(linha);
    const QString situacao = campo(linha, "cupsefazsituacao").toString();
    const QString legenda = bbAcaoCaption;
    qCInfo(lcGerenciador, "cupom %d (%s): %s", cupom, qUtf8Printable(situacao), qUtf8Printable(legenda));
    if (legenda == QLatin1String("&Enviar")) {
        if (ctx.UsaSat)
            sat.imprimir(cupom, true);
        else
            nfce.MeuImprimirNFCe(cupom, cbImprimir);
    } else if (legenda == QLatin1String("&Reenviar")) {
        if (ctx.UsaSat)
            sat.imprimir(cupom, true);
        else
            // a contingency document is transmitted as it was printed
            nfce.MeuImprimirNFCe(cupom, situacao != QLatin1String("CONTINGENCIA"));
    } else if (legenda == QLatin1String("&Reimprimir")) {
        if (ctx.UsaSat) {
            sat.carregar(cupom);
            sat.imprimirExtrato();
        } else {
            nfce.MeuCarregarNFCe(cupom, false);
            nfce.ImprimirDANFCe();
        }
    }
}

void TFormNFCe::bbProtocolarClick()
{
    if (Linha < 0 || Linha >= linhas()) return;
    const int cupom = cupcod(Linha);
    if (!documentoAlteravel(Linha)) return;
    if (ctx.UsaSat) {
        // the SAT device has no status query by key
        venda.naoDisponivel();
        return;
    }
    ComponenteNFCe& nfe = DM.ACBrNFe1;
    nfce.MeuCarregarNFCe(cupom, false);
    QString chave = campo(Linha, "cupsefazchave").toString().trimmed();
    if (!chaveValida(chave)) chave = nfe.documento.chave;
    const QString digVal = campo(Linha, "cupsefazinfprotdigval").toString();
    if (!digVal.isEmpty()) nfe.documento.digVal = digVal;
    {
        PortaVenda::Ocupado ocupado(venda, "SEFAZ");
        nfe.Consultar(chave);
    }
    const int cStat = nfe.Retorno.cStat;
    qCInfo(lcGerenciador, "cupom %d: consulta da chave %s: cStat %d", cupom, qUtf8Printable(chave), cStat);
    if (cStat == 100 || cStat == 150 || cStat == 101 || cStat == 151) {
        const bool cancelada = cStat == 101 || cStat == 151;
        // recorded before the receipt: a printer that fails must not leave
        // an authorised document looking unsent
        registrarConsulta(cupom, cancelada ? "CANCELADO" : "AUTORIZADO", cancelada);
        nfce.ImprimirDANFCe();
    } else {
        Mensagem("--> " + campo(Linha, "cupnum").toString() + ": " + nfe.Retorno.xMotivo, tmInformacao);
    }
    selecionar();
}

void TFormNFCe::registrarConsulta(int cupom, const QString& situacao, bool)
{
    ComponenteNFCe& nfe = DM.ACBrNFe1;
    Transaction t(DM.FDConnection1);
    ExecutaQuery(DM.FDConnection1, kSqlRegistrarConsulta,
                 {situacao, nfe.Retorno.chNFe, nfe.Retorno.dhRecbto.isValid() ? Value(nfe.Retorno.dhRecbto) : Value(),
                  ctx.CodigoOperadLogado, nfe.Retorno.nProt, nfe.Retorno.xMotivo,
                  QString::fromUtf8(nfe.documento.xml), nfe.Retorno.digVal, cupom});
    t.commit();
    qCInfo(lcGerenciador, "cupom %d: %s pela consulta (protocolo %s)", cupom, qUtf8Printable(situacao),
           qUtf8Printable(nfe.Retorno.nProt));
}

void TFormNFCe::bbCancelarClick()
{
    if (Linha < 0 || Linha >= linhas()) return;
    const int linha = Linha;
    ctx.CodigoFiscalLogado = 0;
    try {
        venda.MeuEfetuarLoginFiscal();
    } catch (const EAbort&) {
        selecionar();
        return;
    }
    if (ctx.CodigoFiscalLogado < 1) {
        selecionar();
        return;
    }
    if (campo(linha, "cupopnfcod").toInt() != ctx.CodigoOpnfNF) {
        cancelarNaoFiscal(linha);
        selecionar();
        return;
    }
    const int cupom = cupcod(linha);
    if (!documentoAlteravel(linha)) return;
    if (ctx.UsaSat) {
        if (!sat.cancelar) {
            venda.naoDisponivel();
            return;
        }
        sat.cancelar(cupom);
    } else {
        cancelarNFCe(linha);
    }
    selecionar();
}

void TFormNFCe::cancelarNaoFiscal(int linha)
{
    const int cupom = cupcod(linha);
    {
        Transaction t(DM.FDConnection1);
        ExecutaQuery(DM.FDConnection1, kSqlCancelarDocumento,
                     {"CANCELADO", ctx.CodigoOperadLogado, "CANCELADO", cupom});
        t.commit();
    }
    qCInfo(lcGerenciador, "cupom %d: documento não fiscal cancelado (fiscal %d)", cupom, ctx.CodigoFiscalLogado);
    PosPrinter& imp = DM.ACBrPosPrinter1;
    imp.Buffer.clear();
    imp.Buffer << "</linha_simples>"
               << ""
               << "* COMPROVANTE DE CANCELAMENTO"
               << ""
               << "</linha_simples>"
               << ""
               << "PDV: " + ctx.NumeroPDVLogado
               << "Data: " + QDateTime::currentDateTime().toString("dd/MM/yyyy hh:mm")
               << "Usuario: " + QString::number(ctx.CodigoFiscalLogado)
               << "Controle: " + campo(linha, "cupnum").toString()
               << "Valor: R$ " + FormatFloat("##0.00", campo(linha, "cuptotal").toDecimal())
               << ""
               << "</linha_simples>"
               << ""
               << "</corte_total>";
    if (!imp.Ativo()) {
        imp.Porta = EncontraValor(DM.FDConnection1, "select pdvimpressoranfce from pdv").toString().trimmed();
        imp.Ativar();
    }
    imp.TipoCorte = PosPrinter::ctTotal;
    imp.CortaPapel = true;
    imp.TraduzirTags = true;
    imp.Imprimir(1);
}

void TFormNFCe::cancelarNFCe(int linha)
{
    const int cupom = cupcod(linha);
    ComponenteNFCe& nfe = DM.ACBrNFe1;
    const Variante row = EncontraValor(
        DM.FDConnection1, "select cupsefazxmlnaoautorizado, cupsefazprotocolo from cupom where cupcod=:0", cupom);
    nfe.Limpar();
    nfe.CarregarXML(row[0].toString().toUtf8());
    const QString chave = nfe.documento.chave;
    {
        PortaVenda::Ocupado ocupado(venda, "SEFAZ");
        // refused (past the deadline, unknown key...): the error carries the
        // authority's reason and the receipt stays as it was
        nfe.EnviarEventoCancelamento(chave, row[1].toString().trimmed(), kJustificativaCancelamento);
    }
    const RetornoNFCe evento = nfe.Retorno;
    qCInfo(lcGerenciador, "cupom %d: cancelamento aceito (cStat %d, protocolo %s)", cupom, evento.cStat,
           qUtf8Printable(evento.nProt));
    // the authority's record of the document, now cancelled; when the query
    // does not answer, the accepted event itself says it
    try {
        PortaVenda::Ocupado ocupado(venda, "SEFAZ");
        nfe.Consultar(chave);
    } catch (const ErroNFCe& e) {
        qCWarning(lcGerenciador, "cupom %d: consulta após o cancelamento: %s", cupom, qUtf8Printable(DescreverErro(e)));
        nfe.Retorno = evento;
    }
    const RetornoNFCe& r = nfe.Retorno;
    const bool consultaCancelada = r.cStat == 101 || r.cStat == 151;
    const RetornoNFCe& fonte = consultaCancelada ? r : evento;
    Transaction t(DM.FDConnection1);
    ExecutaQuery(DM.FDConnection1, kSqlCancelarNFCe,
                 {"CANCELADO", chave, fonte.dhRecbto.isValid() ? Value(fonte.dhRecbto) : Value(QDateTime::currentDateTime()),
                  ctx.CodigoOperadLogado, fonte.nProt, fonte.xMotivo, QString::fromUtf8(nfe.documento.xml),
                  "CANCELADO", cupom});
    t.commit();
    qCInfo(lcGerenciador, "cupom %d: CANCELADO", cupom);
}

void TFormNFCe::bbExportarClick()
{
    if (nenhumMarcado()) return;
    const QString pasta = pastaExportar();
    QDir dir(pasta);
    // an empty folder is made again; files already there stay
    if (dir.exists() && dir.isEmpty()) dir.removeRecursively();
    if (!QDir().mkpath(pasta)) {
        Mensagem("Não foi possível criar a pasta \"" + QDir::toNativeSeparators(pasta) + "\".", tmAdvertencia);
        return;
    }
    int vistos = 0, gravados = 0;
    QStringList falhas;
    for (int i : linhasMarcadas()) {
        ++vistos;
        const QString situacao = campo(i, "cupsefazsituacao").toString();
        QString sufixo;
        if (situacao == QLatin1String("AUTORIZADO")) sufixo = ".xml";
        else if (situacao == QLatin1String("CANCELADO")) sufixo = "-canc.xml";
        else if (situacao == QLatin1String("DENEGADO")) sufixo = "-den.xml";
        else if (situacao == QLatin1String("CONTINGENCIA")) sufixo = "-CONTINGENCIA.xml";
        else continue;
        const QString chave = campo(i, "cupsefazchave").toString().trimmed();
        const QByteArray xml = campo(i, "cupsefazxml").toString().toUtf8();
        if (nomeExportavel(chave).isEmpty() || xml.isEmpty()) {
            qCWarning(lcGerenciador, "cupom %d: não exportado (chave \"%s\", XML de %lld bytes)", cupcod(i),
                      qUtf8Printable(chave), qlonglong(xml.size()));
            falhas << campo(i, "cupnum").toString();
            continue;
        }
        QSaveFile f(dir.filePath(chave + sufixo));
        if (!f.open(QIODevice::WriteOnly) || f.write(xml) != xml.size() || !f.commit()) {
            qCWarning(lcGerenciador, "exportar %s: %s", qUtf8Printable(f.fileName()), qUtf8Printable(f.errorString()));
            falhas << campo(i, "cupnum").toString();
            continue;
        }
        ++gravados;
    }
    QString texto = "- Arquivos exportados em \"" + QDir::toNativeSeparators(pasta) + "\" !\r\n" +
                    "- Nº registros selecionados: " + QString::number(vistos) + "\r\n" +
                    "- Nº de registros exportados: " + QString::number(gravados);
    if (!falhas.isEmpty()) texto += "\r\n- Não exportados (sem chave ou XML válido, ou erro de gravação): " + falhas.join(", ");
    Mensagem(texto, tmInformacao);
}

void TFormNFCe::bbEditarClick()
{
    if (nenhumMarcado()) return;
    TFormAdmCupom f(DM.FDConnection1);
    f.CupCod = cupcod(linhasMarcadas().front());
    f.FormShow();
    operatorPort().executar(f);
    f.FormClose();
    selecionar();
}
