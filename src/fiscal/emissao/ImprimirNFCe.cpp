// NFC-e of a closed sale: transmission, the outcome in the sale row, the
// receipt, and the offline contingency with its later transmission.
#include <QDateTime>
#include <QDir>
#include <QSaveFile>
#include <QThread>

#include "fiscal/nfce/Danfce.h"
#include "fiscal/emissao/CarregarNFCe.h"
#include "fiscal/emissao/EmissaoNFCe.h"
#include "fiscal/emissao/FilaContingencia.h"
#include "fiscal/emissao/Registro.h"
#include "util/OperatorPort.h"

const QString kSqlRegistrar = QStringLiteral(
    "update cupom set\n"
    "cupsefazsituacao=:0,\n"
    "cupsefazchave=:1,\n"
    "cupsefazhorario=:2,\n"
    "cupsefazusuparcod=:3,\n"
    "cupsefazprotocolo=:4,\n"
    "cupsefazmens=:5,\n"
    "cupsefazxml=:6,\n"
    "cupsefazinfprotdigval=:7,\n"
    "cupsefazxmlretorno=:8\n"
    "where cupcod=:9");

namespace {
const QString kSqlRegistrarContingencia = QStringLiteral(
    "update cupom set\n"
    "cupsefazsituacao=:0,\n"
    "cupsefazchave=:1,\n"
    "cupsefazhorario=:2,\n"
    "cupsefazusuparcod=:3,\n"
    "cupsefazprotocolo=:4,\n"
    "cupsefazmens=:5,\n"
    "cupsefazxml=:6\n"
    "where cupcod=:7");

QString textoErro(const std::exception& e) { return QString::fromUtf8(e.what()); }

// The component's reason for a failure; anything else is of no known kind.
MotivoNFCe motivoDe(const std::exception& e)
{
    const auto* n = dynamic_cast<const ErroNFCe*>(&e);
    return n ? n->motivo() : MotivoNFCe::Outro;
}

// Every change of a sale's fiscal state leaves a line.
void registrarSituacao(int cupom, const QString& antes, const QString& depois, const QString& chave)
{
    qCInfo(lcEmissao, "cupom %d: situação fiscal %s -> %s, chave %s", cupom,
           qUtf8Printable(antes.isEmpty() ? QStringLiteral("(vazia)") : antes), qUtf8Printable(depois),
           qUtf8Printable(chave));
}

// The CSC is a secret of the store: no text the program shows or keeps carries it.
QString semSegredos(const ConfigNFCe& cfg, QString texto)
{
    if (cfg.csc.size() >= 4) texto.replace(cfg.csc, "****", Qt::CaseInsensitive);
    return texto;
}

// The 44 digits, whether the document gives them with the "NFe" prefix or not.
QString chaveDe(const DocumentoNFCe& d)
{
    QString c = d.chave;
    if (c.startsWith("NFe")) c = c.mid(3);
    if (c.isEmpty()) c = LerDadosDANFCe(d.xml).chave;
    return c;
}

QString protocoloDe(const ComponenteNFCe& nfe)
{
    return nfe.Retorno.nProt.isEmpty() ? nfe.documento.nProt : nfe.Retorno.nProt;
}

// The reception time of the last answer; the zero date when there was none.
QDateTime recebimentoDe(const ComponenteNFCe& nfe)
{
    if (nfe.Retorno.dhRecbto.isValid()) return nfe.Retorno.dhRecbto;
    return QDateTime(QDate(1899, 12, 30), QTime(0, 0));
}
// The claim on one sale's document while this connection sends it.
class TravaEnvio {
public:
    TravaEnvio(Connection& c, int cupom) : c_(c), cupom_(cupom) {}
    ~TravaEnvio()
    {
        if (!tomada_) return;
        try {
            LiberarEnvio(c_, cupom_);
        } catch (const DbError& e) {
            // a lost connection drops its claims with it
            qCWarning(lcEmissao, "cupom %d: envio não liberado: %s", cupom_, qUtf8Printable(DescreverErro(e)));
        }
    }
    TravaEnvio(const TravaEnvio&) = delete;
    TravaEnvio& operator=(const TravaEnvio&) = delete;
    // False only when another connection holds it; a claim that cannot be
    // asked for (database trouble) does not stop the send.
    bool tomar()
    {
        try {
            tomada_ = ReivindicarEnvio(c_, cupom_);
            return tomada_;
        } catch (const DbError& e) {
            qCWarning(lcEmissao, "cupom %d: reserva do envio: %s", cupom_, qUtf8Printable(DescreverErro(e)));
            return true;
        }
    }

private:
    Connection& c_;
    int cupom_;
    bool tomada_ = false;
};
}  // namespace

