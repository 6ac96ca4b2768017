/*
 * Turns a stored NFC-e XML into the lines of its consumer receipt. LerDadosDANFCe reads the XML
 * once with a stream reader and keeps the path of open elements, so each text lands in the right
 * field of a DadosDANFCe. The overload taking a DocumentoNFCe also prefers the protocol the
 * component holds. LinhasDANFCe then lays that data out section by section: each line is wrapped
 * in tags such as <ce>, <c> and <n>, sections are divided by </linha_simples>, and the receipt
 * ends with </corte_total>. Small helpers format amounts, dates, CNPJ/CPF and the key, and wrap
 * text to the configured column count.
 */
#include "fiscal/nfce/Danfce.h"

#include <QRegularExpression>
#include <QXmlStreamReader>

#include "fiscal/nfce/TabelasNFCe.h"
#include "util/Formatos.h"

namespace {
// Text that is empty or does not parse gives the default Decimal. A missing amount therefore
// formats and compares like that value and raises no error.
Decimal dec(const QString& s)
{
    auto d = Decimal::parse(s.trimmed().toStdString());
    return d ? *d : Decimal();
}

// False for an empty text and for a zero amount such as "0.00", so optional lines like the
// discounts print only for real values.
bool positivo(const QString& s) { return !s.isEmpty() && dec(s) > Decimal(); }

QString valor(const QString& s) { return FormatFloat("#,##0.00", dec(s)); }

// "2024-12-01T10:15:30-03:00" -> "01/12/2024 10:15:30" in the terminal's local time
QString dataHora(const QString& iso)
{
    // Text that is not ISO 8601 comes back unchanged. A valid date with an offset is shifted to
    // the terminal's local zone before formatting.
    const QDateTime dh = QDateTime::fromString(iso.trimmed(), Qt::ISODate);
    if (!dh.isValid()) return iso;
    return dh.toLocalTime().toString("dd/MM/yyyy HH:mm:ss");
}

// Label on the left, value on the right, over `colunas`.
QString colunasLR(const QString& esq, const QString& dir, int colunas)
{
    // The padding is whatever the columns leave after both texts. For example, at 48 columns
    // "Troco R$" (8) and "5,00" (4) get 36 spaces between them. When the texts together fill or
    // pass the width, a single space is used and the line runs past `colunas`.
    const int espaco = colunas - int(esq.size()) - int(dir.size());
    if (espaco >= 1) return esq + QString(espaco, ' ') + dir;
    return esq + " " + dir;
}

// Empty parts are skipped so no stray commas appear. For example, xLgr "Rua A", nro "10", no xCpl
// or xBairro, xMun "Cidade" and UF "SP" give "Rua A, 10, Cidade - SP". CEP is read but not printed
// here.
QString endereco(const DadosDANFCe& d)
{
    QStringList partes;
    QString rua = d.xLgr;
    if (!d.nro.isEmpty()) rua += ", " + d.nro;
    if (!rua.isEmpty()) partes << rua;
    if (!d.xCpl.isEmpty()) partes << d.xCpl;
    if (!d.xBairro.isEmpty()) partes << d.xBairro;
    QString cidade = d.xMun;
    if (!d.UF.isEmpty()) cidade += (cidade.isEmpty() ? "" : " - ") + d.UF;
    if (!cidade.isEmpty()) partes << cidade;
    return partes.join(", ");
}

// Splits a text into lines of at most `colunas`, at blanks when it can.
QStringList quebrar(const QString& texto, int colunas)
{
    QStringList out;
    // "|" is the document's line break (the component writes CR LF so)
    for (QString resto : texto.split(QRegularExpression(R"(\r\n|\n|\r|\|)"))) {
        resto = resto.trimmed();
        if (resto.isEmpty()) continue;
        while (resto.size() > colunas) {
            // The search runs backwards from index `colunas`, so a blank exactly at that index
            // still gives a full-width piece. With no blank, or only one at index 0, the piece is
            // cut hard. For example, at 10 columns "abcdefghijkl mn" gives "abcdefghij" and then
            // "kl mn".
            qsizetype corte = resto.lastIndexOf(' ', colunas);
            if (corte <= 0) corte = colunas;
            out << resto.left(corte).trimmed();
            resto = resto.mid(corte).trimmed();
        }
        if (!resto.isEmpty()) out << resto;
    }
    return out;
}

QStringList contingencia()
{
    // The same two lines appear in the header and in place of the protocol in section VII.
    return {"<ce><n>EMITIDA EM CONTINGÊNCIA</n></ce>", "<ce>Pendente de autorização</ce>"};
}
}  // namespace

