#include "Impressora.h"

#include <QFile>

#include "printer/EscPosDecoder.h"

QStringList LerImpressora(const QString& arquivo, qsizetype* lidos)
{
    QFile f(arquivo);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QByteArray bytes = f.readAll();
    if (lidos) {
        const qsizetype fim = bytes.size();
        bytes = bytes.mid(*lidos);
        *lidos = fim;
    }
    return bytes.isEmpty() ? QStringList() : DecodificarEscPos(bytes);
}
