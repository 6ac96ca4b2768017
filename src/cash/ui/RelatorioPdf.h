#pragma once
// A report of label/value lines written as a PDF (A4), for a terminal with
// no report viewer.
#include <QString>
#include <QVector>

#include "cash/RelatorioFechamento.h"

// Throws Erro when the file cannot be written.
void GravarRelatorioPdf(const QVector<LinhaRelatorio>& linhas, const QString& arquivo);
