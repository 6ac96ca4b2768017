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

#include "tls/CertificateStore.h"

// A failure of the component: the text carries the authority's words when
// there are any ("Rejeicao: ...", "Duplicidade de NF-e ..."), or says which
// field of the document is wrong.
class ErroNFCe : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    QString texto() const { return QString::fromUtf8(what()); }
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

    // Status changes for the status window.
    std::function<void(StatusNFe)> OnStatusChange;

private:
    // the parsed document, kept between signing and validating
    struct Interno;
    std::unique_ptr<Interno> interno_;
};
