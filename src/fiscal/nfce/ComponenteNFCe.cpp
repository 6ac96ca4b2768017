// The document side of the NFC-e component: signing, the QR code, the
// schema check and the reading of a stored document. The web services are
// in WebServices.cpp.
#include "fiscal/nfce/ComponenteNFCe.h"
#include "fiscal/nfce/XmlNo.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include "fiscal/nfce/AssinaturaXml.h"
#include "fiscal/nfce/QrCodeNFCe.h"
#include "fiscal/nfce/SchemaNFe.h"
#include "fiscal/nfce/TabelasNFCe.h"

// Holds the parsed tree together with the exact bytes it was parsed from. Validar can then reuse
// the tree while documento.xml is unchanged and reparse otherwise. The tree is owned here and
// freed by limpar, by trocar and by the destructor.
struct ComponenteNFCe::Interno {
    xmlDocPtr doc = nullptr;
    QByteArray xml;   // the text doc stands for
    ~Interno() { limpar(); }
    void limpar()
    {
        if (doc) xmlFreeDoc(doc);
        doc = nullptr;
        xml.clear();
    }
    void trocar(xmlDocPtr d, const QByteArray& x)
    {
        // Taking ownership of the tree already held must not free it. Without this check,
        // trocar(doc, ...) on the same tree would store a freed pointer.
        if (doc && doc != d) xmlFreeDoc(doc);
        doc = d;
        xml = x;
    }
};

