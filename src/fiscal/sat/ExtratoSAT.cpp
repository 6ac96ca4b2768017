#include "fiscal/sat/ExtratoSAT.h"

#include <QHash>
#include <QRegularExpression>

#include "util/Formatos.h"

namespace {
QString valor(Decimal v) { return FormatFloat("#,##0.00", v); }

QString colunasLR(const QString& esq, const QString& dir, int colunas)
{
    const int espaco = colunas - int(esq.size()) - int(dir.size());
    return espaco >= 1 ? esq + QString(espaco, ' ') + dir : esq + " " + dir;
}

QStringList quebrar(const QString& texto, int colunas)
{
    QStringList out;
    for (QString resto : texto.split(QRegularExpression(R"(\r\n|\n|\r|\|)"))) {
        resto = resto.trimmed();
        while (resto.size() > colunas) {
            qsizetype corte = resto.lastIndexOf(' ', colunas);
            if (corte <= 0) corte = colunas;
            out << resto.left(corte).trimmed();
            resto = resto.mid(corte).trimmed();
        }
        if (!resto.isEmpty()) out << resto;
    }
    return out;
}

QString documento(const QString& n)
{
    if (n.size() == 14)
        return n.left(2) + "." + n.mid(2, 3) + "." + n.mid(5, 3) + "/" + n.mid(8, 4) + "-" + n.mid(12, 2);
    if (n.size() == 11) return n.left(3) + "." + n.mid(3, 3) + "." + n.mid(6, 3) + "-" + n.mid(9, 2);
    return n;
}

struct Emitente {
    QString CNPJ, IE, IM, xNome, xFant, xLgr, nro, xCpl, xBairro, xMun, CEP;
};

QStringList cabecalho(const Emitente& e, int n)
{
    QStringList l{"</zera>"};
    l << "<ce><n>" + (e.xFant.isEmpty() ? e.xNome : e.xFant) + "</n></ce>";
    if (!e.xFant.isEmpty())
        for (const QString& s : quebrar(e.xNome, n)) l << "<ce>" + s + "</ce>";
    QStringList partes;
    QString rua = e.xLgr;
    if (!e.nro.isEmpty()) rua += ", " + e.nro;
    if (!rua.isEmpty()) partes << rua;
    for (const QString& p : {e.xCpl, e.xBairro, e.xMun})
        if (!p.isEmpty()) partes << p;
    if (!e.CEP.isEmpty()) partes << "CEP " + e.CEP;
    for (const QString& s : quebrar(partes.join(", "), n)) l << "<ce>" + s + "</ce>";
    QString id = "CNPJ: " + documento(e.CNPJ);
    if (!e.IE.isEmpty()) id += "  IE: " + e.IE;
    l << "<ce>" + id + "</ce>";
    if (!e.IM.isEmpty()) l << "<ce>IM: " + e.IM + "</ce>";
    l << "</linha_simples>";
    return l;
}

QStringList titulo(int nCFe, int tpAmb, bool cancelamento)
{
    QStringList l;
    l << QString("<ce><n>Extrato No. %1</n></ce>").arg(nCFe, 6, 10, QChar('0'));
    l << "<ce><n>CUPOM FISCAL ELETRÔNICO - SAT</n></ce>";
    if (cancelamento) l << "<ce><n>CANCELAMENTO</n></ce>";
    if (tpAmb == 2) {
        l << "<ce><n>= T E S T E =</n></ce>";
        for (int i = 0; i < 3; ++i) l << "<ce>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>></ce>";
    }
    l << "</linha_simples>";
    return l;
}

QString consumidor(const QString& cnpj, const QString& cpf)
{
    if (!cnpj.isEmpty()) return "CPF/CNPJ do Consumidor: " + documento(cnpj);
    if (!cpf.isEmpty()) return "CPF/CNPJ do Consumidor: " + documento(cpf);
    return QString();
}

// SAT number, emission, key and QR code, and the consultation text.
QStringList rodape(const QString& nserieSAT, QDate d, QTime h, const QString& chave, const QString& qr,
                   const ConfigExtratoSAT& cfg)
{
    QStringList l;
    l << "<ce><n>SAT No. " + nserieSAT + "</n></ce>";
    l << "<ce>" + d.toString("dd/MM/yyyy") + " - " + h.toString("HH:mm:ss") + "</ce>";
    l << "<ce><c>" + FormatarChaveCFe(chave) + "</c></ce>";
    l << "<ce><qrcode>" + qr + "</qrcode></ce>";
    for (const QString& s : quebrar(cfg.MsgAppQRCode, cfg.ColunasCondensada)) l << "<ce><c>" + s + "</c></ce>";
    return l;
}

QStringList fim(const ConfigExtratoSAT& cfg)
{
    return {"</linha_simples>",
            "<ce><c>" + cfg.Sistema + (cfg.Site.isEmpty() ? QString() : " - " + cfg.Site) + "</c></ce>",
            "</corte_total>"};
}
}  // namespace

QString FormatarChaveCFe(const QString& chave)
{
    QStringList g;
    for (qsizetype i = 0; i < chave.size(); i += 4) g << chave.mid(i, 4);
    return g.join(' ');
}

QString DescricaoMeioPagamento(const QString& cMP)
{
    static const QHash<QString, QString> t{
        {"01", "Dinheiro"},          {"02", "Cheque"},           {"03", "Cartão de Crédito"},
        {"04", "Cartão de Débito"},  {"05", "Crédito Loja"},     {"10", "Vale Alimentação"},
        {"11", "Vale Refeição"},     {"12", "Vale Presente"},    {"13", "Vale Combustível"},
        {"15", "Boleto Bancário"},   {"16", "Depósito Bancário"}, {"17", "PIX"},
        {"18", "Carteira Digital"},  {"19", "Cashback"},         {"90", "Sem Pagamento"},
        {"99", "Outros"}};
    return t.value(cMP, "Outros");
}