EmissaoNFCe::EmissaoNFCe(PortaVenda& v, Contexto& c, TDM& dm) : venda(v), ctx(c), DM(dm) {}

QString EmissaoNFCe::getValor(QString& pTexto, const QString& pStrIni, const QString& pStrFim)
{
    const qsizetype ini = pTexto.indexOf(pStrIni, 0, Qt::CaseInsensitive);
    if (ini < 0) return QString();
    pTexto = pTexto.mid(ini);
    const qsizetype fim = pTexto.indexOf(pStrFim, pStrIni.size(), Qt::CaseInsensitive);
    if (fim < 0) {
        const QString resto = pTexto.mid(pStrIni.size());
        pTexto.clear();
        return resto;
    }
    const QString valor = pTexto.mid(pStrIni.size(), fim - pStrIni.size());
    pTexto = pTexto.mid(fim);
    return valor;
}

void EmissaoNFCe::ImprimirDANFCe()
{
    PosPrinter& imp = DM.ACBrPosPrinter1;
    imp.Buffer = LinhasDANFCe(LerDadosDANFCe(DM.ACBrNFe1.documento), DM.ACBrNFeDANFCeFortes1);
    imp.Imprimir(1);
}

void EmissaoNFCe::MeuImprimirNFCe(int cupom, bool imprime)
{
    ComponenteNFCe& nfe = DM.ACBrNFe1;
    Connection& c = DM.FDConnection1;
    const QString sqlLinha = "select cupsefazsituacao, cupsefazxml, cupnum from cupom where cupcod=:0";
    Variante linha = EncontraValor(c, sqlLinha, cupom);
    // A contingency document may be going out in the background right now:
    // it is claimed first, and read again once claimed.
    TravaEnvio trava(c, cupom);
    if (linha[0].toString() == "CONTINGENCIA") {
        if (!trava.tomar()) {
            qCInfo(lcEmissao, "cupom %d: contingência já em envio em segundo plano", cupom);
            return;
        }
        linha = EncontraValor(c, sqlLinha, cupom);
        if (linha[0].toString() != "CONTINGENCIA") return;
    } else if (avisarFila) {
        // an online send: the backlog's sender checks the authority too
        avisarFila();
    }
    const QString numero = linha[2].toString();
    const QString situacaoAntes = linha[0].toString();

    // 1. The document. A contingency document already recorded (and given to
    // the consumer) goes again exactly as stored: same key, same emission.
    const QByteArray xmlRegistrado = linha[1].toString().toUtf8();
    if (linha[0].toString() == "CONTINGENCIA" && !xmlRegistrado.isEmpty()) {
        venda.AtualizarMeuEstado(EstadoVenda::Danfe);
        nfe.Limpar();
        nfe.Retorno = RetornoNFCe{};
        nfe.CarregarXML(xmlRegistrado);
    } else {
        MeuCarregarNFCe(cupom, false);
    }
    bool contingenciaRegistrada = false;
    if (!xmlRegistrado.isEmpty()) {
        const DadosDANFCe gravado = LerDadosDANFCe(xmlRegistrado);
        contingenciaRegistrada = gravado.contingencia() && gravado.chave == chaveDe(nfe.documento);
    }

    // 2.
    if (gerenciadorExibirXML && gerenciadorExibirXML()) Mensagem(QString::fromUtf8(nfe.documento.xml), tmInformacao);

    // 3. The authority's call, apart from the database write that records
    // it: a write that fails after an authorisation is retried and shown,
    // never turned into a contingency document for a sale the authority holds.
    std::exception_ptr erroEnvio;
    try {
        nfe.Enviar(1);
    } catch (const EAbort&) {
        throw;
    } catch (const std::exception& e) {
        qCWarning(lcEmissao, "cupom %d: envio da NFC-e: %s", cupom,
                  qUtf8Printable(semSegredos(nfe.Configuracoes, DescreverErro(e))));
        erroEnvio = std::current_exception();
        // No answer came (time-out, a page in the way, a cut or reset
        // connection): the authority may have processed it. Its key is asked
        // before any contingency document is made for the sale.
        if (nfe.Retorno.cStat == 0 && consultarAutorizacao(chaveDe(nfe.documento))) erroEnvio = nullptr;
        // the same number under another key (a document sent before going
        // offline was authorised): that one is the sale's
        else if (nfe.Retorno.cStat == 539 && registrarAutorizadaAntes(cupom)) {
            registrarSituacao(cupom, situacaoAntes, "AUTORIZADO", nfe.Retorno.chNFe);
            return;
        }
    }

    if (!erroEnvio) {
        // A printer that fails here must not turn an authorised sale into a
        // contingency one: the outcome is recorded first, the error follows.
        std::exception_ptr erroImpressao;
        if (imprime) {
            try {
                ImprimirDANFCe();
                if (ctx.UsaTef && ctx.imprimeTEF && DM.ImprimeTEF) DM.ImprimeTEF();
            } catch (const PrinterErro& e) {
                // shown once the outcome is recorded
                qCWarning(lcEmissao, "cupom %d: impressão do DANFE: %s", cupom, qUtf8Printable(DescreverErro(e)));
                erroImpressao = std::current_exception();
            }
        }
        const int cStat = nfe.Retorno.cStat;
        if (cStat == 100 || cStat == 150 || cStat == 204) {
            gravarComRetentativa(c, kSqlRegistrar,
                                 {"AUTORIZADO", chaveDe(nfe.documento), QDateTime::currentDateTime(),
                                  ctx.CodigoOperadLogado, protocoloDe(nfe),
                                  semSegredos(nfe.Configuracoes, nfe.Retorno.xMotivo),
                                  QString::fromUtf8(nfe.documento.xml), nfe.documento.digVal,
                                  QString::fromUtf8(nfe.Retorno.xmlRetorno), cupom});
            registrarSituacao(cupom, situacaoAntes, "AUTORIZADO", chaveDe(nfe.documento));
        } else if (cStat == 104) {
            Mensagem("--> " + numero + " já autorizado na Receita. Utilize a opção \"Protocolar\" caso necessário.",
                     tmInformacao);
        } else if (contingenciaRegistrada) {
            MeuImprimirNFCeCont(cupom, false);
        } else {
            MeuImprimirNFCeCont(cupom, imprime);
        }
        if (erroImpressao) std::rethrow_exception(erroImpressao);
        return;
    }

    // 4.
    QString erro;
    MotivoNFCe motivo = MotivoNFCe::Outro;
    int cStatErro = 0;
    try {
        std::rethrow_exception(erroEnvio);
    } catch (const std::exception& e) {
        // logged where it was caught above
        erro = semSegredos(nfe.Configuracoes, textoErro(e));
        motivo = motivoDe(e);
        if (const auto* n = dynamic_cast<const ErroNFCe*>(&e)) cStatErro = n->cStat();
    }
    // the authority's reason; the error itself when no answer came (no
    // network, an HTML page...), so the row always says why
    xMotivo = nfe.Retorno.xMotivo.isEmpty() ? erro : semSegredos(nfe.Configuracoes, nfe.Retorno.xMotivo);
    QString situacao = "NAO ENVIADO";
    // refused by the authority: corrected by hand, never sent again as it is
    if (motivo == MotivoNFCe::Rejeitada || motivo == MotivoNFCe::Duplicidade) situacao = "REJEITADO";
    if (motivo == MotivoNFCe::SemCertificado) Mensagem("Certificado não encontrado.", tmInformacao);
    // 778: an item's NCM the authority does not know; the row names the product
    if (motivo == MotivoNFCe::Rejeitada && cStatErro == 778) {
        // the blank after the colon is optional: the number is trimmed anyway
        QString texto = erro;
        const int nItem = getValor(texto, "Rejeicao: Informado NCM inexistente [nItem:", "]").trimmed().toInt();
        for (const ItemNFCe& it : LerDadosDANFCe(nfe.documento.xml).itens)
            if (it.nItem == nItem) xMotivo = xMotivo + " Prod: " + it.xProd + " NCM: " + it.NCM;
    }
    if (venda.tela().cbExibirErroNFCe) Mensagem("--> " + numero + ": " + erro, tmAdvertencia);
    try {
        ExecutaQuery(c, kSqlRegistrar,
                     {situacao, chaveDe(nfe.documento), QDateTime::currentDateTime(), ctx.CodigoOperadLogado,
                      protocoloDe(nfe), erro, QString::fromUtf8(nfe.documento.xml), nfe.documento.digVal,
                      QString::fromUtf8(nfe.Retorno.xmlRetorno), cupom});
        registrarSituacao(cupom, situacaoAntes, situacao, chaveDe(nfe.documento));
    } catch (const DbError& e) {
        // the contingency step records the row again; the sale still needs its document
        qCWarning(lcEmissao, "cupom %d: situação fiscal %s não gravada: %s", cupom, qUtf8Printable(situacao),
                  qUtf8Printable(DescreverErro(e)));
    }
    if (contingenciaRegistrada) {
        // Never rebuilt: a refused document waits for the operator in the
        // document manager; anything else stays in the backlog as it is.
        if (situacao != "REJEITADO") MeuImprimirNFCeCont(cupom, false);
    } else {
        MeuImprimirNFCeCont(cupom, imprime);
    }
}

