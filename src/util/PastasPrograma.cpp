/*
 * Works out the read-only data folder and the writable state folder from the executable's folder
 * and the environment, and picks a data file from the two.
 */
#include "util/PastasPrograma.h"

#include <QDir>
#include <QFileInfo>

namespace {
// the installed layout's data folder, relative to the executable's
const QString kDadosInstalados = QStringLiteral("../share/velmora-pdv");
}  // namespace

PastasPrograma PastasDoPrograma(const QString& pastaExecutavel)
{
    const QDir exe(pastaExecutavel);
    // For an executable in /opt/x/bin this is /opt/x/share/velmora-pdv; the installed layout is
    // recognised only by that folder existing.
    const QString instalados = QDir::cleanPath(exe.filePath(kDadosInstalados));
    PastasPrograma p;
    const bool instalado = QFileInfo(instalados).isDir();
    p.dados = instalado ? instalados : QDir::cleanPath(pastaExecutavel);
    const QString home = qEnvironmentVariable("VELMORA_PDV_HOME");
    if (!home.isEmpty()) {
        p.estado = QDir::cleanPath(home);
    } else if (!instalado) {
        p.estado = p.dados;
    } else {
        QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
        // A relative XDG_DATA_HOME is treated like an unset one.
        if (xdg.isEmpty() || !QDir::isAbsolutePath(xdg)) xdg = QDir::homePath() + "/.local/share";
        p.estado = QDir::cleanPath(xdg + "/velmora-pdv");
    }
    return p;
}

QString PastaDadosPrograma()
{
    // Computed once, on the first call, from /proc/self/exe; later changes to the environment have
    // no effect.
    static const QString pasta = PastasDoPrograma(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath()).dados;
    return pasta;
}

QString ResolverArquivo(const QString& estado, const QString& dados, const QString& arquivo)
{
    const QString proprio = estado + '/' + arquivo;
    // Here the state path is returned even when no file exists there, so a caller that writes it
    // creates it in the writable folder.
    if (dados.isEmpty() || dados == estado || QFileInfo::exists(proprio)) return proprio;
    const QString instalado = dados + '/' + arquivo;
    return QFileInfo::exists(instalado) ? instalado : proprio;
}
