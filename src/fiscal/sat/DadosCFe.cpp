#include "fiscal/sat/DadosCFe.h"

#include <QStringList>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include "fiscal/sat/ErroSAT.h"

namespace {
QString num(Decimal v, int casas) { return QString::fromStdString(v.toString(casas)); }

Decimal dec(const QString& s)
{
    const auto d = Decimal::parse(s.trimmed().toStdString());
    return d ? *d : Decimal();
}

// A unit price keeps its third decimal only when it has one.
QString precoUnitario(Decimal v)
{
    const Decimal tres = v.round(3);
    return tres == tres.round(2) ? num(tres, 2) : num(tres, 3);
}

// Up to three decimals, toward the next thousandth above.
Decimal milesimoAcima(Decimal v, Decimal q)
{
    const __int128 n = __int128(v.raw()) * 1000, d = q.raw();
    const __int128 c = n >= 0 ? (n + d - 1) / d : n / d;
    return Decimal::fromRaw(int64_t(c * 10));
}

void texto(QXmlStreamWriter& w, const char* nome, const QString& valor)
{
    w.writeTextElement(QLatin1String(nome), valor);
}
void seTiver(QXmlStreamWriter& w, const char* nome, const QString& valor)
{
    if (!valor.trimmed().isEmpty()) texto(w, nome, valor.trimmed());
}
void sePositivo(QXmlStreamWriter& w, const char* nome, Decimal valor)
{
    if (valor > Decimal()) texto(w, nome, num(valor, 2));
}

QString grupoIcms(const ItemCFe& it, int cRegTrib)
{
    if (cRegTrib == 1 && !it.CSOSN.isEmpty()) return it.CSOSN == "900" ? "ICMSSN900" : "ICMSSN102";
    if (it.CST == "40" || it.CST == "41" || it.CST == "50" || it.CST == "60") return "ICMS40";
    return "ICMS00";
}

// PIS and COFINS share the groups; only the prefix differs.
void pisCofins(QXmlStreamWriter& w, const QString& tributo, const QString& cst, Decimal vBC, Decimal aliquota,
               Decimal qCom)
{
    const QString p = tributo == "PIS" ? "pPIS" : "pCOFINS";
    w.writeStartElement(tributo);
    if (cst == "04" || cst == "06" || cst == "07" || cst == "08" || cst == "09") {
        w.writeStartElement(tributo + "NT");
        texto(w, "CST", cst);
    } else if (cst == "49") {
        w.writeStartElement(tributo + "SN");
        texto(w, "CST", cst);
    } else if (cst == "03") {
        w.writeStartElement(tributo + "Qtde");
        texto(w, "CST", cst);
        texto(w, "qBCProd", num(qCom, 4));
        texto(w, "vAliqProd", num(Decimal(), 4));
    } else {
        w.writeStartElement(tributo + (cst == "99" ? "Outr" : "Aliq"));
        texto(w, "CST", cst.isEmpty() ? QStringLiteral("01") : cst);
        texto(w, "vBC", num(vBC, 2));
        w.writeTextElement(p, num(aliquota, 4));
    }
    w.writeEndElement();
    w.writeEndElement();
}

QDate data(const QString& s) { return QDate::fromString(s.trimmed(), "yyyyMMdd"); }
QTime hora(const QString& s) { return QTime::fromString(s.trimmed(), "HHmmss"); }

// Walks the XML calling `f(path, text)` for every text node and `inicio(path,
// attributes)` for every start tag; the path is "CFe/infCFe/ide/...".
template <typename Inicio, typename Texto>
void percorrer(const QByteArray& xml, Inicio inicio, Texto f)
{
    QXmlStreamReader r(xml);
    QStringList caminho;
    while (!r.atEnd()) {
        const auto t = r.readNext();
        if (t == QXmlStreamReader::StartElement) {
            caminho << r.name().toString();
            inicio(caminho, r.attributes());
        } else if (t == QXmlStreamReader::EndElement) {
            if (!caminho.isEmpty()) caminho.removeLast();
        } else if (t == QXmlStreamReader::Characters && !r.isWhitespace() && !caminho.isEmpty()) {
            f(caminho, r.text().toString());
        }
    }
    if (r.hasError())
        throw ErroSAT(QStringLiteral("CF-e ilegível (linha %1): %2").arg(r.lineNumber()).arg(r.errorString()),
                      MotivoSAT::DadosInvalidos);
}

QString pai(const QStringList& c, int n = 1) { return c.size() > n ? c.at(c.size() - 1 - n) : QString(); }

QString qr(const QString& chave, QDate d, QTime h, Decimal v, const QString& cnpj, const QString& cpf,
           const QString& assinatura)
{
    return chave + "|" + d.toString("yyyyMMdd") + h.toString("HHmmss") + "|" + num(v, 2) + "|" +
           (cnpj.isEmpty() ? cpf : cnpj) + "|" + assinatura;
}

// The groups a sale coupon and its cancellation share (identification,
// issuer and its address, recipient): true when the element was one of them.
template <class D>
bool lerComum(D& d, const QString& p, const QString& n, const QString& t)
{
    if (p == "ide") {
        if (n == "nserieSAT") d.nserieSAT = t;
        else if (n == "nCFe") d.nCFe = t.toInt();
        else if (n == "tpAmb") d.tpAmb = t.toInt();
        else if (n == "CNPJ") d.CNPJ = t;
        else if (n == "signAC") d.signAC = t;
        else if (n == "assinaturaQRCODE") d.assinaturaQRCODE = t;
        else if (n == "numeroCaixa") d.numeroCaixa = t.toInt();
        else return false;
    } else if (p == "emit") {
        if (n == "CNPJ") d.emitCNPJ = t;
        else if (n == "IE") d.emitIE = t;
        else if (n == "IM") d.emitIM = t;
        else if (n == "xNome") d.emitxNome = t;
        else if (n == "xFant") d.emitxFant = t;
        else return false;
    } else if (p == "enderEmit") {
        if (n == "xLgr") d.emitxLgr = t;
        else if (n == "nro") d.emitnro = t;
        else if (n == "xCpl") d.emitxCpl = t;
        else if (n == "xBairro") d.emitxBairro = t;
        else if (n == "xMun") d.emitxMun = t;
        else if (n == "CEP") d.emitCEP = t;
        else return false;
    } else if (p == "dest") {
        if (n == "CNPJ") d.destCNPJ = t;
        else if (n == "CPF") d.destCPF = t;
        else return false;
    } else {
        return false;
    }
    return true;
}
}  // namespace

