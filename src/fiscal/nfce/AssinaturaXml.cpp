/*
 * Signs and checks XML elements with an XML-DSig signature placed beside the element: inclusive
 * canonicalisation, RSA-SHA1 and a SHA-1 digest, through xmlsec over OpenSSL. IniciarXmlSec starts
 * the libraries once. AssinarElemento registers the element's Id, drops an earlier Signature
 * sibling, appends a compact template to the element's parent, signs it with a cached key, adds
 * KeyInfo with the certificate and returns the DigestValue. VerificarAssinatura checks that the
 * signature refers to the element and is intact. Both share one mutex, the static key cache and a
 * per-thread first-error text that falha adds to exception messages.
 */
#include "fiscal/nfce/AssinaturaXml.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/valid.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <xmlsec/base64.h>
#include <xmlsec/crypto.h>
#include <xmlsec/errors.h>
#include <xmlsec/keys.h>
#include <xmlsec/openssl/evp.h>
#include <xmlsec/openssl/x509.h>
#include <xmlsec/templates.h>
#include <xmlsec/xmldsig.h>
#include <xmlsec/xmlsec.h>
#include <xmlsec/xmltree.h>

#include <mutex>

#include "tls/CertificateStore.h"
#include "fiscal/nfce/ComponenteNFCe.h"