QString FormatarCNPJCPF(const QString& n)
{
    // 14 characters get the CNPJ mask NN.NNN.NNN/NNNN-NN and 11 get the CPF mask NNN.NNN.NNN-NN.
    // Any other length, including text that is already masked, comes back as it was.
    if (n.size() == 14)
        return n.left(2) + "." + n.mid(2, 3) + "." + n.mid(5, 3) + "/" + n.mid(8, 4) + "-" + n.mid(12, 2);
    if (n.size() == 11) return n.left(3) + "." + n.mid(3, 3) + "." + n.mid(6, 3) + "-" + n.mid(9, 2);
    return n;
}

QString FormatarChaveNFCe(const QString& chave)
{
    QStringList g;
    // The key is split into groups of four; a 44-digit key gives 11 groups. When the length is not
    // a multiple of four, the last group is shorter.
    for (qsizetype i = 0; i < chave.size(); i += 4) g << chave.mid(i, 4);
    return g.join(' ');
}

DadosDANFCe LerDadosDANFCe(const QByteArray& xml)
{
    DadosDANFCe d;
    QXmlStreamReader r(xml);
    QStringList caminho;
    // The whole open path is compared by suffix. This lets det count only where it sits right
    // under infNFe.
    auto termina = [&](const char* sufixo) { return caminho.join('/').endsWith(QLatin1String(sufixo)); };
    while (!r.atEnd()) {
        const auto t = r.readNext();
        if (t == QXmlStreamReader::StartElement) {
            // caminho holds the local name of each open element and is popped at every end tag.
            // That is what lets the text branch below know the parent (pai) and grandparent (avo)
            // of the text.
            caminho << r.name().toString();
            const QString nome = caminho.last();
            if (nome == "infNFe") {
                QString id = r.attributes().value("Id").toString();
                // The "NFe" prefix is removed only when it is there; any other Id is kept whole as
                // the key.
                if (id.startsWith("NFe")) id = id.mid(3);
                d.chave = id;
            } else if (nome == "det" && termina("infNFe/det")) {
                ItemNFCe it;
                it.nItem = r.attributes().value("nItem").toInt();
                // A record is opened at the start tag and the texts that follow fill the newest
                // one. The !empty guards below keep a stray prod or detPag text from reaching into
                // an empty vector.
                d.itens.push_back(it);
            } else if (nome == "detPag") {
                d.pag.push_back({});
            }
            continue;
        }
        if (t == QXmlStreamReader::EndElement) {
            if (!caminho.isEmpty()) caminho.removeLast();
            continue;
        }
        // Only text events matter. Whitespace between elements arrives with the enclosing element
        // as `nome`, so it matches no field pair below.
        if (t != QXmlStreamReader::Characters || caminho.isEmpty()) continue;
        const QString txt = r.text().toString();
        const QString nome = caminho.last();
        const QString pai = caminho.size() > 1 ? caminho.at(caminho.size() - 2) : QString();
        const QString avo = caminho.size() > 2 ? caminho.at(caminho.size() - 3) : QString();
        if (pai == "ide") {
            if (nome == "tpAmb") d.tpAmb = txt;
            else if (nome == "tpEmis") d.tpEmis = txt;
            else if (nome == "nNF") d.nNF = txt;
            else if (nome == "serie") d.serie = txt;
            else if (nome == "dhEmi") d.dhEmi = txt;
            else if (nome == "dhCont") d.dhCont = txt;
            else if (nome == "xJust") d.xJust = txt;
        } else if (pai == "emit") {
            if (nome == "CNPJ") d.emitCNPJ = txt;
            else if (nome == "CPF") d.emitCPF = txt;
            else if (nome == "IE") d.emitIE = txt;
            else if (nome == "xNome") d.emitxNome = txt;
            else if (nome == "xFant") d.emitxFant = txt;
        } else if (pai == "enderEmit") {
            if (nome == "xLgr") d.xLgr = txt;
            else if (nome == "nro") d.nro = txt;
            else if (nome == "xCpl") d.xCpl = txt;
            else if (nome == "xBairro") d.xBairro = txt;
            else if (nome == "xMun") d.xMun = txt;
            else if (nome == "UF") d.UF = txt;
            else if (nome == "CEP") d.CEP = txt;
        } else if (pai == "dest") {
            if (nome == "CNPJ") d.destCNPJ = txt;
            else if (nome == "CPF") d.destCPF = txt;
            else if (nome == "idEstrangeiro") d.destIdEstrangeiro = txt;
            else if (nome == "xNome") d.destxNome = txt;
        } else if (pai == "prod" && avo == "det" && !d.itens.empty()) {
            ItemNFCe& it = d.itens.back();
            if (nome == "cProd") it.cProd = txt;
            else if (nome == "cEAN") it.cEAN = txt;
            else if (nome == "xProd") it.xProd = txt;
            else if (nome == "NCM") it.NCM = txt;
            else if (nome == "CFOP") it.CFOP = txt;
            else if (nome == "uCom") it.uCom = txt;
            else if (nome == "qCom") it.qCom = txt;
            else if (nome == "vUnCom") it.vUnCom = txt;
            else if (nome == "vProd") it.vProd = txt;
            else if (nome == "vDesc") it.vDesc = txt;
        } else if (pai == "ICMSTot") {
            if (nome == "vProd") d.vProd = txt;
            else if (nome == "vDesc") d.vDesc = txt;
            else if (nome == "vOutro") d.vOutro = txt;
            else if (nome == "vFrete") d.vFrete = txt;
            else if (nome == "vSeg") d.vSeg = txt;
            else if (nome == "vNF") d.vNF = txt;
            else if (nome == "vTotTrib") d.vTotTrib = txt;
        } else if (pai == "detPag" && !d.pag.empty()) {
            if (nome == "tPag") d.pag.back().tPag = txt;
            else if (nome == "xPag") d.pag.back().xPag = txt;
            else if (nome == "vPag") d.pag.back().vPag = txt;
        } else if (pai == "card" && avo == "detPag" && !d.pag.empty()) {
            if (nome == "tBand") d.pag.back().tBand = txt;
            else if (nome == "cAut") d.pag.back().cAut = txt;
            else if (nome == "CNPJ") d.pag.back().CNPJ = txt;
        } else if (pai == "pag" && nome == "vTroco") {
            d.vTroco = txt;
        } else if (pai == "infAdic") {
            // These fields use += because one element's text may come in more than one Characters
            // event. The QR code is trimmed once the whole document has been read.
            if (nome == "infCpl") d.infCpl += txt;
            else if (nome == "infAdFisco") d.infAdFisco += txt;
        } else if (pai == "infNFeSupl") {
            if (nome == "qrCode") d.qrCode += txt;
            else if (nome == "urlChave") d.urlChave = txt;
        } else if (pai == "infProt") {
            // infProt is found only in an authorised file, such as nfeProc; a bare NFe leaves
            // these fields empty.
            if (nome == "nProt") d.nProt = txt;
            else if (nome == "dhRecbto") d.dhRecbto = txt;
        }
    }
    d.qrCode = d.qrCode.trimmed();
    return d;
}

