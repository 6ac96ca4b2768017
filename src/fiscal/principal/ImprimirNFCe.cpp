// NFC-e of a closed sale: transmission, the outcome in the sale row, the
// receipt, and the offline contingency with its later transmission.
#include <QDateTime>

#include "fiscal/nfce/Danfce.h"
#include "fiscal/principal/CarregarNFCe.h"
#include "sale/TFormPrincipal.h"
#include "util/OperatorPort.h"

namespace {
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

// What the private key missing looks like in an error text.
const QString kSemChave = QStringLiteral("o conjunto de chaves não está definido");

QString textoErro(const std::exception& e) { return QString::fromUtf8(e.what()); }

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
}  // namespace

QString TFormPrincipal::getValor(QString& pTexto, const QString& pStrIni, const QString& pStrFim)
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

void TFormPrincipal::ImprimirDANFCe()
{
    PosPrinter& imp = DM.ACBrPosPrinter1;
    imp.Buffer = LinhasDANFCe(LerDadosDANFCe(DM.ACBrNFe1.documento), DM.ACBrNFeDANFCeFortes1);
    imp.Imprimir(1);
}

void TFormPrincipal::MeuImprimirNFCe(int cupom, bool imprime)
{
    ComponenteNFCe& nfe = DM.ACBrNFe1;
    Connection& c = DM.FDConnection1;
    const Variante linha = EncontraValor(c, "select cupsefazsituacao, cupsefazxml, cupnum from cupom where cupcod=:0",
                                         cupom);
    const QString numero = linha[2].toString();

    // 1. The document. A contingency document already recorded (and given to
    // the consumer) goes again exactly as stored: same key, same emission.
    const QByteArray xmlRegistrado = linha[1].toString().toUtf8();
    if (linha[0].toString() == "CONTINGENCIA" && !xmlRegistrado.isEmpty()) {
        AtualizarMeuEstado("DANFE");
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

    // 3. A printer that fails here must not turn an authorised sale into a
    // contingency one: the outcome is recorded first, the error follows.
    std::exception_ptr erroImpressao;
    try {
        nfe.Enviar(1);
        if (imprime) {
            try {
                ImprimirDANFCe();
                if (ctx.UsaTef && ctx.imprimeTEF && DM.ImprimeTEF) DM.ImprimeTEF();
            } catch (const PrinterErro&) {
                erroImpressao = std::current_exception();
            }
        }
        const int cStat = nfe.Retorno.cStat;
        if (cStat == 100 || cStat == 150 || cStat == 204) {
            ExecutaQuery(c, kSqlRegistrar,
                         {"AUTORIZADO", chaveDe(nfe.documento), QDateTime::currentDateTime(), ctx.CodigoOperadLogado,
                          protocoloDe(nfe), semSegredos(nfe.Configuracoes, nfe.Retorno.xMotivo),
                          QString::fromUtf8(nfe.documento.xml), nfe.documento.digVal,
                          QString::fromUtf8(nfe.Retorno.xmlRetorno), cupom});
        } else if (cStat == 104) {
            Mensagem("--> " + numero + " já autorizado na Receita. Utilize a opção \"Protocolar\" caso necessário.",
                     tmInformacao);
        } else if (contingenciaRegistrada) {
            MeuImprimirNFCeCont(cupom, false);
        } else {
            MeuImprimirNFCeCont(cupom, imprime);
        }
    } catch (const EAbort&) {
        throw;
    } catch (const std::exception& e) {
        // 4.
        const QString erro = semSegredos(nfe.Configuracoes, textoErro(e));
        // the authority's reason; the error itself when no answer came (no
        // network, an HTML page...), so the row always says why
        xMotivo = nfe.Retorno.xMotivo.isEmpty() ? erro : semSegredos(nfe.Configuracoes, nfe.Retorno.xMotivo);
        QString situacao = "NAO ENVIADO";
        const QString m = erro.toLower();
        if (m.contains("duplicidade") || m.contains("rejeicao")) situacao = "REJEITADO";
        if (m.contains(kSemChave)) Mensagem("Certificado não encontrado.", tmInformacao);
        if (m.contains("rejeicao: informado ncm inexistente")) {
            situacao = "REJEITADO";
            // the blank after the colon is optional: the number is trimmed anyway
            QString texto = erro;
            const int nItem = getValor(texto, "Rejeicao: Informado NCM inexistente [nItem:", "]").trimmed().toInt();
            for (const ItemNFCe& it : LerDadosDANFCe(nfe.documento.xml).itens)
                if (it.nItem == nItem) xMotivo = xMotivo + " Prod: " + it.xProd + " NCM: " + it.NCM;
        }
        if (tela.cbExibirErroNFCe) Mensagem("--> " + numero + ": " + erro, tmAdvertencia);
        ExecutaQuery(c, kSqlRegistrar,
                     {situacao, chaveDe(nfe.documento), QDateTime::currentDateTime(), ctx.CodigoOperadLogado,
                      protocoloDe(nfe), erro, QString::fromUtf8(nfe.documento.xml), nfe.documento.digVal,
                      QString::fromUtf8(nfe.Retorno.xmlRetorno), cupom});
        if (contingenciaRegistrada) {
            // Never rebuilt: a refused document waits for the operator in the
            // document manager; anything else stays in the backlog as it is.
            if (situacao != "REJEITADO") MeuImprimirNFCeCont(cupom, false);
        } else {
            MeuImprimirNFCeCont(cupom, imprime);
        }
    }
    if (erroImpressao) std::rethrow_exception(erroImpressao);
}

void TFormPrincipal::MeuImprimirNFCeCont(int cupom, bool imprime)
{
    ComponenteNFCe& nfe = DM.ACBrNFe1;
    Connection& c = DM.FDConnection1;

    // C1, C2: a fresh offline document, unless the one held is the
    // contingency document already recorded for this sale.
    const QByteArray xmlRegistrado = EncontraValor(c, "select cupsefazxml from cupom where cupcod=:0", cupom)
                                         .toString()
                                         .toUtf8();
    const DadosDANFCe gravado = LerDadosDANFCe(xmlRegistrado);
    const bool mesmoDocumento = gravado.contingencia() && nfe.temDocumento() && gravado.chave == chaveDe(nfe.documento);
    if (!mesmoDocumento) {
        AtualizarMeuEstado("DANFE");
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
        // C5
        ExecutaQuery(c, kSqlRegistrarContingencia,
                     {"CONTINGENCIA", chaveDe(nfe.documento), recebimentoDe(nfe), ctx.CodigoOperadLogado,
                      protocoloDe(nfe), xMotivo, QString::fromUtf8(nfe.documento.xml), cupom});
    } catch (const EAbort&) {
        throw;
    } catch (const std::exception& e) {
        // C6
        DM.ACBrNFeDANFCeFortes1.ViaConsumidor = true;
        const QString erro = semSegredos(nfe.Configuracoes, textoErro(e));
        if (erro.toLower().contains(kSemChave)) Mensagem("Certificado não encontrado.", tmInformacao);
        if (tela.cbExibirErroNFCe) Mensagem(erro, tmAdvertencia);
    }
}

void TFormPrincipal::EnviarContigencia(const QString& cont)
{
    if (cont != "S" || ctx.UsaSat) return;
    const Result r = sql_OpenQuery(
        DM.FDConnection1,
        "select cupcod from cupom where cupsefazsituacao = 'CONTINGENCIA' and cupsta = 'FECHADO' ", "");
    if (r.rows() > 0) {
        setEditMens("ENVIANDO CONTIGÊNCIAS...");
        for (int i = 0; i < r.rows(); ++i) MeuImprimirNFCe(r.value(i, 0).toInt(), false);
    }
    AtualizarMeuEstado("LIVRE");
    tela.EditMensSomenteLeitura = false;
    setEditMens(QString());
}

void TFormPrincipal::TimerContigenciaTimer()
{
    if (MeuEstado() == "LIVRE") EnviarContigencia(ctx.cont);
}