bool EmissaoNFCe::consultarAutorizacao(const QString& chave)
{
    ComponenteNFCe& nfe = DM.ACBrNFe1;
    const RetornoNFCe envio = nfe.Retorno;
    try {
        nfe.Consultar(chave);
        const int s = nfe.Retorno.cStat;
        if (s == 100 || s == 150) return true;
    } catch (const std::exception& e) {
        qCWarning(lcEmissao, "NFC-e %s: consulta: %s", qUtf8Printable(chave),
                  qUtf8Printable(semSegredos(nfe.Configuracoes, DescreverErro(e))));
    }
    nfe.Retorno = envio;
    return false;
}

const QString kSqlAutorizadaOutraChave = QStringLiteral(
    "update cupom set cupsefazsituacao='AUTORIZADO', cupsefazchave=:0, cupsefazprotocolo=:1, "
    "cupsefazhorario=:2, cupsefazusuparcod=:3, cupsefazmens=:4, cupsefazxmlretorno=:5 "
    "where cupcod=:6");

QString ChaveDaDuplicidade(const QString& xMotivo)
{
    QString motivo = xMotivo;
    const QString outra = EmissaoNFCe::getValor(motivo, "[chNFe:", "]").trimmed();
    return outra.size() == 44 ? outra : QString();
}