namespace {
// longer than any value written: no line breaks (xmlsec wants a size > 0)
constexpr int kLinhaBase64 = 1 << 20;

// One process-wide mutex for signing and verifying. It guards the static key cache and every
// xmlsec signature call.
std::mutex& trava()
{
    static std::mutex m;
    return m;
}

// The first error xmlsec reported on this thread since the call began (the
// innermost cause), for the exception text.
// xmlsec's reports name functions and objects, never key material.
thread_local std::string ultimoErroXmlSec;

// Installed by IniciarXmlSec. Null function, subject or message pointers become empty text, and
// the reason code is kept as a number.
void erroXmlSec(const char*, int, const char* func, const char*, const char* subject, int reason, const char* msg)
{
    if (!ultimoErroXmlSec.empty()) return;
    ultimoErroXmlSec = std::string(func ? func : "") + ": " + (subject ? subject : "") + " (" +
                       std::to_string(reason) + ") " + (msg ? msg : "");
}

// Appends the saved xmlsec cause in brackets, then clears it so the next call on this thread
// starts empty.
[[noreturn]] void falha(const QString& texto)
{
    QString t = texto;
    if (!ultimoErroXmlSec.empty()) t += " [" + QString::fromStdString(ultimoErroXmlSec) + "]";
    ultimoErroXmlSec.clear();
    throw ErroNFCe(t.toStdString());
}

// The store's key as xmlsec wants it, made once per certificate. The
// OpenSSL objects are referenced so their addresses identify them.
struct ChaveCache {
    EVP_PKEY* pkey = nullptr;
    X509* x509 = nullptr;
    // Owns the reference adopted by xmlsec. pkey and x509 hold separate references of their own.
    xmlSecKeyPtr chave = nullptr;
    QByteArray certificadoBase64;   // KeyInfo/X509Data/X509Certificate
};
ChaveCache& chaveCache()
{
    static ChaveCache c;
    return c;
}

// A hit requires the same key and certificate pointers. Any other certificate frees the previous
// entry and builds a new one before anything is cached.
xmlSecKeyPtr chavePara(const Certificado& cert)
{
    ChaveCache& c = chaveCache();
    if (c.chave && c.pkey == cert.chave() && c.x509 == cert.x509()) return c.chave;
    if (c.chave) {
        xmlSecKeyDestroy(c.chave);
        EVP_PKEY_free(c.pkey);
        X509_free(c.x509);
        c = ChaveCache{};
    }
    EVP_PKEY* pkey = cert.chave();
    X509* x509 = cert.x509();
    // This reference is handed to xmlSecOpenSSLEvpKeyAdopt. If adoption fails, it is released
    // here.
    EVP_PKEY_up_ref(pkey);
    xmlSecKeyDataPtr valor = xmlSecOpenSSLEvpKeyAdopt(pkey);
    if (!valor) {
        EVP_PKEY_free(pkey);
        falha("Chave privada do certificado digital não pôde ser usada na assinatura");
    }
    xmlSecKeyPtr chave = xmlSecKeyCreate();
    if (!chave || xmlSecKeySetValue(chave, valor) < 0) {
        // Destroying valor releases the adopted key reference. The cache is still empty at this
        // point, so nothing stale is left.
        xmlSecKeyDataDestroy(valor);
        if (chave) xmlSecKeyDestroy(chave);
        falha("Chave privada do certificado digital não pôde ser usada na assinatura");
    }
    // the certificate goes into KeyInfo as the same text every time
    unsigned char* der = nullptr;
    // With der null, i2d_X509 allocates the DER buffer and returns its length. A result of zero or
    // less is treated as failure.
    const int n = i2d_X509(x509, &der);
    if (n <= 0) {
        xmlSecKeyDestroy(chave);
        falha("Certificado digital não pôde ser usado na assinatura");
    }
    const QByteArray base64 = QByteArray(reinterpret_cast<const char*>(der), n).toBase64();
    OPENSSL_free(der);
    // The cache keeps its own references, so the address comparison on the next call cannot match
    // a freed object whose memory was reused.
    EVP_PKEY_up_ref(pkey);
    X509_up_ref(x509);
    c.pkey = pkey;
    c.x509 = x509;
    c.chave = chave;
    c.certificadoBase64 = base64;
    return chave;
}

// xmlsec's templates indent with line feeds; the authority refuses any
// whitespace between tags, and SignedInfo is signed as it stands.
void removerBrancos(xmlNodePtr no)
{
    // The next sibling is saved before a blank text node is unlinked and freed. Element children
    // are cleaned recursively.
    for (xmlNodePtr n = no->children; n;) {
        xmlNodePtr prox = n->next;
        if (n->type == XML_TEXT_NODE && xmlIsBlankNode(n)) {
            xmlUnlinkNode(n);
            xmlFreeNode(n);
        } else if (n->type == XML_ELEMENT_NODE) {
            removerBrancos(n);
        }
        n = prox;
    }
}

// Base64 content outside SignedInfo (SignatureValue, X509Certificate) on one line.
void juntarLinhas(xmlNodePtr no)
{
    // Removes CR, LF, space and tab from the text. A null node or null content leaves everything
    // unchanged.
    if (!no) return;
    xmlChar* t = xmlNodeGetContent(no);
    if (!t) return;
    std::string s;
    for (const xmlChar* p = t; *p; ++p)
        if (*p != '\n' && *p != '\r' && *p != ' ' && *p != '\t') s += char(*p);
    xmlFree(t);
    xmlNodeSetContent(no, BAD_CAST s.c_str());
}

// A null node gives an empty string.
QString textoDe(xmlNodePtr no)
{
    if (!no) return {};
    xmlChar* t = xmlNodeGetContent(no);
    QString s = QString::fromUtf8(reinterpret_cast<const char*>(t));
    xmlFree(t);
    return s;
}

// Registers the Id attribute so that "#Id" finds the element.
QByteArray registrarId(xmlDocPtr doc, xmlNodePtr elemento)
{
    // Returns empty when there is no Id attribute. It also returns empty when the same value is
    // already registered to a different attribute, so a repeated Id counts as missing for both
    // callers.
    xmlAttrPtr id = xmlHasProp(elemento, BAD_CAST "Id");
    if (!id) return {};
    xmlChar* valor = xmlNodeListGetString(doc, id->children, 1);
    QByteArray v(reinterpret_cast<const char*>(valor));
    xmlFree(valor);
    xmlAttrPtr existente = xmlGetID(doc, BAD_CAST v.constData());
    if (!existente) xmlAddID(nullptr, doc, BAD_CAST v.constData(), id);
    else if (existente != id) return {};
    return v;
}

// Created on first use and shared by every verification. It is null when the default manager
// cannot be initialised.
xmlSecKeysMngrPtr gerenciadorVerificacao()
{
    static xmlSecKeysMngrPtr m = [] {
        xmlSecKeysMngrPtr g = xmlSecKeysMngrCreate();
        if (g && xmlSecCryptoAppDefaultKeysMngrInit(g) < 0) {
            xmlSecKeysMngrDestroy(g);
            g = nullptr;
        }
        return g;
    }();
    return m;
}

// Finds the first following sibling named Signature, matching the name only, without checking its
// namespace.
xmlNodePtr assinaturaApos(xmlNodePtr elemento)
{
    for (xmlNodePtr n = elemento->next; n; n = n->next)
        if (n->type == XML_ELEMENT_NODE && xmlStrEqual(n->name, BAD_CAST "Signature")) return n;
    return nullptr;
}
}  // namespace

