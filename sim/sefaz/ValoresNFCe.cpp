#include "sefaz/ValoresNFCe.h"

#include "fiscal/nfce/XmlNo.h"

namespace {

using xmlno::filho;

bool nomeado(xmlNodePtr n, const char* nome)
{
    return n && n->type == XML_ELEMENT_NODE && xmlStrEqual(n->name, BAD_CAST nome);
}

xmlNodePtr primeiroElemento(xmlNodePtr pai)
{
    for (xmlNodePtr c = pai ? pai->children : nullptr; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE) return c;
    return nullptr;
}

// The layout's decimal text ("12", "12.3", "1.9933333333") in units of
// 10^-casas, exactly: unit prices carry ten decimals, more than Decimal
// holds, and a double would blur the cent the rules turn on. Missing reads
// as 0; the schema has already refused signs and stray characters.
__int128 valor(xmlNodePtr pai, const char* nome, int casas)
{
    const QString s = xmlno::texto(filho(pai, nome)).trimmed();
    __int128 v = 0;
    int decimais = -1;
    int digitos = 0;
    for (QChar c : s) {
        if (c == '.' && decimais < 0) {
            decimais = 0;
            continue;
        }
        if (c < '0' || c > '9' || ++digitos > 30) return 0;
        if (decimais >= 0 && ++decimais > casas) return 0;
        v = v * 10 + (c.unicode() - '0');
    }
    for (int i = decimais < 0 ? 0 : decimais; i < casas; ++i) v *= 10;
    return v;
}

qint64 centavos(xmlNodePtr pai, const char* nome) { return qint64(valor(pai, nome, 2)); }

// quantity (4 decimals) x unit price (10 decimals), rounded to cents: the
// authority rounds the product, then allows one cent either way
bool produtoConfere(xmlNodePtr prod, const char* quantidade, const char* unitario, qint64 vProd)
{
    const __int128 exato = valor(prod, quantidade, 4) * valor(prod, unitario, 10);  // 10^-14
    const __int128 umCentavo = __int128(1000000000000LL);                           // 10^12 units
    const __int128 emCentavos = (exato + umCentavo / 2) / umCentavo;
    const __int128 diferenca = emCentavos - vProd;
    return diferenca >= -1 && diferenca <= 1;
}

RecusaValores recusa(int cStat, const QString& texto) { return {cStat, "Rejeicao: " + texto}; }

RecusaValores recusaItem(int cStat, const QString& texto, xmlNodePtr det)
{
    xmlChar* n = xmlGetProp(det, BAD_CAST "nItem");
    const QString nItem = n ? QString::fromUtf8(reinterpret_cast<const char*>(n)) : QString();
    xmlFree(n);
    return recusa(cStat, texto + " [nItem: " + nItem + "]");
}

}  // namespace

std::optional<RecusaValores> ConferirValoresNFCe(xmlNodePtr inf)
{
    // sums of the items, in cents
    qint64 vProd = 0, vDesc = 0, vOutro = 0, vBC = 0, vICMS = 0, vPIS = 0, vCOFINS = 0;
    for (xmlNodePtr det = inf ? inf->children : nullptr; det; det = det->next) {
        if (!nomeado(det, "det")) continue;
        xmlNodePtr prod = filho(det, "prod");
        const qint64 item = centavos(prod, "vProd");
        if (!produtoConfere(prod, "qCom", "vUnCom", item))
            return recusaItem(
                629, "Valor do Produto difere do produto Valor Unitario de Comercializacao e Quantidade Comercial",
                det);
        if (!produtoConfere(prod, "qTrib", "vUnTrib", item))
            return recusaItem(
                630, "Valor do Produto difere do produto Valor Unitario de Tributacao e Quantidade Tributavel", det);
        const qint64 desconto = centavos(prod, "vDesc");
        if (desconto > item) return recusaItem(483, "Valor do desconto maior que valor do produto", det);
        // an item outside the note's total (indTot 0) stays out of vProd only
        if (xmlno::texto(filho(prod, "indTot")).trimmed() == "1") vProd += item;
        vDesc += desconto;
        vOutro += centavos(prod, "vOutro");
        xmlNodePtr imposto = filho(det, "imposto");
        // the one group under ICMS (ICMS00, ICMSSN102...) carries its base and value
        xmlNodePtr icms = primeiroElemento(filho(imposto, "ICMS"));
        vBC += centavos(icms, "vBC");
        vICMS += centavos(icms, "vICMS");
        // PIS and COFINS of the items subject to ICMS (not to ISSQN)
        if (icms) {
            vPIS += centavos(primeiroElemento(filho(imposto, "PIS")), "vPIS");
            vCOFINS += centavos(primeiroElemento(filho(imposto, "COFINS")), "vCOFINS");
        }
    }

    xmlNodePtr total = filho(inf, "total");
    xmlNodePtr tot = filho(total, "ICMSTot");
    const struct {
        qint64 itens;
        const char* campo;
        int cStat;
        const char* texto;
    } somas[] = {
        {vBC, "vBC", 531, "Total da BC ICMS difere do somatorio dos itens"},
        {vICMS, "vICMS", 532, "Total do ICMS difere do somatorio dos itens"},
        {vProd, "vProd", 564, "Total do Produto / Servico difere do somatorio dos itens"},
        {vDesc, "vDesc", 537, "Total do Desconto difere do somatorio dos itens"},
        {vPIS, "vPIS", 602, "Total do PIS difere do somatorio dos itens sujeitos ao ICMS"},
        {vCOFINS, "vCOFINS", 603, "Total da COFINS difere do somatorio dos itens sujeitos ao ICMS"},
        {vOutro, "vOutro", 604, "Total do vOutro difere do somatorio dos itens"},
    };
    for (const auto& s : somas)
        if (centavos(tot, s.campo) != s.itens) return recusa(s.cStat, s.texto);

    qint64 partes = 0;
    for (const char* mais : {"vProd", "vST", "vFCPST", "vFrete", "vSeg", "vOutro", "vII", "vIPI", "vIPIDevol"})
        partes += centavos(tot, mais);
    for (const char* menos : {"vDesc", "vICMSDeson"}) partes -= centavos(tot, menos);
    partes += centavos(filho(total, "ISSQNtot"), "vServ");
    const qint64 vNF = centavos(tot, "vNF");
    if (vNF != partes) return recusa(610, "Total da NF difere do somatorio dos Valores compoe o valor Total da NF");

    xmlNodePtr pag = filho(inf, "pag");
    qint64 pago = 0;
    for (xmlNodePtr det = pag ? pag->children : nullptr; det; det = det->next) {
        if (!nomeado(det, "detPag")) continue;
        // "sem pagamento": nothing to compare with the note
        if (xmlno::texto(filho(det, "tPag")).trimmed() == "90") return std::nullopt;
        pago += centavos(det, "vPag");
    }
    if (pago < vNF) return recusa(865, "Total dos pagamentos menor que o total da nota");
    xmlNodePtr troco = filho(pag, "vTroco");
    if (!troco && pago > vNF)
        return recusa(866, "Ausencia de troco quando o valor dos pagamentos informados for maior que o total da nota");
    if (troco && pago - centavos(pag, "vTroco") != vNF) return recusa(869, "Valor do troco incorreto");
    return std::nullopt;
}
