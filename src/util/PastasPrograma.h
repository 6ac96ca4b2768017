#pragma once
// Where the program finds its files. In the build tree everything lives beside
// the executable. Installed (bin/velmora-pdv beside share/velmora-pdv/), the
// read-only data comes from the share folder and the terminal's own state
// (configuration, certificates, log, contingency...) from a writable folder of
// the user: $VELMORA_PDV_HOME, else $XDG_DATA_HOME/velmora-pdv, else
// ~/.local/share/velmora-pdv. Decided from the layout, not from whether the
// executable's folder is writable: root may write to /usr/bin, and must not.
#include <QString>

struct PastasPrograma {
    QString estado;   // writable: VelmoraPDV.ini, certificados/, log/, ...
    QString dados;    // read-only: schemas, web-service table, picture
};

// The two folders for an executable in pastaExecutavel (environment read now).
PastasPrograma PastasDoPrograma(const QString& pastaExecutavel);

// The running executable's read-only data folder.
QString PastaDadosPrograma();

// A data file: the one in `estado` when there is one (a store's copy wins),
// else the one in `dados` when there is one, else the path in `estado`.
QString ResolverArquivo(const QString& estado, const QString& dados, const QString& arquivo);
