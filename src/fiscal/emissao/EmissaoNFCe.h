#pragma once
// NFC-e issuing at the terminal: the signed document of a closed sale built
// or reloaded, its transmission, the outcome in the sale row, the receipt,
// and the offline contingency with its later transmission.
#include <QByteArray>
#include <QString>
#include <functional>

#include "core/Contexto.h"
#include "core/PortaVenda.h"
#include "core/TDM.h"
#include "db/Query.h"

// The outcome of a fiscal document in its sale row (NFC-e and SAT alike):
// situation, key, time, user, protocol, message, XML, digest, raw answer, cupcod.
extern const QString kSqlRegistrar;
// 539 (the number authorised under another key, a document sent before going
// offline): the key the authority names, empty when there is none.
QString ChaveDaDuplicidade(const QString& xMotivo);
// Records the sale authorised under that other key: :0 key, :1 protocol,
// :2 moment, :3 user, :4 message, :5 the answer, :6 the sale.
extern const QString kSqlAutorizadaOutraChave;

class EmissaoNFCe {
public:
    EmissaoNFCe(PortaVenda& venda, Contexto& ctx, TDM& dm);

    // The signed NFC-e of a closed sale as the only document of DM.ACBrNFe1:
    // reloaded when the sale row already stores one, else built (offline
    // contingency when offline or cbOffline), signed, checked against the
    // schemas and stored. A non-fiscal sale first moves to the fiscal operation.
    void MeuCarregarNFCe(int cupom, bool offline);
    // Builds or reloads, transmits, records and prints the NFC-e of a closed
    // sale; anything but an authorisation ends in an offline contingency issue.
    void MeuImprimirNFCe(int cupom, bool imprime);
    void MeuImprimirNFCeCont(int cupom, bool imprime);
    // After a send with no answer: true when the authority holds the key
    // authorised (nfe.Retorno then carries its protocol).
    bool consultarAutorizacao(const QString& chave);
    // A 539 (the number authorised under another key): records that
    // document's key and protocol when the authority confirms it.
    bool registrarAutorizadaAntes(int cupom);
    // A fiscal outcome written with retries; the operator is asked before
    // giving up, and the failure is then thrown.
    static void gravarComRetentativa(Connection& c, const QString& sql, const Parametro& p);
    // A printed contingency document the database refused, kept in the
    // program folder (contingencia/<cupcod>.xml) until its row takes it.
    QString guardarContingencia(int cupom, const QByteArray& xml);
    void gravarContingenciasGuardadas();
    // Before a fresh offline document: with the terminal's clock last seen
    // too far from the authority's, the supervisor confirms it or EAbort
    // (the operator told; the sale stays to be issued).
    void confirmarRelogioContingencia(int cupom);
    // Transmits the contingency backlog (cont = pdv.pdvenvcont).
    void EnviarContigencia(const QString& cont);
    // The 30-minute timer: only in "LIVRE".
    void TimerContigenciaTimer();
    // Prints the document held by the NFC-e component (one copy).
    void ImprimirDANFCe();
    // Text between the markers (case ignored); pTexto keeps the rest from pStrFim on.
    static QString getValor(QString& pTexto, const QString& pStrIni, const QString& pStrFim);

    // Reason of the latest transmission error.
    QString xMotivo;
    // Called before an online send and when a document joins the backlog:
    // the background sender checks the authority then.
    std::function<void()> avisarFila;
    // The document manager, when open, tells whether to show each signed XML.
    std::function<bool()> gerenciadorExibirXML;

private:
    PortaVenda& venda;
    Contexto& ctx;
    TDM& DM;
};