bool EmissaoNFCe::registrarAutorizadaAntes(int cupom)
{
    ComponenteNFCe& nfe = DM.ACBrNFe1;
    const RetornoNFCe envio = nfe.Retorno;
    const QString outra = ChaveDaDuplicidade(envio.xMotivo);
    if (outra.isEmpty() || !consultarAutorizacao(outra)) {
        nfe.Retorno = envio;
        return false;
    }
    gravarComRetentativa(DM.FDConnection1, kSqlAutorizadaOutraChave,
                         {outra, nfe.Retorno.nProt, QDateTime::currentDateTime(), ctx.CodigoOperadLogado,
                          "Autorizada a NFC-e de chave " + outra + ", enviada antes da contingência da chave " +
                              chaveDe(nfe.documento),
                          QString::fromUtf8(nfe.Retorno.xmlRetorno), cupom});
    return true;
}

void EmissaoNFCe::gravarComRetentativa(Connection& c, const QString& sql, const Parametro& p)
{
    for (int tentativa = 1;; ++tentativa) {
        try {
            ExecutaQuery(c, sql, p);
            return;
        } catch (const DbError& e) {
            qCWarning(lcEmissao, "gravação fiscal, tentativa %d: %s", tentativa, qUtf8Printable(DescreverErro(e)));
            if (tentativa < 3) {
                QThread::msleep(200);
                continue;
            }
            if (Mensagem("Não foi possível gravar a situação fiscal da venda:\n" + e.texto() + "\nTentar novamente?",
                         tmConfirmacao) == mrYes) {
                tentativa = 0;
                continue;
            }
            throw;
        }
    }
}