namespace {
const char* const kNsNFe = "http://www.portalfiscal.inf.br/nfe";

using xmlno::filho;
using xmlno::texto;

QString texto(xmlNodePtr pai, const char* nome) { return texto(filho(pai, nome)); }

xmlDocPtr lerXml(const QByteArray& xml)
{
    // xmlInitParser may be called again and again, so every read can call it first.
    // XML_PARSE_NONET stops the parser from fetching anything over the network. A null result is
    // turned into an ErroNFCe, so callers either own a valid tree or get an exception.
    xmlInitParser();
    // compact text nodes: the parsed texts are read, never rewritten
    xmlDocPtr doc =
        xmlReadMemory(xml.constData(), int(xml.size()), nullptr, "UTF-8", XML_PARSE_NONET | XML_PARSE_COMPACT);
    if (!doc) throw ErroNFCe("XML da NFC-e mal formado");
    return doc;
}

// The NFe element: the root, or inside nfeProc.
xmlNodePtr elementoNFe(xmlDocPtr doc)
{
    xmlNodePtr raiz = xmlDocGetRootElement(doc);
    if (raiz && xmlStrEqual(raiz->name, BAD_CAST "NFe")) return raiz;
    // For nfeProc the result is whatever filho finds, so a wrapper without an NFe child also
    // yields null, and CarregarXML refuses it.
    if (raiz && xmlStrEqual(raiz->name, BAD_CAST "nfeProc")) return filho(raiz, "NFe");
    return nullptr;
}

// What the receipt and the other steps read from the document.
void lerDocumento(xmlNodePtr nfe, DocumentoNFCe& d)
{
    // Only xml survives the reset. Every other field starts empty, so an element missing from this
    // document never leaves a value from the previous one.
    const QByteArray xml = d.xml;
    d = DocumentoNFCe{};
    d.xml = xml;
    xmlNodePtr inf = filho(nfe, "infNFe");
    xmlChar* id = inf ? xmlGetProp(inf, BAD_CAST "Id") : nullptr;
    if (id) {
        // The Id is "NFe" followed by the key; mid(3) drops those three characters, so
        // "NFe3524..." becomes "3524...".
        d.chave = QString::fromUtf8(reinterpret_cast<const char*>(id)).mid(3);
        xmlFree(id);
    }
    xmlNodePtr ide = filho(inf, "ide");
    d.nNF = texto(ide, "nNF");
    d.serie = texto(ide, "serie");
    d.tpEmis = texto(ide, "tpEmis");
    d.dhEmi = texto(ide, "dhEmi");
    d.dhCont = texto(ide, "dhCont");
    d.xJust = texto(ide, "xJust");

    xmlNodePtr emi = filho(inf, "emit");
    d.emitCNPJ = texto(emi, "CNPJ");
    d.emitIE = texto(emi, "IE");
    d.emitxNome = texto(emi, "xNome");
    d.emitxFant = texto(emi, "xFant");
    xmlNodePtr end = filho(emi, "enderEmit");
    // The address always has this shape, and xCpl follows the number with a single space only when
    // present. For example, "Rua A", "10", "Centro", "Cidade", "SP" gives "Rua A, 10, Centro,
    // Cidade - SP".
    QString e = texto(end, "xLgr") + ", " + texto(end, "nro");
    if (!texto(end, "xCpl").isEmpty()) e += " " + texto(end, "xCpl");
    e += ", " + texto(end, "xBairro") + ", " + texto(end, "xMun") + " - " + texto(end, "UF");
    d.emitEndereco = e;

    if (xmlNodePtr dest = filho(inf, "dest")) {
        // The consumer is the first non-empty value of CNPJ, CPF and idEstrangeiro, in that order.
        d.destCPFCNPJ = texto(dest, "CNPJ");
        if (d.destCPFCNPJ.isEmpty()) d.destCPFCNPJ = texto(dest, "CPF");
        if (d.destCPFCNPJ.isEmpty()) d.destCPFCNPJ = texto(dest, "idEstrangeiro");
        d.destxNome = texto(dest, "xNome");
    }

    for (xmlNodePtr det = inf ? inf->children : nullptr; det; det = det->next) {
        if (det->type != XML_ELEMENT_NODE || !xmlStrEqual(det->name, BAD_CAST "det")) continue;
        xmlNodePtr prod = filho(det, "prod");
        ItemNFCe it;
        xmlChar* n = xmlGetProp(det, BAD_CAST "nItem");
        // An item with no nItem attribute gets 0, and a value that is not a number also gives 0
        // through toInt.
        it.nItem = n ? QString::fromUtf8(reinterpret_cast<const char*>(n)).toInt() : 0;
        if (n) xmlFree(n);
        it.cProd = texto(prod, "cProd");
        it.cEAN = texto(prod, "cEAN");
        it.xProd = texto(prod, "xProd");
        it.NCM = texto(prod, "NCM");
        it.CFOP = texto(prod, "CFOP");
        it.uCom = texto(prod, "uCom");
        it.qCom = texto(prod, "qCom");
        it.vUnCom = texto(prod, "vUnCom");
        it.vProd = texto(prod, "vProd");
        it.vDesc = texto(prod, "vDesc");
        d.itens.push_back(it);
    }

    xmlNodePtr tot = filho(filho(inf, "total"), "ICMSTot");
    d.vProd = texto(tot, "vProd");
    d.vDesc = texto(tot, "vDesc");
    d.vNF = texto(tot, "vNF");
    d.vTotTrib = texto(tot, "vTotTrib");

    xmlNodePtr pag = filho(inf, "pag");
    for (xmlNodePtr dp = pag ? pag->children : nullptr; dp; dp = dp->next) {
        if (dp->type != XML_ELEMENT_NODE || !xmlStrEqual(dp->name, BAD_CAST "detPag")) continue;
        PagamentoNFCe p;
        p.tPag = texto(dp, "tPag");
        p.xPag = texto(dp, "xPag");
        // When the XML has no xPag, the description comes from the tPag table, so the receipt
        // always has a name for the payment.
        if (p.xPag.isEmpty()) p.xPag = DescricaoPagamento(p.tPag);
        p.vPag = texto(dp, "vPag");
        xmlNodePtr card = filho(dp, "card");
        p.tBand = texto(card, "tBand");
        p.cAut = texto(card, "cAut");
        p.CNPJ = texto(card, "CNPJ");
        d.pag.push_back(p);
    }
    d.vTroco = texto(pag, "vTroco");
    // The document stores line breaks in infCpl as "|", and they become CR LF here. Danfce's
    // quebrar splits at either form.
    d.infCpl = texto(filho(inf, "infAdic"), "infCpl").replace('|', "\r\n");

    xmlNodePtr supl = filho(nfe, "infNFeSupl");
    d.qrCode = texto(supl, "qrCode");
    d.urlChave = texto(supl, "urlChave");
    // The digest comes only from a Signature that is a direct child of NFe, trimmed of surrounding
    // whitespace. Without one, digVal stays empty.
    d.digVal = texto(ProcurarElemento(filho(nfe, "Signature"), "DigestValue")).trimmed();

    // Inside nfeProc (the tree CarregarXML reads), the parent is an element and protNFe is a
    // sibling of NFe. For a root NFe the parent is the document node, so the protocol fields keep
    // their reset values.
    if (nfe->parent && nfe->parent->type == XML_ELEMENT_NODE) {
        xmlNodePtr prot = filho(filho(nfe->parent, "protNFe"), "infProt");
        d.nProt = texto(prot, "nProt");
        d.dhRecbto = texto(prot, "dhRecbto");
        d.xMotivoProt = texto(prot, "xMotivo");
        d.cStatProt = texto(prot, "cStat").toInt();
    }
}

void removerFilhos(xmlNodePtr pai, const char* nome)
{
    // The first match is looked up again after each removal rather than walking next pointers from
    // a freed node. Every direct child with that name goes, together with its subtree.
    for (xmlNodePtr n = filho(pai, nome); n; n = filho(pai, nome)) {
        xmlUnlinkNode(n);
        xmlFreeNode(n);
    }
}
}  // namespace

