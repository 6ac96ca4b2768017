#pragma once
// The consumer's QR code (version 2, online and offline forms) and the
// per-state addresses it points to. The addresses live in one data file
// (qrcode-urls.json, beside the program) that a store may correct when its
// state moves them, without a new build.
#include <QByteArray>
#include <QString>

// Base address of the QR code and the urlChave text of one state and
// environment (1 production, 2 homologation). Throws ErroNFCe when the file
// cannot be read or has no entry for them.
struct EnderecosQrCode {
    QString qrCode;
    QString urlChave;
};
EnderecosQrCode EnderecosNFCe(const QString& arquivo, const QString& uf, int tpAmb);
// Where the file is looked for when the configuration names none.
QString ArquivoQrCodePadrao();

// SHA-1 of text + CSC as 40 upper-case hex digits. The CSC is wiped from
// the working buffer afterwards.
QString HashQrCode(const QString& parametros, const QString& csc);

// "<url>?p=<chave>|2|<tpAmb>|<idCSC>|<hash>"
QString QrCodeOnline(const QString& url, const QString& chave, int tpAmb, const QString& idCSC, const QString& csc);
// "<url>?p=<chave>|2|<tpAmb>|<dd>|<vNF>|<digVal hex>|<idCSC>|<hash>"
QString QrCodeOffline(const QString& url, const QString& chave, int tpAmb, int diaEmissao, const QString& vNF,
                      const QString& digestValue, const QString& idCSC, const QString& csc);

// The CSC id as the QR code writes it: no leading zeros ("000001" -> "1").
QString IdCscQrCode(const QString& idCSC);
// The DigestValue text written as hex, two digits per character.
QString DigValHex(const QString& digestValue);
