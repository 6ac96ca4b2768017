#include "fiscal/nfce/MontarNFCe.h"

#include <QTimeZone>
#include <cmath>

#include "fiscal/nfce/ComponenteNFCe.h"
#include "fiscal/nfce/Registro.h"
#include "fiscal/nfce/TabelasNFCe.h"
#include "util/ValidarCNPJCPF.h"

const char* const kVerProc = "VelmoraPDV 0.1";
std::function<QDateTime()> AgoraNFCe = [] { return QDateTime::currentDateTime(); };

namespace {
[[noreturn]] void erroCampo(const QString& texto, const QString& campo)
{
    throw ErroNFCe((texto + " (campo " + campo + ")").toStdString());
}

bool soDigitos(const QString& s)
{
    if (s.isEmpty()) return false;
    for (QChar c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

QString digitos(const QString& s)
{
    QString r;
    for (QChar c : s)
        if (c >= '0' && c <= '9') r += c;
    return r;
}

// Texts of the layout may not start or end with blanks nor carry control
// characters; longer ones are cut to the field's size.
QString texto(const QString& s, int max)
{
    QString r = s;
    for (QChar& c : r)
        if (c.unicode() < 0x20) c = ' ';
    r = r.trimmed();
    if (r.size() > max) r = r.left(max).trimmed();
    return r;
}

// amounts as the layout writes them, straight into the text
std::string v2(Decimal v) { return v.toString(2); }
std::string qtd(Decimal v) { return v.toString(4); }
std::string aliq(Decimal v)
{
    std::string s = v.toString(4);
    while (s.size() > 3 && s.back() == '0' && s[s.size() - 3] != '.') s.pop_back();
    return s;
}

class Escritor {
public:
    QByteArray out;
    Escritor() { out.reserve(12000); }
    void abre(const char* tag)
    {
        out += '<';
        out += tag;
        out += '>';
    }
    void fecha(const char* tag)
    {
        out += "</";
        out += tag;
        out += '>';
    }
    void campo(const char* tag, const QString& v)
    {
        abre(tag);
        escapar(v);
        fecha(tag);
    }
    void campo(const char* tag, const char* v)
    {
        abre(tag);
        out += v;
        fecha(tag);
    }
    void campo(const char* tag, const std::string& v)
    {
        abre(tag);
        out.append(v.data(), qsizetype(v.size()));
        fecha(tag);
    }
    void campo(const char* tag, int v) { campo(tag, std::to_string(v)); }
    void campoOpc(const char* tag, const QString& v)
    {
        if (!v.isEmpty()) campo(tag, v);
    }
    void escapar(const QString& v)
    {
        const QByteArray u = v.toUtf8();
        for (char c : u) {
            switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
            }
        }
    }
};

QString campoItem(const ItemDadosNFCe& it, const char* resto)
{
    return "det[nItem=" + QString::number(it.nItem) + "]/" + resto;
}

QString nomeItem(const ItemDadosNFCe& it)
{
    return "Item " + QString::number(it.nItem) + " (" + it.cProd + " " + it.xProd.trimmed() + ")";
}

void icms(Escritor& w, const ItemDadosNFCe& it, int crt)
{
    // the simplified regime (CRT 1) reports its CSOSN, the others their CST
    const bool simples = crt == 1;
    const QString& c = simples ? it.CSOSN : it.CST;
    auto st = [&](const char* grupo) {
        w.abre(grupo);
        w.campo("orig", "0");
        w.campo(simples ? "CSOSN" : "CST", c);
    };
    // base, rate and value of the ICMS itself
    auto valores = [&] {
        w.campo("vBC", v2(it.vBC));
        w.campo("pICMS", aliq(it.pICMS));
        w.campo("vICMS", v2(it.vICMS));
    };
    auto substituicao = [&] {
        w.campo("modBCST", "4");
        w.campo("vBCST", "0.00");
        w.campo("pICMSST", "0.00");
        w.campo("vICMSST", "0.00");
    };
    w.abre("ICMS");
    if (simples) {
        if (c.isEmpty()) erroCampo(nomeItem(it) + ": CSOSN não informado", campoItem(it, "imposto/ICMS/CSOSN"));
        if (c == "101") {
            st("ICMSSN101");
            w.campo("pCredSN", "0.00");
            w.campo("vCredICMSSN", "0.00");
            w.fecha("ICMSSN101");
        } else if (c == "102" || c == "103" || c == "300" || c == "400") {
            st("ICMSSN102");
            w.fecha("ICMSSN102");
        } else if (c == "201") {
            st("ICMSSN201");
            substituicao();
            w.campo("pCredSN", "0.00");
            w.campo("vCredICMSSN", "0.00");
            w.fecha("ICMSSN201");
        } else if (c == "202" || c == "203") {
            st("ICMSSN202");
            substituicao();
            w.fecha("ICMSSN202");
        } else if (c == "500") {
            st("ICMSSN500");
            w.fecha("ICMSSN500");
        } else {
            st("ICMSSN900");
            w.campo("modBC", "3");
            w.campo("vBC", v2(it.vBC));
            if (it.pRedBC > Decimal()) w.campo("pRedBC", aliq(it.pRedBC));
            w.campo("pICMS", aliq(it.pICMS));
            w.campo("vICMS", v2(it.vICMS));
            w.fecha("ICMSSN900");
        }
    } else {
        if (c == "10") {
            st("ICMS10");
            w.campo("modBC", "3");
            valores();
            substituicao();
            w.fecha("ICMS10");
        } else if (c == "20") {
            st("ICMS20");
            w.campo("modBC", "3");
            w.campo("pRedBC", aliq(it.pRedBC));
            valores();
            w.fecha("ICMS20");
        } else if (c == "30") {
            st("ICMS30");
            substituicao();
            w.fecha("ICMS30");
        } else if (c == "40" || c == "41" || c == "45" || c == "50") {
            st("ICMS40");
            w.fecha("ICMS40");
        } else if (c == "51") {
            st("ICMS51");
            w.campo("modBC", "3");
            if (it.pRedBC > Decimal()) w.campo("pRedBC", aliq(it.pRedBC));
            valores();
            w.fecha("ICMS51");
        } else if (c == "60") {
            st("ICMS60");
            w.fecha("ICMS60");
        } else {
            st("ICMS00");
            w.campo("modBC", "3");
            valores();
            w.fecha("ICMS00");
        }
    }
    w.fecha("ICMS");
}

// PIS and COFINS have the same groups under their own names.
void pisCofins(Escritor& w, const ItemDadosNFCe& it, bool pis)
{
    const char* raiz = pis ? "PIS" : "COFINS";
    const char* tagAliq = pis ? "pPIS" : "pCOFINS";
    const char* tagValor = pis ? "vPIS" : "vCOFINS";
    const Decimal p = pis ? it.pPIS : it.pCOFINS;
    const Decimal v = pis ? it.vPIS : it.vCOFINS;
    const QString& cst = it.CSTPisCofins;
    const QByteArray r(raiz);
    auto grupo = [&](const char* sufixo) { return r + sufixo; };
    w.abre(raiz);
    if (cst == "01" || cst == "02") {
        const QByteArray g = grupo("Aliq");
        w.abre(g.constData());
        w.campo("CST", cst);
        w.campo("vBC", v2(it.vBCPisCofins));
        w.campo(tagAliq, aliq(p));
        w.campo(tagValor, v2(v));
        w.fecha(g.constData());
    } else if (cst == "03") {
        const QByteArray g = grupo("Qtde");
        w.abre(g.constData());
        w.campo("CST", cst);
        w.campo("qBCProd", "0.0000");
        w.campo("vAliqProd", "0.0000");
        w.campo(tagValor, v2(v));
        w.fecha(g.constData());
    } else if (cst.toInt() >= 4 && cst.toInt() <= 9) {
        const QByteArray g = grupo("NT");
        w.abre(g.constData());
        w.campo("CST", cst);
        w.fecha(g.constData());
    } else {
        const QByteArray g = grupo("Outr");
        w.abre(g.constData());
        w.campo("CST", cst);
        w.campo("vBC", v2(it.vBCPisCofins));
        w.campo(tagAliq, aliq(p));
        w.campo(tagValor, v2(v));
        w.fecha(g.constData());
    }
    w.fecha(raiz);
}

void conferirEmitente(const DadosNFCe& d, QString& cnpj)
{
    cnpj = digitos(d.CNPJ);
    bool valido = cnpj.size() == 14;
    if (valido) {
        try {
            valido = !ValidarCNPJCPF(cnpj).isEmpty();
        } catch (const EConvertError& e) {
            qCWarning(lcNfce, "CNPJ do emitente: %s", e.what());
            valido = false;
        }
    }
    if (!valido) erroCampo("CNPJ do emitente inválido (emp.empcnpj = '" + d.CNPJ.trimmed() + "')", "emit/CNPJ");
    const QString sigla = SiglaUF(d.cUF);
    if (sigla.isEmpty())
        erroCampo("Código da UF do emitente inválido (emp.empufcod = " + QString::number(d.cUF) + ")", "ide/cUF");
    if (CodigoUF(d.UF) == 0)
        erroCampo("UF do emitente inválida (emp.empuf = '" + d.UF.trimmed() + "')", "emit/enderEmit/UF");
    if (CodigoUF(d.UF) != d.cUF)
        erroCampo("UF do emitente (emp.empuf = '" + d.UF.trimmed() + "') não corresponde ao código " +
                      QString::number(d.cUF) + " (emp.empufcod)",
                  "ide/cUF");
    const QString mun = QString::number(d.cMun);
    if (mun.size() != 7 || mun.left(2).toInt() != d.cUF)
        erroCampo("Código do município do emitente inválido (emp.empmuncod = " + mun + ")", "emit/enderEmit/cMun");
    if (d.nNF < 1) erroCampo("Número da NFC-e não definido (cupom.cupnum)", "ide/nNF");
}

QString documentoDestinatario(const QString& numero, const char* campo)
{
    const QString n = digitos(numero);
    bool ok = false;
    try {
        ok = !ValidarCNPJCPF(n).isEmpty();
    } catch (const EConvertError&) {
        // the consumer's number stays out of the log
        qCWarning(lcNfce, "%s do consumidor não numérico", campo);
    }
    if (!ok)
        erroCampo(QString(campo) + " do consumidor inválido (cupom.cupclicnpjcpf = '" + numero.trimmed() + "')",
                  QString("dest/") + campo);
    return n;
}
}  // namespace

QString DataHoraNFe(const QDateTime& dh)
{
    const int off = dh.offsetFromUtc();
    const int a = std::abs(off);
    return dh.toString("yyyy-MM-ddTHH:mm:ss") + (off < 0 ? "-" : "+") +
           QString::number(a / 3600).rightJustified(2, '0') + ":" + QString::number(a % 3600 / 60).rightJustified(2, '0');
}

QString Valor2(Decimal v) { return QString::fromStdString(v2(v)); }
QString Aliquota(Decimal v) { return QString::fromStdString(aliq(v)); }
QString Quantidade(Decimal v) { return QString::fromStdString(qtd(v)); }

QString ValorUnitario(Decimal vProd, Decimal qCom)
{
    QString s = QString::fromStdString(vProd.quocienteTexto(qCom, 10, Arredondamento::MetadeLongeDoZero));
    while (s.endsWith('0') && s.size() - s.indexOf('.') > 3) s.chop(1);
    return s;
}

NFCeMontada MontarNFCe(const DadosNFCe& d)
{
    QString cnpj;
    conferirEmitente(d, cnpj);
    if (d.itens.empty()) erroCampo("NFC-e sem itens", "det");
    if (d.pag.empty()) erroCampo("NFC-e sem pagamentos", "pag/detPag");
    for (const ItemDadosNFCe& it : d.itens) {
        const QString ncm = it.NCM.trimmed();
        if (ncm.isEmpty()) erroCampo(nomeItem(it) + ": NCM não informado", campoItem(it, "prod/NCM"));
        if (!soDigitos(ncm) || (ncm.size() != 8 && ncm.size() != 2))
            erroCampo(nomeItem(it) + ": NCM inválido '" + ncm + "'", campoItem(it, "prod/NCM"));
        if (it.CFOP.trimmed().isEmpty())
            erroCampo(nomeItem(it) + ": CFOP não informado", campoItem(it, "prod/CFOP"));
        if (!soDigitos(it.CFOP.trimmed()) || it.CFOP.trimmed().size() != 4)
            erroCampo(nomeItem(it) + ": CFOP inválido '" + it.CFOP.trimmed() + "'", campoItem(it, "prod/CFOP"));
        if (it.qCom <= Decimal())
            erroCampo(nomeItem(it) + ": quantidade inválida", campoItem(it, "prod/qCom"));
    }

    const int tpEmis = d.offline ? 9 : 1;
    PartesChave pc;
    pc.cUF = d.cUF;
    pc.emissao = d.dhEmi.date();
    pc.CNPJ = cnpj;
    pc.serie = d.serie;
    pc.nNF = d.nNF;
    pc.tpEmis = tpEmis;
    pc.cNF = d.cNF;
    NFCeMontada r;
    r.chave = ChaveAcesso(pc);

    Escritor w;
    w.out += "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe Id=\"NFe";
    w.out += r.chave.toLatin1();
    w.out += "\" versao=\"4.00\">";

    w.abre("ide");
    w.campo("cUF", d.cUF);
    w.campo("cNF", r.chave.mid(35, 8));
    w.campo("natOp", texto(d.natOp, 60));
    w.campo("mod", "65");
    w.campo("serie", d.serie);
    w.campo("nNF", d.nNF);
    w.campo("dhEmi", DataHoraNFe(d.dhEmi));
    w.campo("tpNF", "1");
    w.campo("idDest", "1");
    w.campo("cMunFG", d.cMunFG);
    w.campo("tpImp", "4");
    w.campo("tpEmis", tpEmis);
    w.campo("cDV", r.chave.right(1));
    w.campo("tpAmb", d.tpAmb);
    w.campo("finNFe", "1");
    w.campo("indFinal", "1");
    w.campo("indPres", "1");
    w.campo("procEmi", "0");
    w.campo("verProc", kVerProc);
    if (d.offline) {
        w.campo("dhCont", DataHoraNFe(d.dhCont));
        w.campo("xJust", texto(d.xJust, 256));
    }
    w.fecha("ide");

    w.abre("emit");
    w.campo("CNPJ", cnpj);
    w.campo("xNome", texto(d.xNome, 60));
    w.campoOpc("xFant", texto(d.xFant, 60));
    w.abre("enderEmit");
    w.campo("xLgr", texto(d.xLgr, 60));
    w.campo("nro", texto(d.nro, 60));
    w.campoOpc("xCpl", texto(d.xCpl, 60));
    w.campo("xBairro", texto(d.xBairro, 60));
    w.campo("cMun", d.cMun);
    w.campo("xMun", texto(d.xMun, 60));
    w.campo("UF", d.UF.trimmed().toUpper());
    w.campo("CEP", digitos(d.CEP).rightJustified(8, '0'));
    w.campo("cPais", "1058");
    w.campo("xPais", "BRASIL");
    w.campoOpc("fone", digitos(d.fone));
    w.fecha("enderEmit");
    w.campo("IE", digitos(d.IE).isEmpty() ? d.IE.trimmed().toUpper() : digitos(d.IE));
    w.campo("CRT", d.CRT);
    w.fecha("emit");

    if (!d.destCNPJ.trimmed().isEmpty() || !d.destCPF.trimmed().isEmpty()) {
        w.abre("dest");
        if (!d.destCNPJ.trimmed().isEmpty()) w.campo("CNPJ", documentoDestinatario(d.destCNPJ, "CNPJ"));
        else w.campo("CPF", documentoDestinatario(d.destCPF, "CPF"));
        w.campoOpc("xNome", texto(d.destxNome, 60));
        if (d.enderDest) {
            w.abre("enderDest");
            w.campo("xLgr", texto(d.destxLgr, 60));
            w.campo("nro", texto(d.destNro, 60));
            w.campoOpc("xCpl", texto(d.destxCpl, 60));
            w.campo("xBairro", texto(d.destxBairro, 60));
            w.campo("cMun", d.destcMun);
            w.campo("xMun", texto(d.destxMun, 60));
            w.campo("UF", d.destUF.trimmed().toUpper());
            if (!digitos(d.destCEP).isEmpty() && digitos(d.destCEP).toLongLong() > 0)
                w.campo("CEP", digitos(d.destCEP).rightJustified(8, '0'));
            w.campo("cPais", "1058");
            w.campo("xPais", "BRASIL");
            w.campoOpc("fone", digitos(d.destFone));
            w.fecha("enderDest");
        }
        w.campo("indIEDest", d.indIEDest);
        w.fecha("dest");
    }

    for (const ItemDadosNFCe& it : d.itens) {
        w.out += "<det nItem=\"" + QByteArray::number(it.nItem) + "\">";
        w.abre("prod");
        w.campo("cProd", texto(it.cProd, 60));
        const QString gtin = CodigoGtin(it.codbar);
        w.campo("cEAN", gtin);
        w.campo("xProd", texto(it.xProd, 120));
        w.campo("NCM", it.NCM.trimmed());
        w.campoOpc("CEST", digitos(it.CEST));
        w.campoOpc("cBenef", texto(it.cBenef, 10));
        w.campo("CFOP", it.CFOP.trimmed());
        w.campo("uCom", texto(it.uCom, 6));
        w.campo("qCom", qtd(it.qCom));
        const QString vUn = it.vUnCom.isZero() ? ValorUnitario(it.vProd, it.qCom) : ValorUnitario(it.vUnCom, Decimal(1));
        w.campo("vUnCom", vUn);
        w.campo("vProd", v2(it.vProd));
        w.campo("cEANTrib", gtin);
        w.campo("uTrib", texto(it.uCom, 6));
        w.campo("qTrib", qtd(it.qCom));
        w.campo("vUnTrib", vUn);
        // vFrete and vSeg are zero: optional values of zero are left out
        if (it.vDesc > Decimal()) w.campo("vDesc", v2(it.vDesc));
        if (it.vOutro > Decimal()) w.campo("vOutro", v2(it.vOutro));
        w.campo("indTot", "1");
        w.fecha("prod");
        w.abre("imposto");
        icms(w, it, d.CRT);
        pisCofins(w, it, true);
        pisCofins(w, it, false);
        w.fecha("imposto");
        w.fecha("det");
    }

    w.abre("total");
    w.abre("ICMSTot");
    w.campo("vBC", v2(d.vBC));
    w.campo("vICMS", v2(d.vICMS));
    w.campo("vICMSDeson", "0.00");
    w.campo("vFCP", "0.00");
    w.campo("vBCST", "0.00");
    w.campo("vST", "0.00");
    w.campo("vFCPST", "0.00");
    w.campo("vFCPSTRet", "0.00");
    w.campo("vProd", v2(d.vProd));
    w.campo("vFrete", "0.00");
    w.campo("vSeg", "0.00");
    w.campo("vDesc", v2(d.vDesc));
    w.campo("vII", "0.00");
    w.campo("vIPI", "0.00");
    w.campo("vIPIDevol", "0.00");
    w.campo("vPIS", v2(d.vPIS));
    w.campo("vCOFINS", v2(d.vCOFINS));
    w.campo("vOutro", v2(d.vOutro));
    w.campo("vNF", v2(d.vNF));
    w.fecha("ICMSTot");
    w.fecha("total");

    w.abre("transp");
    w.campo("modFrete", "9");
    w.fecha("transp");

    w.abre("pag");
    for (const PagDadosNFCe& p : d.pag) {
        w.abre("detPag");
        w.campo("tPag", p.tPag);
        if (p.tPag == "99") w.campoOpc("xPag", texto(p.xPag, 60));
        w.campo("vPag", v2(p.vPag));
        if (p.tpIntegra) {
            w.abre("card");
            w.campo("tpIntegra", p.tpIntegra);
            if (p.tpIntegra == 1) {
                const QString c = digitos(p.CNPJ);
                if (c.size() == 14) w.campo("CNPJ", c);
                w.campoOpc("tBand", p.tBand);
                w.campoOpc("cAut", texto(p.cAut, 128));
            }
            w.fecha("card");
        }
        w.fecha("detPag");
    }
    w.campo("vTroco", v2(d.vTroco));
    w.fecha("pag");

    // the layout's texts carry no line breaks: "|" stands for one
    QStringList linhas = d.infCpl.split("\r\n");
    for (QString& l : linhas) l = texto(l, 5000);
    while (!linhas.isEmpty() && linhas.last().isEmpty()) linhas.removeLast();
    const QString infCpl = texto(linhas.join('|'), 5000);
    if (!infCpl.isEmpty()) {
        w.abre("infAdic");
        w.campo("infCpl", infCpl);
        w.fecha("infAdic");
    }

    w.out += "</infNFe></NFe>";
    r.xml = std::move(w.out);
    return r;
}