DadosDANFCe LerDadosDANFCe(const DocumentoNFCe& doc)
{
    // The protocol held by the component replaces the one in the XML only when it is set. After
    // CarregarXML, documento.xml is the NFe alone, so the protocol lives only in the
    // DocumentoNFCe.
    DadosDANFCe d = LerDadosDANFCe(doc.xml);
    if (!doc.nProt.isEmpty()) {
        d.nProt = doc.nProt;
        d.dhRecbto = doc.dhRecbto;
    }
    return d;
}

QStringList LinhasDANFCe(const DadosDANFCe& d, const ConfigDANFCe& cfg)
{
    // Normal lines wrap at Colunas. The condensed item lines are padded to ColunasCondensada
    // instead.
    const int n = cfg.Colunas;
    QStringList l{"</zera>"};

    // I: the issuer
    l << "<ce><n>" + (d.emitxFant.isEmpty() ? d.emitxNome : d.emitxFant) + "</n></ce>";
    // The CPF is shown only when the issuer has no CNPJ.
    QString id = d.emitCNPJ.isEmpty() ? "CPF: " + FormatarCNPJCPF(d.emitCPF) : "CNPJ: " + FormatarCNPJCPF(d.emitCNPJ);
    if (!d.emitIE.isEmpty()) id += "  IE: " + d.emitIE;
    l << "<ce>" + id + "</ce>";
    if (!d.emitxFant.isEmpty()) for (const QString& s : quebrar(d.emitxNome, n)) l << "<ce>" + s + "</ce>";
    for (const QString& s : quebrar(endereco(d), n)) l << "<ce>" + s + "</ce>";
    for (const QString& s : quebrar("Documento Auxiliar da Nota Fiscal de Consumidor Eletrônica", n))
        l << "<ce>" + s + "</ce>";
    if (d.contingencia()) l << contingencia();
    l << "</linha_simples>";

    // II: the items
    l << "<c>CÓDIGO DESCRIÇÃO</c>";
    l << "<c>" + colunasLR("  QTDE UN x VL UNIT", "VL TOTAL", cfg.ColunasCondensada) + "</c>";
    for (const ItemNFCe& it : d.itens) {
        l << "<c>" + it.cProd + " " + it.xProd + "</c>";
        const QString qtd = "  " + FormatFloat("#,##0.0000", dec(it.qCom)) + " " + it.uCom + " x " +
                            FormatFloat("#,##0.0000", dec(it.vUnCom));
        l << "<c>" + colunasLR(qtd, valor(it.vProd), cfg.ColunasCondensada) + "</c>";
        if (positivo(it.vDesc))
            l << "<c>" + colunasLR("  Desconto", "-" + valor(it.vDesc), cfg.ColunasCondensada) + "</c>";
    }
    l << "</linha_simples>";

    // III: totals, payments and change
    l << colunasLR("Qtde. total de itens", QString::number(d.itens.size()), n);
    l << colunasLR("Valor total R$", valor(d.vProd), n);
    // The additions are the sum of the three fields; for example vOutro 1.00 plus vFrete 2.50 plus
    // vSeg empty gives 3.50. The amount to pay is printed only when a discount or an additions
    // line was printed above it.
    const bool acrescimo = positivo(d.vOutro) || positivo(d.vFrete) || positivo(d.vSeg);
    if (positivo(d.vDesc)) l << colunasLR("Desconto R$", "-" + valor(d.vDesc), n);
    if (acrescimo) {
        const Decimal a = dec(d.vOutro) + dec(d.vFrete) + dec(d.vSeg);
        l << colunasLR("Acréscimos R$", FormatFloat("#,##0.00", a), n);
    }
    if (positivo(d.vDesc) || acrescimo) l << "<n>" + colunasLR("Valor a Pagar R$", valor(d.vNF), n) + "</n>";
    l << colunasLR("FORMA PAGAMENTO", "VALOR PAGO R$", n);
    // The payment name always comes from the tPag table; any xPag in the XML is not used here.
    for (const PagamentoNFCe& p : d.pag) l << colunasLR(DescricaoPagamento(p.tPag), valor(p.vPag), n);
    // The change line is printed whenever vTroco is present, even with a zero amount.
    if (!d.vTroco.isEmpty()) l << colunasLR("Troco R$", valor(d.vTroco), n);
    l << "</linha_simples>";

    // IV: the key consultation
    l << "<ce>Consulte pela Chave de Acesso em</ce>";
    l << "<ce>" + d.urlChave + "</ce>";
    l << "<ce><c>" + FormatarChaveNFCe(d.chave) + "</c></ce>";
    l << "</linha_simples>";

    // VI: the consumer
    if (!d.destCNPJ.isEmpty()) l << "<ce>CONSUMIDOR CNPJ: " + FormatarCNPJCPF(d.destCNPJ) + "</ce>";
    else if (!d.destCPF.isEmpty()) l << "<ce>CONSUMIDOR CPF: " + FormatarCNPJCPF(d.destCPF) + "</ce>";
    else if (!d.destIdEstrangeiro.isEmpty())
        l << "<ce>CONSUMIDOR Id. Estrangeiro: " + d.destIdEstrangeiro.toUpper() + "</ce>";
    else l << "<ce>CONSUMIDOR NÃO IDENTIFICADO</ce>";
    if (!d.destxNome.isEmpty()) for (const QString& s : quebrar(d.destxNome, n)) l << "<ce>" + s + "</ce>";

    // VII: number, series, emission; the protocol, or the pending notice
    l << "<ce><n>NFC-e nº " + d.nNF + " Série " + d.serie + " " + dataHora(d.dhEmi) + "</n></ce>";
    l << QString("<ce>%1</ce>").arg(cfg.ViaConsumidor ? "Via Consumidor" : "Via Estabelecimento");
    // The pending notice replaces the protocol lines. When there is no contingency and no protocol
    // yet, neither is printed.
    if (d.contingencia()) {
        l << contingencia();
    } else if (!d.nProt.isEmpty()) {
        l << "<ce>Protocolo de autorização: " + d.nProt + "</ce>";
        l << "<ce>Data de autorização: " + dataHora(d.dhRecbto) + "</ce>";
    }

    // V: the QR code, level M as the receipt standard asks
    l << "<ce><qrcode_error>1</qrcode_error><qrcode>" + d.qrCode + "</qrcode></ce>";

    // VIII: fiscal messages
    for (const QString& s : quebrar(d.infAdFisco, n)) l << s;
    // tpAmb 2 is homologation in ConfigNFCe's terms, so these lines mark a receipt with no fiscal
    // value.
    if (d.tpAmb == "2") {
        l << "<ce><n>EMITIDA EM AMBIENTE DE HOMOLOGAÇÃO</n></ce>";
        l << "<ce><n>SEM VALOR FISCAL</n></ce>";
    }

    // IX: contributor messages, with the approximate taxes
    if (positivo(d.vTotTrib))
        for (const QString& s : quebrar("Tributos Totais Incidentes (Lei Federal 12.741/2012): R$ " + valor(d.vTotTrib), n))
            l << s;
    // The complementary text gets its own rule above it only when it has at least one line.
    const QStringList cpl = quebrar(d.infCpl, n);
    if (!cpl.isEmpty()) {
        l << "</linha_simples>";
        l << cpl;
    }
    l << "</linha_simples>";
    // The footer is the system name, with " - " and the site added only when a site is set.
    l << "<ce><c>" + cfg.Sistema + (cfg.Site.isEmpty() ? QString() : " - " + cfg.Site) + "</c></ce>";
    l << "</corte_total>";
    return l;
}
