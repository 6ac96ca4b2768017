#pragma once
// "VelmoraPDV.ini": Windows-style sections and key=value lines. Every value is
// text; a missing section or key reads as "Erro ao ler o valor" and is passed
// on unchanged, so a missing key makes the connection fail instead of
// falling back to something.
#include <QHash>
#include <QString>
#include <QStringList>

inline const QString kErroLerValor = QStringLiteral("Erro ao ler o valor");
inline const QString kArquivoConfig = QStringLiteral("VelmoraPDV.ini");
// Default host and password of the configuration template, shipped beside the program.
inline const QString kArquivoPadrao = QStringLiteral("VelmoraPDV.padrao.ini");

class ConfigIni {
public:
    // Unreadable or missing file gives an empty configuration.
    static ConfigIni ler(const QString& caminho);
    static ConfigIni deTexto(const QString& texto);
    QString valor(const QString& secao, const QString& chave, const QString& padrao = kErroLerValor) const;
    // Every key of `origem` replaces the same key of `destino` (training
    // sections over the everyday ones).
    void sobrepor(const QString& origem, const QString& destino);
    // `destino` becomes a copy of `origem`, or is gone when there is none.
    void substituir(const QString& origem, const QString& destino);
private:
    QHash<QString, QHash<QString, QString>> secoes_;
};

// Lines the configuration form starts with, using the default host and
// password read from `arquivoPadrao`.
QStringList ModeloConfiguracao(const QString& arquivoPadrao);

// The text with `chave` of `secao` set to `valor` (the section added at the
// end when missing); every other line kept as it was.
QString DefinirValorIni(const QString& texto, const QString& secao, const QString& chave, const QString& valor);

// Writes the configuration text readable by its owner only (it holds
// database passwords). Throws std::runtime_error on failure.
void GravarConfiguracao(const QString& caminho, const QString& texto);