// If the lambda throws, std::call_once does not mark the flag as done, so a later call retries the
// whole start-up.
void IniciarXmlSec()
{
    static std::once_flag uma;
    std::call_once(uma, [] {
        xmlInitParser();
        LIBXML_TEST_VERSION
        if (xmlSecInit() < 0) throw ErroNFCe("Falha ao iniciar a biblioteca de assinatura XML (xmlsec)");
        if (xmlSecCheckVersion() != 1) throw ErroNFCe("Versão da biblioteca xmlsec incompatível");
        if (xmlSecCryptoAppInit(nullptr) < 0 || xmlSecCryptoInit() < 0)
            throw ErroNFCe("Falha ao iniciar a biblioteca de assinatura XML (OpenSSL)");
        // From here on, xmlsec reports go to erroXmlSec instead of the library's default handler.
        xmlSecErrorsSetCallback(erroXmlSec);
        // base64 in one line: the authority refuses line feeds between tags
        xmlSecBase64SetDefaultLineSize(kLinhaBase64);
    });
}

QString AssinarElemento(_xmlDoc* doc, _xmlNode* elemento, const Certificado& cert)
{
    IniciarXmlSec();
    // the management menu still recognises a missing key by these words
    if (!cert.valido() || !cert.chave())
        throw ErroNFCe(MotivoNFCe::SemCertificado,
                       "Certificado digital não carregado: o conjunto de chaves não está definido");
    // The certificate check runs before the lock. Everything after it touches the shared cache or
    // xmlsec.
    std::lock_guard<std::mutex> t(trava());
    ultimoErroXmlSec.clear();
    // The Reference URI is built as "#" followed by this value, so an element without a usable Id
    // cannot be signed.
    const QByteArray id = registrarId(doc, elemento);
    if (id.isEmpty()) throw ErroNFCe("Elemento a assinar sem atributo Id");
    // a second signing replaces the first
    if (xmlNodePtr antiga = assinaturaApos(elemento)) {
        xmlUnlinkNode(antiga);
        xmlFreeNode(antiga);
    }
    // The key stays owned by the cache; the context only borrows it.
    xmlSecKeyPtr chave = chavePara(cert);

    // The template is appended as the last child of the element's parent, which places it after
    // the element where assinaturaApos looks.
    xmlNodePtr sig = xmlSecTmplSignatureCreate(doc, xmlSecTransformInclC14NId, xmlSecTransformRsaSha1Id, nullptr);
    if (!sig) falha("Falha ao montar a assinatura do XML");
    xmlAddChild(elemento->parent, sig);
    const QByteArray uri = "#" + id;
    // The Reference is "#Id" with a SHA-1 digest; the enveloped transform is added first, then
    // inclusive canonicalisation.
    xmlNodePtr ref = xmlSecTmplSignatureAddReference(sig, xmlSecTransformSha1Id, nullptr,
                                                     BAD_CAST uri.constData(), nullptr);
    if (!ref || !xmlSecTmplReferenceAddTransform(ref, xmlSecTransformEnvelopedId) ||
        !xmlSecTmplReferenceAddTransform(ref, xmlSecTransformInclC14NId)) {
        xmlUnlinkNode(sig);
        xmlFreeNode(sig);
        falha("Falha ao montar a assinatura do XML");
    }
    // Whitespace is removed before signing, because canonicalisation keeps SignedInfo's whitespace
    // inside the signed bytes.
    removerBrancos(sig);

    xmlSecDSigCtxPtr ctx = xmlSecDSigCtxCreate(nullptr);
    if (!ctx) falha("Falha ao preparar a assinatura do XML");
    ctx->signKey = chave;   // borrowed: taken back before the context goes
    // "#Id" straight to the element (no XPointer): the same node set for a
    // document without comments, which is what is signed here
    ctx->transformCtx.flags |= XMLSEC_TRANSFORMCTX_FLAGS_USE_VISA3D_HACK;
    const int r = xmlSecDSigCtxSign(ctx, sig);
    // Taken back before destruction, so xmlSecDSigCtxDestroy does not free the cached key.
    ctx->signKey = nullptr;
    xmlSecDSigCtxDestroy(ctx);
    // The earlier signature was already removed, so after a failure the element has no Signature
    // sibling at all.
    if (r < 0) {
        xmlUnlinkNode(sig);
        xmlFreeNode(sig);
        falha("Falha ao assinar o XML com o certificado digital");
    }
    // Safe to reflow after signing: SignatureValue lies outside SignedInfo.
    juntarLinhas(xmlSecFindNode(sig, xmlSecNodeSignatureValue, xmlSecDSigNs));
    // KeyInfo is outside what is signed: the certificate text made once
    xmlNodePtr ki = xmlNewChild(sig, sig->ns, xmlSecNodeKeyInfo, nullptr);
    xmlNodePtr x509 = xmlNewChild(ki, sig->ns, xmlSecNodeX509Data, nullptr);
    // certificadoBase64 was filled by chavePara for this certificate, in this call or an earlier
    // one.
    xmlNewChild(x509, sig->ns, xmlSecNodeX509Certificate, BAD_CAST chaveCache().certificadoBase64.constData());
    // Returns the digest text with surrounding whitespace trimmed.
    return textoDe(xmlSecFindNode(sig, xmlSecNodeDigestValue, xmlSecDSigNs)).trimmed();
}

