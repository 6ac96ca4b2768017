#include "cash/RelatorioFechamento.h"

#include "cash/DadosFechamento.h"
#include "util/Formatos.h"

namespace {
QString rs(Decimal v) { return "R$ " + FormatFloat("#,##0.00", v); }
QString qtdeValor(int n, Decimal v) { return QString::number(n) + " (R$ " + FormatFloat("#,##0.00", v) + ")"; }
QString hora(const QDateTime& h) { return h.isValid() ? FormatarDataHoraSeg(h) : QString(); }

// Label on the left, value on the right; a label too long for both gives way.
QString campo(const QString& rotulo, const QString& valor, int colunas)
{
    const int espaco = colunas - int(valor.size()) - 1;
    if (espaco <= 0) return valor;
    return rotulo.left(espaco).leftJustified(espaco) + ' ' + valor;
}
}  // namespace

QVector<LinhaRelatorio> LinhasRelatorioFechamento(const DadosFechamento& d)
{
    using L = LinhaRelatorio;
    QVector<L> l;
    l << L{L::Titulo, "FECHAMENTO DE CAIXA", {}} << L{L::Separador, {}, {}};
    l << L{L::Campo, "Movimento:", QString::number(d.abertcod)} << L{L::Campo, "PDV:", d.pdvnum}
      << L{L::Campo, "Abertura:", hora(d.inicio)} << L{L::Campo, "Supervisor abertura:", d.fiscalInicio}
      << L{L::Campo, "Operador:", d.operador}
      << L{L::Campo, "Fechamento:", d.aberta ? QStringLiteral("ABERTO") : hora(d.fim)}
      << L{L::Campo, "Supervisor fechamento:", d.fiscalFim};

    l << L{L::Separador, {}, {}} << L{L::Secao, "MOVIMENTO", {}};
    l << L{L::Campo, "Abertura (+):", rs(d.abertura)} << L{L::Campo, "Suprimento (+):", rs(d.suprimento)}
      << L{L::Campo, "Venda (+):", rs(d.venda)} << L{L::Campo, "Sangria (-):", rs(d.sangria)};

    l << L{L::Separador, {}, {}} << L{L::Secao, "FINALIZADORAS", {}};
    for (const auto& f : d.finalizadoras) l << L{L::Campo, f.descricao, rs(f.valor)};

    l << L{L::Separador, {}, {}} << L{L::Secao, "CANCELAMENTOS", {}};
    for (const auto& k : d.cancelamentos) l << L{L::Campo, k.tipo + " " + k.cupom, rs(k.valor)};
    l << L{L::Campo, "Cancelamento de cupons:", qtdeValor(d.cuponsCancelados, d.vlCuponsCancelados)}
      << L{L::Campo, "Cancelamento de itens:", qtdeValor(d.itensCancelados, d.vlItensCancelados)}
      << L{L::Campo, "Total de cancelamentos:",
           qtdeValor(d.cuponsCancelados + d.itensCancelados, d.vlCuponsCancelados + d.vlItensCancelados)};

    l << L{L::Separador, {}, {}} << L{L::Secao, "DESCONTOS", {}};
    for (const auto& x : d.descontos) l << L{L::Campo, "CUPOM " + x.cupom, rs(x.valor)};
    l << L{L::Campo, "Total de desconto:", qtdeValor(int(d.descontos.size()), d.totalDescontos)};

    l << L{L::Separador, {}, {}} << L{L::Total, "Total acerto (=):", rs(d.totalAcerto())} << L{L::Separador, {}, {}};
    return l;
}

QStringList RelatorioFechamentoImpressora(const QVector<LinhaRelatorio>& linhas, int colunas)
{
    QStringList saida;
    for (const LinhaRelatorio& l : linhas) {
        switch (l.tipo) {
        case LinhaRelatorio::Titulo: saida << "<ce><n>" + l.rotulo + "</n></ce>"; break;
        case LinhaRelatorio::Secao: saida << "<n>" + l.rotulo + "</n>"; break;
        case LinhaRelatorio::Separador: saida << "</linha_simples>"; break;
        case LinhaRelatorio::Total: saida << "<n>" + campo(l.rotulo, l.valor, colunas) + "</n>"; break;
        case LinhaRelatorio::Campo: saida << campo(l.rotulo, l.valor, colunas); break;
        }
    }
    return saida;
}
