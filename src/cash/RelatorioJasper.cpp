#include "cash/RelatorioJasper.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include "util/OperatorPort.h"

TRelatorioVisualizador::Lancador TRelatorioVisualizador::lancador;

QString TFormatoSaidaToStr(TFormatoSaida formato)
{
    switch (formato) {
    case tsVisualizacao: return "VIS";
    case tsPDF: return "PDF";
    case tsXLS: return "XLS";
    case tsHTML: return "HTML";
    case tsImpressora: break;
    }
    return QString();
}

void TRelatorioJasper::addParametro(const QString& p_key, const QString& p_valor) { Parametros.append({p_key, p_valor}); }

void TRelatorioJasper::addParametro(const QString& p_key, int p_valor) { addParametro(p_key, QString::number(p_valor)); }

void TRelatorioJasper::addParametro(const QString& p_key, const QDate& p_valor)
{
    addParametro(p_key, p_valor.toString("yyyy-MM-dd"));
}

QStringList TRelatorioVisualizador::argumentos(const QString& relatorio,
                                               const QList<QPair<QString, QString>>& parametros,
                                               TFormatoSaida formato_saida, bool valida_parametros) const
{
    QStringList args{"-jar", jar(), "Velmora", pasta_ + "/relatorios/" + relatorio};
    // the printer's empty word would only be an extra blank on a command line
    const QString formato = TFormatoSaidaToStr(formato_saida);
    if (!formato.isEmpty()) args << formato;
    args << "N";
    for (const auto& [chave, valor] : parametros)
        args << chave + "=" + (valida_parametros && valor.isEmpty() ? QStringLiteral("0") : valor);
    return args;
}

bool TRelatorioVisualizador::abrirJasper(const QString& relatorio, const QList<QPair<QString, QString>>& parametros,
                                         TFormatoSaida formato_saida, bool valida_parametros)
{
    const QStringList args = argumentos(relatorio, parametros, formato_saida, valida_parametros);
    const bool iniciou = lancador ? lancador("java", args) : QProcess::startDetached("java", args);
    if (!iniciou) Mensagem("Não foi possível iniciar o visualizador de relatórios (java -jar " + args.value(1) + ").",
                           tmAdvertencia);
    return iniciou;
}

bool TRelatorioVisualizador::instalado() const
{
    return QFileInfo(jar()).isFile() && !QStandardPaths::findExecutable("java").isEmpty();
}

void TRelatorioVisualizador::executar(const TRelatorioJasper& relatorio, TFormatoSaida formato)
{
    abrirJasper(relatorio.Arquivo, relatorio.Parametros, formato, true);
}
