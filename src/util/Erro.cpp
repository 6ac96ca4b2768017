#include "util/Erro.h"

QString Erro::origem() const
{
    // the compiler's path is the build machine's: from the source tree on
    QString arquivo = QString::fromUtf8(onde_.file_name());
    for (const char* raiz : {"/src/", "/tests/", "/sim/", "/bench/"}) {
        const qsizetype i = arquivo.lastIndexOf(QLatin1String(raiz));
        if (i >= 0) {
            arquivo = arquivo.mid(i + 1);
            break;
        }
    }
    return arquivo + ':' + QString::number(onde_.line()) + ' ' + QString::fromUtf8(onde_.function_name());
}

QString DescreverErro(const std::exception& e)
{
    const QString texto = QString::fromUtf8(e.what()).simplified();
    if (const auto* erro = dynamic_cast<const Erro*>(&e)) return texto + " [" + erro->origem() + ']';
    return texto;
}

QString DescreverErroAtual()
{
    try {
        throw;
    } catch (const std::exception& e) {
        return DescreverErro(e);
    } catch (...) {
        return QStringLiteral("exceção sem texto");
    }
}
