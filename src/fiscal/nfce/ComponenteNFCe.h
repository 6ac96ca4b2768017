#pragma once
// The NFC-e component held by the data module: its settings, the one
// document it holds, and the authority's web services. The document is
// built from the sale rows (MontarNFCe), signed, checked against the
// official schemas and sent; the outcome of the last call stays readable.
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "fiscal/nfce/GuardaRelogio.h"
#include "tls/CertificateStore.h"
#include "util/Erro.h"

// Why a call of the component failed, for the issuing flow to decide on
// (rejected, contingency, a message about the certificate) without reading
// the text.
enum class MotivoNFCe {
    Outro,              // the document or the settings (the text names the field or the file)
    SemCertificado,     // the store's certificate or its private key is not loaded
    SchemaInvalido,     // the official schema refused the document here, before sending
    SemResposta,        // no answer: no network, time-out, connection cut, TLS handshake refused
    RespostaInvalida,   // something answered that is not the service (HTML page, broken XML, HTTP error)
    Rejeitada,          // the authority refused it (cStat 2xx-9xx but the ones below)
    Duplicidade,        // the authority already holds the number (204, 539)
    Denegada,           // use denied (110, 205, 301-303)
    ServicoParalisado,  // 108, 109
    EmProcessamento     // the lot still in processing after the polls (105)
};
// The reason an answer's cStat gives (the authority's result table).
MotivoNFCe MotivoDoCStat(int cStat);
const char* NomeMotivoNFCe(MotivoNFCe m);

// A failure of the component: the text carries the authority's words when
// there are any ("Rejeicao: ...", "Duplicidade de NF-e ..."), or says which
// field of the document is wrong; motivo() and cStat() say what it means.
class ErroNFCe : public Erro {
public:
    using Erro::Erro;   // MotivoNFCe::Outro
    ErroNFCe(MotivoNFCe motivo, const QString& texto, int cStat = 0,
             std::source_location onde = std::source_location::current())
        : Erro(texto, onde), motivo_(motivo), cStat_(cStat) {}
    MotivoNFCe motivo() const { return motivo_; }
    // The authority's status code when the failure is its answer; 0 otherwise.
    int cStat() const { return cStat_; }
    // The authority refused the document itself (it is not authorised and
    // sending it again as it is will not change that).
    bool recusada() const { return motivo_ == MotivoNFCe::Rejeitada || motivo_ == MotivoNFCe::Duplicidade; }

private:
    MotivoNFCe motivo_ = MotivoNFCe::Outro;
    int cStat_ = 0;
};

enum class StatusNFe {
    Ocioso, StatusServico, Enviando, Recebendo, Consultando, Cancelando, Inutilizando, ConsultandoRecibo,
    ConsultandoCadastro, Email, CartaCorrecao, Evento
};

struct ConfigNFCe {
    QString uf = "SP";                 // store's state (sigla)
    int ambiente = 2;                  // 1 production, 2 homologation
    QString idCSC, csc;                // taxpayer security code (secret)
    QString numeroSerieCertificado;
    QString pastaCertificados;
    QString pastaSchemas;              // the official 4.00 schemas
    QString arquivoQrCode;             // QR-code and urlChave addresses per state (qrcode-urls.json)
    QString arquivoServicos;           // web-service addresses per state and environment
    int timeoutMs = 15000;
    int tentativas = 8;
    int aguardarConsultaRetMs = 5000;
    // stored vocabulary of the security settings (kept as read)
    QString sslLib = "libCustom", sslCryptLib = "cryNone", sslHttpLib = "httpWinHttp",
            sslXmlSignLib = "xsNone", sslType = "LT_all";
};

// One item as the document holds it (for the receipt and error texts).
struct ItemNFCe {
    int nItem = 0;
    QString cProd, cEAN, xProd, NCM, CFOP, uCom;
    QString qCom, vUnCom, vProd, vDesc;   // as written in the XML
};

struct PagamentoNFCe {
    QString tPag, xPag, vPag, tBand, cAut, CNPJ;
};

// The document the component holds.
struct DocumentoNFCe {
    QByteArray xml;        // the signed NFe element (with infNFeSupl)
    QString chave;         // 44 digits
    QString nNF, serie, tpEmis, dhEmi, dhCont, xJust;
    QString digVal;        // DigestValue of the signature
    QString qrCode;        // the QR-code text
    QString urlChave;
    // what the receipt prints
    QString emitCNPJ, emitIE, emitxNome, emitxFant, emitEndereco;
    QString destCPFCNPJ, destxNome;
    std::vector<ItemNFCe> itens;
    std::vector<PagamentoNFCe> pag;
    QString vProd, vDesc, vNF, vTroco, vTotTrib, infCpl;
    // filled after a transmission
    QString nProt, dhRecbto, xMotivoProt;
    int cStatProt = 0;
};

// The outcome of the last web-service call.
struct RetornoNFCe {
    int cStat = 0;              // the document's protocol status when the lot was processed, else the lot's
    QString xMotivo;
    QDateTime dhRecbto;
    QString nProt;
    QString chNFe;              // key the answer is about
    QString digVal;             // digest value the authority holds for the document
    QByteArray xmlEnvio;        // what was sent (SOAP body)
    QByteArray xmlRetorno;      // raw answer
};

class ComponenteNFCe {
public:
    ComponenteNFCe();
    ~ComponenteNFCe();

    ConfigNFCe Configuracoes;
    // The store's certificate, loaded by the configuration.
    Certificado certificado;

    DocumentoNFCe documento;
    bool temDocumento() const { return !documento.xml.isEmpty(); }
    // Drops the document held (the outcome of the last call, Retorno, stays).
    void Limpar();

    // Signs the document held (its xml must carry an unsigned infNFe with
    // its Id) and fills chave, digVal and infNFeSupl; throws ErroNFCe.
    void Assinar();
    // Checks the document against the official schema; throws ErroNFCe
    // naming the field that is wrong.
    void Validar();
    // Takes a stored signed XML back as the document held.
    void CarregarXML(const QByteArray& xml);

    // Web services; each sets Retorno and throws ErroNFCe on an error or a
    // rejection (the text carries the authority's words).
    void Enviar(int lote);                      // synchronous authorisation of the document held
    void Consultar(const QString& chave = {});  // protocol query
    void StatusServico();
    // Cancellation event 110111 of an authorised document.
    void EnviarEventoCancelamento(const QString& chave, const QString& nProt, const QString& xJust);
    RetornoNFCe Retorno;
    // The terminal's clock against the authority's, from every answer.
    GuardaRelogio relogio;

    // Status changes for the status window.
    std::function<void(StatusNFe)> OnStatusChange;

private:
    // the parsed document, kept between signing and validating
    struct Interno;
    std::unique_ptr<Interno> interno_;
};
