#pragma once
// The consumer receipt of an NFC-e (DANFCe) for the receipt printer: tagged
// lines (the PosPrinter markup) laid out in the order the NFC-e receipt
// standard gives: issuer, contingency notice, items, totals, payments and
// change, the key consultation, the QR code, the consumer, the document's
// number and protocol, fiscal and contributor messages.
// Everything printed comes from the signed XML, plus the protocol of the
// authorisation when there is one.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

#include "fiscal/nfce/ComponenteNFCe.h"

// Settings of the receipt report (the data module's ACBrNFeDANFCeFortes1).
struct ConfigDANFCe {
    QString Impressora;          // the printer queue (pdvimpressoranfce)
    bool MostraPreview = false;  // pdvpreviewdanfe = "S"
    bool ViaConsumidor = true;   // consumer copy (true) or the establishment's (false)
    QString Sistema = QStringLiteral("VelmoraPDV");
    QString Site = QStringLiteral("www.velmora.com.br");
    int Colunas = 48;            // normal font
    int ColunasCondensada = 64;  // condensed font (the access key)
};

// What the receipt reads from the document.
struct DadosDANFCe {
    QString chave;                       // 44 digits
    QString tpAmb, tpEmis, nNF, serie, dhEmi, dhCont, xJust;
    QString emitCNPJ, emitCPF, emitIE, emitxNome, emitxFant;
    QString xLgr, nro, xCpl, xBairro, xMun, UF, CEP;
    QString destCNPJ, destCPF, destIdEstrangeiro, destxNome;
    std::vector<ItemNFCe> itens;
    std::vector<PagamentoNFCe> pag;
    QString vProd, vDesc, vOutro, vFrete, vSeg, vNF, vTotTrib, vTroco;
    QString infAdFisco, infCpl;
    QString qrCode, urlChave;
    QString nProt, dhRecbto;              // authorisation, when there is one
    bool contingencia() const { return tpEmis == "9"; }
};

// Reads the NFe (or nfeProc) XML; missing parts stay empty.
DadosDANFCe LerDadosDANFCe(const QByteArray& xml);
// The document held by the component, with its protocol when authorised.
DadosDANFCe LerDadosDANFCe(const DocumentoNFCe& doc);

// The tagged lines of one copy, ending with the paper cut.
QStringList LinhasDANFCe(const DadosDANFCe& d, const ConfigDANFCe& cfg);

// "99.999.999/9999-99", "999.999.999-99"; other texts unchanged.
QString FormatarCNPJCPF(const QString& numero);
// The key in 11 groups of 4 digits.
QString FormatarChaveNFCe(const QString& chave);