void EmissaoNFCe::MeuImprimirNFCeCont(int cupom, bool imprime)
{
    ComponenteNFCe& nfe = DM.ACBrNFe1;
    Connection& c = DM.FDConnection1;

    // C1, C2: a fresh offline document, unless the one held is the
    // contingency document already recorded for this sale.
    const Variante registrado =
        EncontraValor(c, "select cupsefazxml, cupsefazsituacao from cupom where cupcod=:0", cupom);
    const QByteArray xmlRegistrado = registrado[0].toString().toUtf8();
    const DadosDANFCe gravado = LerDadosDANFCe(xmlRegistrado);
    const bool mesmoDocumento = gravado.contingencia() && nfe.temDocumento() && gravado.chave == chaveDe(nfe.documento);
    if (!mesmoDocumento) {
        confirmarRelogioContingencia(cupom);
        venda.AtualizarMeuEstado(EstadoVenda::Danfe);
        ConverterOperacaoNFCe(c, cupom);
        VarianteNFCe v;
        v.offline = true;
        v.contingenciaEnvio = true;
        v.limparRetorno = false;
        GerarNFCe(DM, cupom, v);
    }

    try {
        // C3
        if (gerenciadorExibirXML && gerenciadorExibirXML())
            Mensagem(QString::fromUtf8(nfe.documento.xml), tmInformacao);
        // C4: the establishment's copy, then the consumer's
        if (imprime) {
            DM.ACBrNFeDANFCeFortes1.ViaConsumidor = false;
            ImprimirDANFCe();
            DM.ACBrNFeDANFCeFortes1.ViaConsumidor = true;
            ImprimirDANFCe();
        }
        // C5: the consumer may already hold this document, so it must reach
        // the backlog: retried, and kept in a file until the row takes it
        try {
            gravarComRetentativa(c, kSqlRegistrarContingencia,
                                 {"CONTINGENCIA", chaveDe(nfe.documento), recebimentoDe(nfe), ctx.CodigoOperadLogado,
                                  protocoloDe(nfe), xMotivo, QString::fromUtf8(nfe.documento.xml), cupom});
            registrarSituacao(cupom, registrado[1].toString(), "CONTINGENCIA", chaveDe(nfe.documento));
            if (avisarFila) avisarFila();
        } catch (const DbError& e) {
            qCWarning(lcEmissao, "cupom %d: contingência não gravada: %s", cupom, qUtf8Printable(DescreverErro(e)));
            const QString arquivo = guardarContingencia(cupom, nfe.documento.xml);
            Mensagem("A NFC-e em contingência da venda " + QString::number(cupom) +
                         " não foi gravada no banco: " + e.texto() + "\nEla foi guardada em " + arquivo +
                         " e será gravada e transmitida no próximo envio de contingências.",
                     tmAdvertencia);
        }
    } catch (const EAbort&) {
        throw;
    } catch (const std::exception& e) {
        // C6
        qCWarning(lcEmissao, "cupom %d: contingência: %s", cupom,
                  qUtf8Printable(semSegredos(nfe.Configuracoes, DescreverErro(e))));
        DM.ACBrNFeDANFCeFortes1.ViaConsumidor = true;
        const QString erro = semSegredos(nfe.Configuracoes, textoErro(e));
        if (motivoDe(e) == MotivoNFCe::SemCertificado) Mensagem("Certificado não encontrado.", tmInformacao);
        if (venda.tela().cbExibirErroNFCe) Mensagem(erro, tmAdvertencia);
    }
}

