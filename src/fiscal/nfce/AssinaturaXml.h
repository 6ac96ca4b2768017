#pragma once
// Enveloped XML signatures of the fiscal documents (NFC-e infNFe, event
// infEvento...), made in process with xmlsec (OpenSSL): canonical XML 1.0,
// RSA-SHA1, SHA-1 digest, transforms enveloped-signature + C14N, and the
// certificate in KeyInfo/X509Data. xmlsec is started once per process and
// the store's key is turned into an xmlsec key once per certificate.
#include <QByteArray>
#include <QString>

class Certificado;
struct _xmlDoc;
struct _xmlNode;

// Starts libxml2 and xmlsec once per process (later calls do nothing).
void IniciarXmlSec();

// Signs `elemento` (which carries the Id attribute): a Signature element is
// added as the last child of its parent. Returns the DigestValue text.
// Throws ErroNFCe; its text never carries key material.
QString AssinarElemento(_xmlDoc* doc, _xmlNode* elemento, const Certificado& cert);

// The same on text: signs the first element named `nomeElemento` and
// returns the document's root element serialised without whitespace (no
// XML declaration).
QByteArray AssinarXml(const QByteArray& xml, const char* nomeElemento, const Certificado& cert);

// Checks the signature that follows the first element named
// `nomeElemento`, with the certificate it carries. Empty when it holds;
// otherwise why not.
QString VerificarAssinaturaXml(const QByteArray& xml, const char* nomeElemento);
QString VerificarAssinatura(_xmlDoc* doc, _xmlNode* elemento);

// Serialises one element (no XML declaration, no added whitespace).
QByteArray SerializarElemento(_xmlDoc* doc, _xmlNode* elemento);
// First element with that local name, depth first.
_xmlNode* ProcurarElemento(_xmlNode* raiz, const char* nome);
