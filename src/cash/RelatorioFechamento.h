#pragma once
// The closing report of a session, built from its figures as lines of
// label and value, so the receipt printer and the PDF print the same.
#include <QString>
#include <QStringList>
#include <QVector>

struct DadosFechamento;

struct LinhaRelatorio {
    enum Tipo { Titulo, Secao, Campo, Separador, Total };
    Tipo tipo = Campo;
    QString rotulo;
    QString valor;   // right-aligned; empty for titles and sections
    bool operator==(const LinhaRelatorio&) const = default;
};

// Session, operator, supervisors, the movement totals, the sales by payment
// type, cancellations, discounts and the total to settle.
QVector<LinhaRelatorio> LinhasRelatorioFechamento(const DadosFechamento& d);

// The lines with the receipt printer's tags, `colunas` characters wide.
QStringList RelatorioFechamentoImpressora(const QVector<LinhaRelatorio>& linhas, int colunas);