QString DadosCFe::chave() const { return Id.startsWith("CFe") ? Id.mid(3) : Id; }

void DadosCFe::Limpar() { *this = DadosCFe(); }

QByteArray DadosCFe::GerarXML(bool) const
{
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(false);
    w.writeStartElement("CFe");
    w.writeStartElement("infCFe");
    w.writeAttribute("versaoDadosEnt", versaoDadosEnt);

    w.writeStartElement("ide");
    texto(w, "CNPJ", CNPJ.trimmed());
    texto(w, "signAC", signAC);
    texto(w, "numeroCaixa", QString("%1").arg(numeroCaixa, 3, 10, QChar('0')));
    w.writeEndElement();

    w.writeStartElement("emit");
    texto(w, "CNPJ", emitCNPJ.trimmed());
    // the device's parameters carry the registration as digits
    QString ie = emitIE;
    ie.remove('.').remove('-').remove('/');
    texto(w, "IE", ie.trimmed());
    seTiver(w, "IM", emitIM);
    if (cRegTribISSQN > 0) texto(w, "cRegTribISSQN", QString::number(cRegTribISSQN));
    texto(w, "indRatISSQN", indRatISSQN.isEmpty() ? QStringLiteral("N") : indRatISSQN);
    w.writeEndElement();

    w.writeStartElement("dest");
    if (!destCNPJ.isEmpty()) texto(w, "CNPJ", destCNPJ);
    else if (!destCPF.isEmpty()) texto(w, "CPF", destCPF);
    seTiver(w, "xNome", destxNome);
    w.writeEndElement();

    if (!xLgr.trimmed().isEmpty()) {
        w.writeStartElement("entrega");
        texto(w, "xLgr", xLgr.trimmed());
        texto(w, "nro", nro.trimmed().isEmpty() ? QStringLiteral("1") : nro.trimmed());
        seTiver(w, "xCpl", xCpl);
        texto(w, "xBairro", xBairro.trimmed());
        texto(w, "xMun", xMun.trimmed());
        texto(w, "UF", UF.trimmed());
        w.writeEndElement();
    }

    for (const ItemCFe& it : det) {
        w.writeStartElement("det");
        w.writeAttribute("nItem", QString::number(it.nItem));
        w.writeStartElement("prod");
        texto(w, "cProd", it.cProd.trimmed());
        seTiver(w, "cEAN", it.cEAN);
        texto(w, "xProd", it.xProd.trimmed());
        seTiver(w, "NCM", it.NCM);
        texto(w, "CFOP", it.CFOP.trimmed());
        texto(w, "uCom", it.uCom.trimmed());
        texto(w, "qCom", num(it.qCom, 4));
        texto(w, "vUnCom", precoUnitario(it.vUnCom));
        texto(w, "indRegra", it.indRegra.isEmpty() ? QStringLiteral("A") : it.indRegra);
        sePositivo(w, "vDesc", it.vDesc);
        sePositivo(w, "vOutro", it.vOutro);
        w.writeEndElement();

        w.writeStartElement("imposto");
        texto(w, "vItem12741", num(it.vItem12741, 2));
        w.writeStartElement("ICMS");
        const QString g = grupoIcms(it, cRegTrib);
        w.writeStartElement(g);
        texto(w, "Orig", QString::number(it.Orig));
        if (g.startsWith("ICMSSN")) {
            texto(w, "CSOSN", it.CSOSN);
            if (g == "ICMSSN900") texto(w, "pICMS", num(it.pICMS, 2));
        } else {
            texto(w, "CST", it.CST.isEmpty() ? QStringLiteral("00") : it.CST);
            if (g == "ICMS00") texto(w, "pICMS", num(it.pICMS, 2));
        }
        w.writeEndElement();
        w.writeEndElement();
        pisCofins(w, "PIS", it.PIS_CST, it.PIS_vBC, it.pPIS, it.qCom);
        pisCofins(w, "COFINS", it.COFINS_CST, it.COFINS_vBC, it.pCOFINS, it.qCom);
        w.writeEndElement();
        w.writeEndElement();
    }

    w.writeStartElement("total");
    if (vDescSubtot > Decimal() || vAcresSubtot > Decimal()) {
        w.writeStartElement("DescAcrEntr");
        if (vDescSubtot > Decimal()) texto(w, "vDescSubtot", num(vDescSubtot, 2));
        else texto(w, "vAcresSubtot", num(vAcresSubtot, 2));
        w.writeEndElement();
    }
    texto(w, "vCFeLei12741", num(vCFeLei12741, 2));
    w.writeEndElement();

    w.writeStartElement("pgto");
    for (const PagamentoCFe& p : pgto) {
        w.writeStartElement("MP");
        texto(w, "cMP", p.cMP);
        texto(w, "vMP", num(p.vMP, 2));
        seTiver(w, "cAdmC", p.cAdmC);
        w.writeEndElement();
    }
    w.writeEndElement();

    if (!infCpl.trimmed().isEmpty()) {
        w.writeStartElement("infAdic");
        texto(w, "infCpl", infCpl);
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeEndElement();
    return out;
}

void DadosCFe::SetXMLString(const QByteArray& xml)
{
    DadosCFe d;
    bool raiz = false;
    percorrer(
        xml,
        [&](const QStringList& c, const QXmlStreamAttributes& a) {
            const QString nome = c.last();
            if (c.size() == 1) raiz = nome == "CFe";
            if (nome == "infCFe" && c.size() == 2) {
                d.Id = a.value("Id").toString();
                d.versao = a.value("versao").toString();
                if (a.hasAttribute("versaoDadosEnt")) d.versaoDadosEnt = a.value("versaoDadosEnt").toString();
                d.versaoSB = a.value("versaoSB").toString();
            } else if (nome == "det" && pai(c) == "infCFe") {
                ItemCFe it;
                it.nItem = a.value("nItem").toInt();
                d.det.push_back(it);
            } else if (nome == "MP" && pai(c) == "pgto") {
                d.pgto.push_back({});
            }
        },
        [&](const QStringList& c, const QString& t) {
            const QString n = c.last(), p = pai(c), a = pai(c, 2);
            if (lerComum(d, p, n, t)) return;
            if (p == "ide") {
                if (n == "cUF") d.cUF = t.toInt();
                else if (n == "cNF") d.cNF = t.toInt();
                else if (n == "mod") d.mod = t;
                else if (n == "dEmi") d.dEmi = data(t);
                else if (n == "hEmi") d.hEmi = hora(t);
                else if (n == "cDV") d.cDV = t.toInt();
            } else if (p == "emit") {
                if (n == "cRegTrib") d.cRegTrib = t.toInt();
                else if (n == "cRegTribISSQN") d.cRegTribISSQN = t.toInt();
                else if (n == "indRatISSQN") d.indRatISSQN = t;
            } else if (p == "dest") {
                if (n == "xNome") d.destxNome = t;
            } else if (p == "entrega") {
                if (n == "xLgr") d.xLgr = t;
                else if (n == "nro") d.nro = t;
                else if (n == "xCpl") d.xCpl = t;
                else if (n == "xBairro") d.xBairro = t;
                else if (n == "xMun") d.xMun = t;
                else if (n == "UF") d.UF = t;
            } else if (p == "prod" && a == "det" && !d.det.empty()) {
                ItemCFe& it = d.det.back();
                if (n == "cProd") it.cProd = t;
                else if (n == "cEAN") it.cEAN = t;
                else if (n == "xProd") it.xProd = t;
                else if (n == "NCM") it.NCM = t;
                else if (n == "CFOP") it.CFOP = t;
                else if (n == "uCom") it.uCom = t;
                else if (n == "qCom") it.qCom = dec(t);
                else if (n == "vUnCom") it.vUnCom = dec(t);
                else if (n == "vProd") it.vProd = dec(t);
                else if (n == "indRegra") it.indRegra = t;
                else if (n == "vDesc") it.vDesc = dec(t);
                else if (n == "vOutro") it.vOutro = dec(t);
                else if (n == "vItem") it.vItem = dec(t);
            } else if (p == "imposto" && !d.det.empty()) {
                if (n == "vItem12741") d.det.back().vItem12741 = dec(t);
            } else if (a == "ICMS" && !d.det.empty()) {
                ItemCFe& it = d.det.back();
                if (n == "Orig") it.Orig = t.toInt();
                else if (n == "CST") it.CST = t;
                else if (n == "CSOSN") it.CSOSN = t;
                else if (n == "pICMS") it.pICMS = dec(t);
                else if (n == "vICMS") it.vICMS = dec(t);
            } else if (a == "PIS" && !d.det.empty()) {
                ItemCFe& it = d.det.back();
                if (n == "CST") it.PIS_CST = t;
                else if (n == "vBC") it.PIS_vBC = dec(t);
                else if (n == "pPIS") it.pPIS = dec(t);
                else if (n == "vPIS") it.vPIS = dec(t);
            } else if (a == "COFINS" && !d.det.empty()) {
                ItemCFe& it = d.det.back();
                if (n == "CST") it.COFINS_CST = t;
                else if (n == "vBC") it.COFINS_vBC = dec(t);
                else if (n == "pCOFINS") it.pCOFINS = dec(t);
                else if (n == "vCOFINS") it.vCOFINS = dec(t);
            } else if (p == "ICMSTot") {
                if (n == "vICMS") d.vICMS = dec(t);
                else if (n == "vProd") d.vProd = dec(t);
                else if (n == "vDesc") d.vDesc = dec(t);
                else if (n == "vPIS") d.vPIS = dec(t);
                else if (n == "vCOFINS") d.vCOFINS = dec(t);
                else if (n == "vOutro") d.vOutro = dec(t);
            } else if (p == "total") {
                if (n == "vCFe") d.vCFe = dec(t);
                else if (n == "vCFeLei12741") d.vCFeLei12741 = dec(t);
            } else if (p == "DescAcrEntr") {
                if (n == "vDescSubtot") d.vDescSubtot = dec(t);
                else if (n == "vAcresSubtot") d.vAcresSubtot = dec(t);
            } else if (p == "MP" && !d.pgto.empty()) {
                if (n == "cMP") d.pgto.back().cMP = t;
                else if (n == "vMP") d.pgto.back().vMP = dec(t);
                else if (n == "cAdmC") d.pgto.back().cAdmC = t;
            } else if (p == "pgto" && n == "vTroco") {
                d.vTroco = dec(t);
            } else if (p == "infAdic" && n == "infCpl") {
                d.infCpl += t;
            } else if (p == "Reference" && n == "DigestValue") {
                d.DigestValue = t;
            }
        });
    if (!raiz) throw ErroSAT(QStringLiteral("O XML não é um CF-e (raiz CFe)"), MotivoSAT::DadosInvalidos);
    d.xmlCarregado_ = xml;
    *this = d;
}

QByteArray DadosCFe::AsXMLString() const { return xmlCarregado_.isEmpty() ? GerarXML(true) : xmlCarregado_; }

QString DadosCFe::DadosQRCode() const { return qr(chave(), dEmi, hEmi, vCFe, destCNPJ, destCPF, assinaturaQRCODE); }

QString DadosCFeCanc::chave() const { return Id.startsWith("CFe") ? Id.mid(3) : Id; }

void DadosCFeCanc::Limpar() { *this = DadosCFeCanc(); }

QByteArray DadosCFeCanc::GerarXML() const
{
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.writeStartElement("CFeCanc");
    w.writeStartElement("infCFe");
    w.writeAttribute("chCanc", chCanc);
    w.writeStartElement("ide");
    texto(w, "CNPJ", CNPJ.trimmed());
    texto(w, "signAC", signAC);
    texto(w, "numeroCaixa", QString("%1").arg(numeroCaixa, 3, 10, QChar('0')));
    w.writeEndElement();
    w.writeEmptyElement("emit");
    w.writeStartElement("dest");
    if (!destCNPJ.isEmpty()) texto(w, "CNPJ", destCNPJ);
    else if (!destCPF.isEmpty()) texto(w, "CPF", destCPF);
    w.writeEndElement();
    w.writeEmptyElement("total");
    w.writeEndElement();
    w.writeEndElement();
    return out;
}

void DadosCFeCanc::SetXMLString(const QByteArray& xml)
{
    DadosCFeCanc d;
    bool raiz = false;
    percorrer(
        xml,
        [&](const QStringList& c, const QXmlStreamAttributes& a) {
            if (c.size() == 1) raiz = c.last() == "CFeCanc";
            if (c.last() == "infCFe" && c.size() == 2) {
                d.Id = a.value("Id").toString();
                d.chCanc = a.value("chCanc").toString();
            }
        },
        [&](const QStringList& c, const QString& t) {
            const QString n = c.last(), p = pai(c);
            if (lerComum(d, p, n, t)) return;
            if (p == "infCFe") {
                if (n == "dEmi") d.dEmi = data(t);
                else if (n == "hEmi") d.hEmi = hora(t);
            } else if (p == "ide") {
                if (n == "dEmi") d.dEmiVenda = data(t);
                else if (n == "hEmi") d.hEmiVenda = hora(t);
            } else if (p == "total" && n == "vCFe") {
                d.vCFe = dec(t);
            } else if (p == "Reference" && n == "DigestValue") {
                d.DigestValue = t;
            }
        });
    if (!raiz) throw ErroSAT(QStringLiteral("O XML não é um CF-e de cancelamento (raiz CFeCanc)"),
                             MotivoSAT::DadosInvalidos);
    // a cancellation coupon without its own date keeps the sale's in ide
    if (!d.dEmi.isValid()) {
        d.dEmi = d.dEmiVenda;
        d.hEmi = d.hEmiVenda;
    }
    d.xmlCarregado_ = xml;
    *this = d;
}

QByteArray DadosCFeCanc::AsXMLString() const { return xmlCarregado_.isEmpty() ? GerarXML() : xmlCarregado_; }

QString DadosCFeCanc::DadosQRCode() const
{
    return qr(chave(), dEmi, hEmi, vCFe, destCNPJ, destCPF, assinaturaQRCODE);
}

bool EhCFeCanc(const QByteArray& xml)
{
    QXmlStreamReader r(xml);
    while (!r.atEnd())
        if (r.readNext() == QXmlStreamReader::StartElement) return r.name() == QLatin1String("CFeCanc");
    return false;
}

Decimal ValorProdutoTruncado(Decimal qCom, Decimal vUnCom)
{
    return qCom.multiplicar(vUnCom, 2, Arredondamento::Truncar);
}

void AjustarValoresItem(ItemCFe& it, Decimal vltab, Decimal bruto, Decimal liquido)
{
    it.indRegra = QStringLiteral("T");
    it.vOutro = Decimal();
    if (!(it.qCom > Decimal())) {
        it.vUnCom = vltab;
        it.vDesc = Decimal();
        return;
    }
    it.vUnCom = vltab;
    if (vltab.round(3) != vltab || ValorProdutoTruncado(it.qCom, vltab) < liquido)
        it.vUnCom = milesimoAcima(bruto > liquido ? bruto : liquido, it.qCom);
    it.vDesc = ValorProdutoTruncado(it.qCom, it.vUnCom) - liquido;
}