void EmissaoNFCe::confirmarRelogioContingencia(int cupom)
{
    // An offline document carries this terminal's time and cannot be
    // corrected once printed; the authority refuses it later if that time is
    // far from its own. The last difference seen decides.
    const GuardaRelogio& relogio = DM.ACBrNFe1.relogio;
    if (!relogio.exigeSupervisor()) return;
    const QString aviso = relogio.aviso();
    qCWarning(lcEmissao, "cupom %d: contingência pedida com o relógio fora: %s", cupom, qUtf8Printable(aviso));
    Mensagem(aviso + ".\nA NFC-e em contingência sairá com a data e a hora deste PDV e precisa da confirmação do "
                     "supervisor.",
             tmAdvertencia);
    try {
        venda.MeuEfetuarLoginFiscal();
    } catch (const EAbort&) {
        qCWarning(lcEmissao, "cupom %d: contingência recusada sem o supervisor", cupom);
        Mensagem("Venda não emitida em contingência: " + aviso +
                     ".\nAcerte a data e a hora do PDV; a venda será emitida de novo quando o caixa ficar livre.",
                 tmAdvertencia);
        throw;
    }
    qCInfo(lcEmissao, "cupom %d: contingência com o relógio fora confirmada pelo supervisor %d", cupom,
           ctx.CodigoFiscalLogado);
}

QString EmissaoNFCe::guardarContingencia(int cupom, const QByteArray& xml)
{
    const QString pasta = ctx.pastaDoBanco("contingencia");
    QDir().mkpath(pasta);
    const QString arquivo = pasta + "/" + QString::number(cupom) + ".xml";
    QSaveFile f(arquivo);
    if (!f.open(QIODevice::WriteOnly) || f.write(xml) != xml.size() || !f.commit())
        qCWarning(lcEmissao, "NFC-e %d: contingência não guardada em %s: %s", cupom, qUtf8Printable(arquivo),
                  qUtf8Printable(f.errorString()));
    return arquivo;
}

void EmissaoNFCe::gravarContingenciasGuardadas()
{
    QDir pasta(ctx.pastaDoBanco("contingencia"));
    for (const QFileInfo& fi : pasta.entryInfoList({"*.xml"}, QDir::Files)) {
        bool ok = false;
        const int cupom = fi.completeBaseName().toInt(&ok);
        QFile f(fi.filePath());
        if (!ok || !f.open(QIODevice::ReadOnly)) continue;
        const QByteArray xml = f.readAll();
        f.close();
        const QString chave = LerDadosDANFCe(xml).chave;
        try {
            ExecutaQuery(DM.FDConnection1,
                         "update cupom set cupsefazsituacao='CONTINGENCIA', cupsefazchave=:0, cupsefazxml=:1 "
                         "where cupcod=:2 and coalesce(cupsefazsituacao,'') <> 'AUTORIZADO'",
                         {chave, QString::fromUtf8(xml), cupom});
            qCInfo(lcEmissao, "cupom %d: situação fiscal -> CONTINGENCIA (documento guardado em arquivo), chave %s",
                   cupom, qUtf8Printable(chave));
            QFile::remove(fi.filePath());
        } catch (const DbError& e) {
            qCWarning(lcEmissao, "NFC-e %d guardada em arquivo: %s", cupom, qUtf8Printable(DescreverErro(e)));
        }
    }
}

void EmissaoNFCe::EnviarContigencia(const QString& cont)
{
    if (cont != "S" || ctx.UsaSat) return;
    gravarContingenciasGuardadas();
    const PortaVenda::Ocupado o(venda, "envio das NFC-e em contingência à SEFAZ");
    const Result r = sql_OpenQuery(
        DM.FDConnection1,
        "select cupcod from cupom where cupsefazsituacao = 'CONTINGENCIA' and cupsta = 'FECHADO' ", "");
    if (r.rows() > 0) {
        venda.setEditMens("ENVIANDO CONTIGÊNCIAS...");
        for (int i = 0; i < r.rows(); ++i) MeuImprimirNFCe(r.value(i, 0).toInt(), false);
    }
    venda.AtualizarMeuEstado(EstadoVenda::Livre);
    venda.tela().EditMensSomenteLeitura = false;
    venda.setEditMens(QString());
}

void EmissaoNFCe::TimerContigenciaTimer()
{
    if (venda.estaOcupado()) return;
    if (venda.MeuEstado() == EstadoVenda::Livre) EnviarContigencia(ctx.cont);
}