QStringList LinhasExtratoSAT(const DadosCFe& c, const ConfigExtratoSAT& cfg)
{
    const int n = cfg.Colunas, nc = cfg.ColunasCondensada;
    QStringList l = cabecalho({c.emitCNPJ, c.emitIE, c.emitIM, c.emitxNome, c.emitxFant, c.emitxLgr, c.emitnro,
                               c.emitxCpl, c.emitxBairro, c.emitxMun, c.emitCEP},
                              n);
    l << titulo(c.nCFe, c.tpAmb, false);
    const QString cons = consumidor(c.destCNPJ, c.destCPF);
    if (!cons.isEmpty()) {
        l << cons;
        if (!c.destxNome.isEmpty()) l << "Razão Social/Nome: " + c.destxNome;
        l << "</linha_simples>";
    }

    l << "<c># | COD | DESC | QTD | UN | VL UN R$ | (VL TR R$)* | VL ITEM R$</c>";
    l << "</linha_simples>";
    Decimal descontos, acrescimos;
    for (const ItemCFe& it : c.det) {
        l << QString("<c>%1 %2 %3</c>").arg(it.nItem, 3, 10, QChar('0')).arg(it.cProd, it.xProd);
        QString qtd = "    " + FormatFloat("#,##0.000", it.qCom) + " " + it.uCom + " X " + valor(it.vUnCom);
        if (it.vItem12741 > Decimal()) qtd += " (" + valor(it.vItem12741) + ")";
        l << "<c>" + colunasLR(qtd, valor(it.vProd), nc) + "</c>";
        if (it.vDesc > Decimal()) {
            l << "<c>" + colunasLR("    desconto sobre item", "-" + valor(it.vDesc), nc) + "</c>";
            descontos += it.vDesc;
        }
        if (it.vOutro > Decimal()) {
            l << "<c>" + colunasLR("    acréscimo sobre item", "+" + valor(it.vOutro), nc) + "</c>";
            acrescimos += it.vOutro;
        }
    }
    l << "</linha_simples>";

    if (descontos > Decimal() || acrescimos > Decimal() || c.vDescSubtot > Decimal() || c.vAcresSubtot > Decimal()) {
        l << colunasLR("Total bruto de itens", valor(c.vProd), n);
        if (descontos > Decimal()) l << colunasLR("Total de descontos sobre item", "-" + valor(descontos), n);
        if (acrescimos > Decimal()) l << colunasLR("Total de acréscimos sobre item", "+" + valor(acrescimos), n);
        if (c.vDescSubtot > Decimal()) l << colunasLR("Desconto sobre subtotal", "-" + valor(c.vDescSubtot), n);
        if (c.vAcresSubtot > Decimal()) l << colunasLR("Acréscimo sobre subtotal", "+" + valor(c.vAcresSubtot), n);
    }
    l << "<n>" + colunasLR("TOTAL R$", valor(c.vCFe), n) + "</n>";
    for (const PagamentoCFe& p : c.pgto) l << colunasLR(DescricaoMeioPagamento(p.cMP), valor(p.vMP), n);
    l << colunasLR("Troco R$", valor(c.vTroco), n);
    l << "</linha_simples>";

    l << "<n>OBSERVAÇÕES DO CONTRIBUINTE</n>";
    for (const QString& s : quebrar(c.infCpl, n)) l << s;
    if (c.vCFeLei12741 > Decimal())
        for (const QString& s : quebrar("Valor aproximado dos tributos deste cupom R$ " + valor(c.vCFeLei12741) +
                                            " (conforme Lei Fed. 12.741/2012)",
                                        n))
            l << s;
    l << "*Valor aproximado dos tributos do item";
    l << "</linha_simples>";

    l << rodape(c.nserieSAT, c.dEmi, c.hEmi, c.chave(), c.DadosQRCode(), cfg);
    l << fim(cfg);
    return l;
}

QStringList LinhasExtratoCancelamentoSAT(const DadosCFeCanc& c, const ConfigExtratoSAT& cfg)
{
    const int n = cfg.Colunas;
    QStringList l = cabecalho({c.emitCNPJ, c.emitIE, c.emitIM, c.emitxNome, c.emitxFant, c.emitxLgr, c.emitnro,
                               c.emitxCpl, c.emitxBairro, c.emitxMun, c.emitCEP},
                              n);
    l << titulo(c.nCFe, c.tpAmb, true);

    l << "<n>DADOS DO CUPOM FISCAL ELETRÔNICO CANCELADO</n>";
    const QString cons = consumidor(c.destCNPJ, c.destCPF);
    if (!cons.isEmpty()) l << cons;
    l << "<n>" + colunasLR("TOTAL R$", valor(c.vCFe), n) + "</n>";
    const QString chaveVenda = c.chCanc.startsWith("CFe") ? c.chCanc.mid(3) : c.chCanc;
    if (c.dEmiVenda.isValid())
        l << "<ce>" + c.dEmiVenda.toString("dd/MM/yyyy") + " - " + c.hEmiVenda.toString("HH:mm:ss") + "</ce>";
    l << "<ce><c>" + FormatarChaveCFe(chaveVenda) + "</c></ce>";
    l << "</linha_simples>";

    l << "<n>DADOS DO CUPOM FISCAL ELETRÔNICO DE CANCELAMENTO</n>";
    l << rodape(c.nserieSAT, c.dEmi, c.hEmi, c.chave(), c.DadosQRCode(), cfg);
    l << fim(cfg);
    return l;
}
