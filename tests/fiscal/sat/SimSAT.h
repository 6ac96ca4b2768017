#pragma once
// The SAT emulator library (sim/sat) for a test: a state folder of its own
// named in VELMORA_SAT_SIM_DIR, its configuration and knobs written as the
// test needs, and what it logged read back.
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

struct SimSAT {
    // the emulator's defaults (README.md)
    static constexpr const char* kCodigo = "12345678";
    static constexpr const char* kCnpjSH = "16716114000172";
    static constexpr const char* kSignAC = "SGR-SAT SISTEMA DE GESTAO E RETAGUARDA DO SAT";
    static constexpr const char* kEmitCNPJ = "11111111111111";

    QTemporaryDir dir;
    SimSAT() { qputenv("VELMORA_SAT_SIM_DIR", dir.path().toUtf8()); }
    ~SimSAT() { qunsetenv("VELMORA_SAT_SIM_DIR"); }

    static QString biblioteca() { return QStringLiteral(VELMORA_SATSIM); }
    // The terminal row's settings that point it at this emulator.
    static QString sqlTerminal()
    {
        return "update pdv set pdvusasat='S', pdvsatdll='" + biblioteca() + "', pdvsatcodativacao='" + kCodigo +
               "', pdvsatshcnpj='" + kCnpjSH + "', pdvsatshassinatura='" + kSignAC + "'";
    }

    void gravar(const QString& nome, const QJsonObject& o)
    {
        QFile f(dir.filePath(nome));
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(QJsonDocument(o).toJson());
    }
    void config(const QJsonObject& o) { gravar("config.json", o); }
    void controle(const QJsonObject& o) { gravar("controle.json", o); }
    QJsonObject ler(const QString& nome) const
    {
        QFile f(dir.filePath(nome));
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QJsonDocument::fromJson(f.readAll()).object();
    }
    QJsonObject estado() const { return ler("estado.json"); }
    // "Funcao sessao codigo", one per call.
    QStringList chamadas() const
    {
        QFile f(dir.filePath("chamadas.log"));
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    QStringList chamadasDe(const QString& funcao) const { return chamadas().filter(QRegularExpression("^" + funcao + " ")); }
};