MotivoNFCe MotivoDoCStat(int c)
{
    // The specific codes are checked before the 200-999 range, so 204 gives Duplicidade, 205 gives
    // Denegada and 215 gives Rejeitada. 110, 108, 109 and 105 lie below 200 and would otherwise be
    // Outro. Any other code outside 200-999, such as 100, gives Outro.
    if (c == 204 || c == 539) return MotivoNFCe::Duplicidade;
    if (c == 110 || c == 205 || c == 301 || c == 302 || c == 303) return MotivoNFCe::Denegada;
    if (c == 108 || c == 109) return MotivoNFCe::ServicoParalisado;
    if (c == 105) return MotivoNFCe::EmProcessamento;
    // every code of the rejection table, 2xx to 9xx, but the denials
    if (c >= 200 && c <= 999) return MotivoNFCe::Rejeitada;
    return MotivoNFCe::Outro;
}

const char* NomeMotivoNFCe(MotivoNFCe m)
{
    switch (m) {
    // Outro leaves the switch and reaches the final return, and so does any value outside the
    // listed cases; both give "outro".
    case MotivoNFCe::Outro: break;
    case MotivoNFCe::SemCertificado: return "sem certificado";
    case MotivoNFCe::SchemaInvalido: return "schema inválido";
    case MotivoNFCe::SemResposta: return "sem resposta";
    case MotivoNFCe::RespostaInvalida: return "resposta inválida";
    case MotivoNFCe::Rejeitada: return "rejeitada";
    case MotivoNFCe::Duplicidade: return "duplicidade";
    case MotivoNFCe::Denegada: return "denegada";
    case MotivoNFCe::ServicoParalisado: return "serviço paralisado";
    case MotivoNFCe::EmProcessamento: return "em processamento";
    }
    return "outro";
}

ComponenteNFCe::ComponenteNFCe() : interno_(std::make_unique<Interno>()) {}

ComponenteNFCe::~ComponenteNFCe() = default;

void ComponenteNFCe::Limpar()
{
    documento = DocumentoNFCe{};
    // Only the document and its parsed tree are dropped; Retorno and relogio keep the last call's
    // outcome.
    interno_->limpar();
}

void ComponenteNFCe::Assinar()
{
    if (documento.xml.isEmpty()) throw ErroNFCe("Nenhuma NFC-e para assinar");
    // Both the CSC and its id feed the QR code after signing. Checking them first avoids parsing
    // and signing a document that could not be finished.
    if (Configuracoes.csc.trimmed().isEmpty())
        throw ErroNFCe("CSC (código de segurança do contribuinte) da NFC-e não configurado (pdv.pdvcsc)");
    if (IdCscQrCode(Configuracoes.idCSC).isEmpty())
        throw ErroNFCe("Identificador do CSC da NFC-e não configurado (pdv.pdvidcsc)");
    // The tree belongs to this function until trocar hands it to interno_. Any exception before
    // that reaches the catch, which frees the tree and rethrows.
    xmlDocPtr doc = lerXml(documento.xml);
    try {
        xmlNodePtr nfe = elementoNFe(doc);
        xmlNodePtr inf = filho(nfe, "infNFe");
        if (!inf) throw ErroNFCe("XML sem o grupo infNFe: não é uma NFC-e");
        // signed again from scratch
        const bool jaAssinado = filho(nfe, "infNFeSupl") || filho(nfe, "Signature");
        removerFilhos(nfe, "infNFeSupl");
        removerFilhos(nfe, "Signature");
        // AssinarElemento adds Signature as the last child of NFe, the parent of infNFe. That is
        // why sig is looked up only after this call.
        const QString digest = AssinarElemento(doc, inf, certificado);

        xmlNodePtr ide = filho(inf, "ide");
        xmlChar* id = xmlGetProp(inf, BAD_CAST "Id");
        const QString chave = QString::fromUtf8(reinterpret_cast<const char*>(id)).mid(3);
        xmlFree(id);
        const int tpAmb = texto(ide, "tpAmb").toInt();
        const QString uf = SiglaUF(texto(ide, "cUF").toInt());
        const EnderecosQrCode end = EnderecosNFCe(Configuracoes.arquivoQrCode, uf, tpAmb);
        QString qr;
        // With tpEmis 9 the QR code also carries the day of the month from dhEmi, vNF and the
        // digest. For example, dhEmi "2024-12-01T10:15:30-03:00" gives mid(8, 2) = "01", which is
        // day 1.
        if (texto(ide, "tpEmis") == "9") {
            const int dia = texto(ide, "dhEmi").mid(8, 2).toInt();
            const QString vNF = texto(filho(filho(inf, "total"), "ICMSTot"), "vNF");
            qr = QrCodeOffline(end.qrCode, chave, tpAmb, dia, vNF, digest, Configuracoes.idCSC, Configuracoes.csc);
        } else {
            qr = QrCodeOnline(end.qrCode, chave, tpAmb, Configuracoes.idCSC, Configuracoes.csc);
        }
        // outside the signature, between infNFe and Signature
        xmlNodePtr sig = filho(nfe, "Signature");
        // The new elements take the NFe namespace as declared in this tree, so they serialise in
        // the same namespace as their siblings.
        xmlNsPtr ns = xmlSearchNsByHref(doc, nfe, BAD_CAST kNsNFe);
        xmlNodePtr supl = xmlNewDocNode(doc, ns, BAD_CAST "infNFeSupl", nullptr);
        xmlNewTextChild(supl, ns, BAD_CAST "qrCode", BAD_CAST qr.toUtf8().constData());
        xmlNewTextChild(supl, ns, BAD_CAST "urlChave", BAD_CAST end.urlChave.toUtf8().constData());
        // Since Signature is the last child, infNFeSupl lands between infNFe and Signature.
        xmlAddPrevSibling(sig, supl);

        // the text as written plus the two new groups: what is signed is
        // the parsed infNFe, so the bytes of the rest need no rewriting
        const QByteArray fim = "</NFe>";
        QByteArray saida = documento.xml.trimmed();
        // Splicing is done only for a first signing of a root NFe whose text ends in "</NFe>". For
        // example, "...</infNFe></NFe>" becomes
        // "...</infNFe><infNFeSupl>...</infNFeSupl><Signature>...</Signature></NFe>". Every other
        // case serialises the whole NFe from the tree.
        if (!jaAssinado && nfe == xmlDocGetRootElement(doc) && saida.endsWith(fim)) {
            saida.chop(fim.size());
            saida += SerializarElemento(doc, supl);
            saida += SerializarElemento(doc, sig);
            saida += fim;
            documento.xml = saida;
        } else {
            documento.xml = SerializarElemento(doc, nfe);
        }
        // The fields are read from the signed tree. The tree is then handed to interno_ along with
        // the text it now stands for, so a Validar that follows reuses it without parsing again.
        lerDocumento(nfe, documento);
        interno_->trocar(doc, documento.xml);
    } catch (...) {
        xmlFreeDoc(doc);
        throw;
    }
}