// Depth-first, document-order search from raiz and its following siblings. It returns the first
// element whose name matches, ignoring namespaces.
_xmlNode* ProcurarElemento(_xmlNode* raiz, const char* nome)
{
    for (xmlNodePtr n = raiz; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE) continue;
        if (xmlStrEqual(n->name, BAD_CAST nome)) return n;
        if (xmlNodePtr f = ProcurarElemento(n->children, nome)) return f;
    }
    return nullptr;
}

// Level 0 and format 0 add no indentation. The bytes hold only the element, without an XML
// declaration.
QByteArray SerializarElemento(_xmlDoc* doc, _xmlNode* elemento)
{
    xmlBufferPtr buf = xmlBufferCreate();
    xmlNodeDump(buf, doc, elemento, 0, 0);
    QByteArray r(reinterpret_cast<const char*>(xmlBufferContent(buf)), xmlBufferLength(buf));
    xmlBufferFree(buf);
    return r;
}

QByteArray AssinarXml(const QByteArray& xml, const char* nomeElemento, const Certificado& cert)
{
    IniciarXmlSec();
    // The input is read as UTF-8, and XML_PARSE_NONET stops the parser from fetching anything over
    // the network.
    xmlDocPtr doc = xmlReadMemory(xml.constData(), int(xml.size()), nullptr, "UTF-8", XML_PARSE_NONET);
    if (!doc) throw ErroNFCe("XML mal formado: não é possível assiná-lo");
    // The document is freed on every exit path, whether the function returns or throws.
    try {
        xmlNodePtr el = ProcurarElemento(xmlDocGetRootElement(doc), nomeElemento);
        if (!el) throw ErroNFCe(("Elemento " + QString::fromUtf8(nomeElemento) + " não encontrado no XML").toStdString());
        AssinarElemento(doc, el, cert);
        QByteArray r = SerializarElemento(doc, xmlDocGetRootElement(doc));
        xmlFreeDoc(doc);
        return r;
    } catch (...) {
        xmlFreeDoc(doc);
        throw;
    }
}

