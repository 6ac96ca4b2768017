#include "fiscal/nfce/QrCodeNFCe.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <mutex>

#include "fiscal/nfce/ComponenteNFCe.h"
#include "util/PastasPrograma.h"

namespace {
struct Cache {
    std::mutex m;
    QString arquivo;
    QDateTime alterado;
    QJsonObject raiz;
};
Cache& cache()
{
    static Cache c;
    return c;
}

// Read once and again only when the file changes: a store may correct it
// while the program runs.
QJsonObject lerArquivo(const QString& arquivo)
{
    Cache& c = cache();
    std::lock_guard<std::mutex> trava(c.m);
    const QFileInfo fi(arquivo);
    if (c.arquivo == arquivo && c.alterado == fi.lastModified() && !c.raiz.isEmpty()) return c.raiz;
    QFile f(arquivo);
    if (!f.open(QIODevice::ReadOnly))
        throw ErroNFCe(("Arquivo de endereços do QR Code da NFC-e não encontrado: " + arquivo).toStdString());
    QJsonParseError erro{};
    const QJsonDocument d = QJsonDocument::fromJson(f.readAll(), &erro);
    if (!d.isObject())
        throw ErroNFCe(("Arquivo de endereços do QR Code da NFC-e inválido (" + arquivo + "): " + erro.errorString())
                           .toStdString());
    c.arquivo = arquivo;
    c.alterado = fi.lastModified();
    c.raiz = d.object();
    return c.raiz;
}
}  // namespace

QString ArquivoQrCodePadrao()
{
    static const QString arquivo = PastaDadosPrograma() + "/nfce/qrcode-urls.json";
    return arquivo;
}

EnderecosQrCode EnderecosNFCe(const QString& arquivo, const QString& uf, int tpAmb)
{
    const QJsonObject raiz = lerArquivo(arquivo.isEmpty() ? ArquivoQrCodePadrao() : arquivo);
    const QString ambiente = tpAmb == 1 ? QStringLiteral("producao") : QStringLiteral("homologacao");
    const QJsonObject e = raiz.value(uf.toUpper()).toObject().value(ambiente).toObject();
    EnderecosQrCode r{e.value("qrCode").toString().trimmed(), e.value("urlChave").toString().trimmed()};
    if (r.qrCode.isEmpty() || r.urlChave.isEmpty())
        throw ErroNFCe(("Endereço do QR Code ou da consulta da NFC-e não cadastrado para " + uf + " (" + ambiente +
                        ") em qrcode-urls.json")
                           .toStdString());
    return r;
}

QString HashQrCode(const QString& parametros, const QString& csc)
{
    QByteArray dados = parametros.toUtf8();
    dados += csc.toUtf8();
    const QByteArray h = QCryptographicHash::hash(dados, QCryptographicHash::Sha1).toHex().toUpper();
    dados.fill('\0');
    return QString::fromLatin1(h);
}

QString IdCscQrCode(const QString& idCSC)
{
    QString s = idCSC.trimmed();
    while (s.size() > 1 && s.startsWith('0')) s.remove(0, 1);
    return s;
}

QString DigValHex(const QString& digestValue) { return QString::fromLatin1(digestValue.toLatin1().toHex()); }

QString QrCodeOnline(const QString& url, const QString& chave, int tpAmb, const QString& idCSC, const QString& csc)
{
    const QString p = chave + "|2|" + QString::number(tpAmb) + "|" + IdCscQrCode(idCSC);
    return url + "?p=" + p + "|" + HashQrCode(p, csc);
}

QString QrCodeOffline(const QString& url, const QString& chave, int tpAmb, int diaEmissao, const QString& vNF,
                      const QString& digestValue, const QString& idCSC, const QString& csc)
{
    const QString p = chave + "|2|" + QString::number(tpAmb) + "|" + QString::number(diaEmissao).rightJustified(2, '0') +
                      "|" + vNF + "|" + DigValHex(digestValue) + "|" + IdCscQrCode(idCSC);
    return url + "?p=" + p + "|" + HashQrCode(p, csc);
}
