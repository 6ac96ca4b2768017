#pragma once
// The CF-e extract for the receipt printer: tagged lines (the PosPrinter
// markup) of a sale coupon and of a cancellation coupon, laid out as the SAT
// extract: issuer, "Extrato No.", the consumer, items, totals, payments and
// change, the approximate taxes, the SAT's number and the emission, the key
// in groups, the QR code and the consultation text.
#include <QString>
#include <QStringList>

#include "fiscal/sat/DadosCFe.h"

// Settings of the extract report (the data module's ACBrSATExtratoFortes1).
struct ConfigExtratoSAT {
    QString Sistema = QStringLiteral("VelmoraPDV");
    QString Site = QStringLiteral("www.velmora.com.br");
    QString MsgAppQRCode = QStringLiteral(
        "Consulte o QR Code pelo aplicativo  \"De olho na nota\", disponível na AppStore (Apple) e PlayStore (Android)");
    int Colunas = 48;
    int ColunasCondensada = 64;
};

QStringList LinhasExtratoSAT(const DadosCFe& cfe, const ConfigExtratoSAT& cfg);
QStringList LinhasExtratoCancelamentoSAT(const DadosCFeCanc& canc, const ConfigExtratoSAT& cfg);

// The key in 11 groups of 4 digits.
QString FormatarChaveCFe(const QString& chave);
// Extract wording of a payment code ("Dinheiro", "Cartão de Crédito"...).
QString DescricaoMeioPagamento(const QString& cMP);
