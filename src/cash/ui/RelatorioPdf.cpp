#include "cash/ui/RelatorioPdf.h"

#include <QFile>
#include <QFont>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include "util/Erro.h"

void GravarRelatorioPdf(const QVector<LinhaRelatorio>& linhas, const QString& arquivo)
{
    QPdfWriter pdf(arquivo);
    pdf.setPageSize(QPageSize(QPageSize::A4));
    pdf.setPageMargins(QMarginsF(20, 15, 20, 15), QPageLayout::Millimeter);
    pdf.setTitle("Fechamento de Caixa");
    pdf.setCreator("VelmoraPDV");
    QPainter p;
    if (!p.begin(&pdf)) throw Erro("Não foi possível gravar o arquivo " + arquivo + ".");

    QFont normal("DejaVu Sans", 10);
    QFont negrito = normal;
    negrito.setBold(true);
    QFont titulo = negrito;
    titulo.setPointSize(14);

    const int largura = p.viewport().width();
    const int altura = p.viewport().height();
    int y = 0;
    auto escrever = [&](const QFont& fonte, const QString& esquerda, const QString& direita, bool centro) {
        p.setFont(fonte);
        const int alto = p.fontMetrics().lineSpacing();
        if (y + alto > altura) {
            pdf.newPage();
            y = 0;
        }
        const QRect faixa(0, y, largura, alto);
        if (centro) p.drawText(faixa, Qt::AlignHCenter | Qt::AlignVCenter, esquerda);
        else {
            p.drawText(faixa, Qt::AlignLeft | Qt::AlignVCenter, esquerda);
            p.drawText(faixa, Qt::AlignRight | Qt::AlignVCenter, direita);
        }
        y += alto;
    };
    for (const LinhaRelatorio& l : linhas) {
        switch (l.tipo) {
        case LinhaRelatorio::Titulo: escrever(titulo, l.rotulo, {}, true); break;
        case LinhaRelatorio::Secao: escrever(negrito, l.rotulo, {}, false); break;
        case LinhaRelatorio::Total: escrever(negrito, l.rotulo, l.valor, false); break;
        case LinhaRelatorio::Campo: escrever(normal, l.rotulo, l.valor, false); break;
        case LinhaRelatorio::Separador: {
            p.setFont(normal);
            const int alto = p.fontMetrics().lineSpacing();
            if (y + alto > altura) {
                pdf.newPage();
                y = 0;
            }
            p.drawLine(0, y + alto / 2, largura, y + alto / 2);
            y += alto;
            break;
        }
        }
    }
    if (!p.end()) throw Erro("Não foi possível gravar o arquivo " + arquivo + ".");
    if (!QFile::exists(arquivo)) throw Erro("Não foi possível gravar o arquivo " + arquivo + ".");
}
