#pragma once
// JasperReports files in "relatorios" beside the program, shown by the Java
// viewer in "jasperviewer" beside the program. The viewer is started
// detached with an argument list (no shell in between), so a parameter value
// with blanks arrives as one argument.
#include <QDate>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>

enum TFormatoSaida { tsVisualizacao, tsPDF, tsXLS, tsHTML, tsImpressora };

// "VIS", "PDF", "XLS", "HTML"; the printer has no word of its own.
QString TFormatoSaidaToStr(TFormatoSaida formato);

class TRelatorioJasper {
public:
    // p_Arquivo: the report's name inside "relatorios".
    explicit TRelatorioJasper(const QString& p_Arquivo) : Arquivo(p_Arquivo) {}
    static TRelatorioJasper Create(const QString& p_Arquivo) { return TRelatorioJasper(p_Arquivo); }

    // Integers in decimal, dates as yyyy-mm-dd.
    void addParametro(const QString& p_key, const QString& p_valor);
    void addParametro(const QString& p_key, const char* p_valor) { addParametro(p_key, QString::fromUtf8(p_valor)); }
    void addParametro(const QString& p_key, int p_valor);
    void addParametro(const QString& p_key, const QDate& p_valor);

    QString Arquivo;
    QList<QPair<QString, QString>> Parametros;
};

class TRelatorioVisualizador {
public:
    // Starts a program detached; false when it could not start. Unset: QProcess.
    using Lancador = std::function<bool(const QString& programa, const QStringList& argumentos)>;
    static Lancador lancador;

    explicit TRelatorioVisualizador(QString pastaPrograma) : pasta_(std::move(pastaPrograma)) {}

    // The viewer's jar is beside the program and java is on the PATH: a
    // fresh terminal has neither until the store installs them.
    bool instalado() const;
    QString jar() const { return pasta_ + "/jasperviewer/jasperviewer.jar"; }

    // Shows the report; a viewer that does not start is reported to the operator.
    void executar(const TRelatorioJasper& relatorio, TFormatoSaida formato);
    // valida_parametros: an empty value goes as "0" (the viewer rejects empty ones).
    bool abrirJasper(const QString& relatorio, const QList<QPair<QString, QString>>& parametros,
                     TFormatoSaida formato_saida, bool valida_parametros);

    // The command line abrirJasper runs: "java" and its arguments.
    QStringList argumentos(const QString& relatorio, const QList<QPair<QString, QString>>& parametros,
                           TFormatoSaida formato_saida, bool valida_parametros) const;

private:
    QString pasta_;
};