// Returns empty text on success and a message for each kind of problem, rather than throwing.
QString VerificarAssinatura(_xmlDoc* doc, _xmlNode* elemento)
{
    IniciarXmlSec();
    std::lock_guard<std::mutex> t(trava());
    ultimoErroXmlSec.clear();
    const QByteArray id = registrarId(doc, elemento);
    if (id.isEmpty()) return QStringLiteral("elemento assinado sem Id (ou Id repetido)");
    xmlNodePtr sig = assinaturaApos(elemento);
    if (!sig) return QStringLiteral("assinatura não encontrada");
    xmlNodePtr ref = xmlSecFindNode(sig, xmlSecNodeReference, xmlSecDSigNs);
    xmlChar* uri = ref ? xmlGetProp(ref, BAD_CAST "URI") : nullptr;
    // The URI must equal "#" plus the Id exactly, so a signature that covers some other element is
    // refused.
    const bool uriCerta = uri && QByteArray(reinterpret_cast<const char*>(uri)) == "#" + id;
    if (uri) xmlFree(uri);
    if (!uriCerta) return QStringLiteral("a assinatura não se refere ao elemento ") + QString::fromUtf8(id);
    xmlSecKeysMngrPtr mngr = gerenciadorVerificacao();
    if (!mngr) return QStringLiteral("falha ao preparar a verificação da assinatura");
    xmlSecDSigCtxPtr ctx = xmlSecDSigCtxCreate(mngr);
    // the authority checks the chain; here only that the document is intact
    // and signed by the key of the certificate it carries
    ctx->keyInfoReadCtx.flags |= XMLSEC_KEYINFO_FLAGS_X509DATA_DONT_VERIFY_CERTS;
    // A valid signature needs both a non-negative result and status Succeeded. A non-negative
    // result with another status means the digest or signature value did not match.
    const int r = xmlSecDSigCtxVerify(ctx, sig);
    const bool ok = r >= 0 && ctx->status == xmlSecDSigStatusSucceeded;
    xmlSecDSigCtxDestroy(ctx);
    QString erro;
    if (r < 0) erro = "falha ao verificar a assinatura: " + QString::fromStdString(ultimoErroXmlSec);
    else if (!ok) erro = QStringLiteral("assinatura inválida: o documento foi alterado depois de assinado");
    // Cleared so the next call on this thread starts with no stale cause.
    ultimoErroXmlSec.clear();
    return erro;
}

// Parses the bytes, finds the named element and verifies it. The document is freed whatever the
// outcome.
QString VerificarAssinaturaXml(const QByteArray& xml, const char* nomeElemento)
{
    IniciarXmlSec();
    xmlDocPtr doc = xmlReadMemory(xml.constData(), int(xml.size()), nullptr, "UTF-8", XML_PARSE_NONET);
    if (!doc) return QStringLiteral("XML mal formado");
    xmlNodePtr el = ProcurarElemento(xmlDocGetRootElement(doc), nomeElemento);
    const QString r = el ? VerificarAssinatura(doc, el)
                         : "elemento " + QString::fromUtf8(nomeElemento) + " não encontrado";
    xmlFreeDoc(doc);
    return r;
}