void ComponenteNFCe::Validar()
{
    if (documento.xml.isEmpty()) throw ErroNFCe("Nenhuma NFC-e para validar");
    // The document is parsed again only when no tree is held or documento.xml differs from the
    // text the held tree came from, for example after the caller assigns a new xml.
    if (!interno_->doc || interno_->xml != documento.xml) interno_->trocar(lerXml(documento.xml), documento.xml);
    // An empty setting falls back to PastaSchemasPadrao().
    const QString pasta = Configuracoes.pastaSchemas.isEmpty() ? PastaSchemasPadrao() : Configuracoes.pastaSchemas;
    const QString erro = ValidarSchema(interno_->doc, pasta + "/nfe_v4.00.xsd");
    // The text from ValidarSchema follows "no campo", so the message names the field that failed.
    if (!erro.isEmpty()) throw ErroNFCe(MotivoNFCe::SchemaInvalido, "NFC-e inválida no campo " + erro);
}

void ComponenteNFCe::CarregarXML(const QByteArray& xml)
{
    xmlDocPtr doc = lerXml(xml);
    xmlNodePtr nfe = elementoNFe(doc);
    // A root that is neither NFe nor nfeProc, or an nfeProc without NFe, is refused after the tree
    // is freed.
    if (!nfe) {
        xmlFreeDoc(doc);
        throw ErroNFCe("O XML guardado não é uma NFC-e");
    }
    QByteArray proprio = xml;
    // For an authorised file the NFe is deep-copied into a document of its own and serialised
    // alone. documento.xml then holds just the NFe, which is what Assinar and Validar expect.
    if (nfe != xmlDocGetRootElement(doc)) {
        // an authorised file: the document is the NFe inside it
        xmlDocPtr so = xmlNewDoc(BAD_CAST "1.0");
        xmlDocSetRootElement(so, xmlDocCopyNode(nfe, so, 1));
        proprio = SerializarElemento(so, xmlDocGetRootElement(so));
        xmlFreeDoc(so);
    }
    documento.xml = proprio;
    // lerDocumento still gets the node in the original tree, whose parent is nfeProc, so the
    // protocol fields are filled from protNFe.
    lerDocumento(nfe, documento);
    // the protocol is read from the file; the kept tree is the NFe alone
    if (proprio != xml) {
        xmlFreeDoc(doc);
        interno_->limpar();
    } else {
        interno_->trocar(doc, proprio);
    }
}
