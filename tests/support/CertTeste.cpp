/*
 * Builds a self-signed RSA-2048 test certificate and writes it with its key as a
 * password-protected PKCS#12 file, plus a sibling ".senha" file holding the password, readable
 * only by the owner. Validity starts a day back and ends at midday UTC `dias` days ahead. A CNPJ,
 * given or taken from the holder name, goes into a subjectAltName otherName; an empty string
 * leaves the extension out.
 */
#include "CertTeste.h"

#include <QFile>
#include <algorithm>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdexcept>

namespace {
// subjectAltName with the otherName 2.16.76.1.3.3 holding the CNPJ as an OCTET STRING
void acrescentarCnpj(X509* x, const QString& cnpj)
{
    const QByteArray d = cnpj.toLatin1();
    ASN1_OCTET_STRING* valor = ASN1_OCTET_STRING_new();
    ASN1_OCTET_STRING_set(valor, reinterpret_cast<const unsigned char*>(d.constData()), int(d.size()));
    ASN1_TYPE* tipo = ASN1_TYPE_new();
    ASN1_TYPE_set(tipo, V_ASN1_OCTET_STRING, valor);
    GENERAL_NAME* g = GENERAL_NAME_new();
    // set0 hands ownership of the OID and value to g, and freeing the names stack later releases
    // them.
    GENERAL_NAME_set0_othername(g, OBJ_txt2obj("2.16.76.1.3.3", 1), tipo);
    GENERAL_NAMES* nomes = sk_GENERAL_NAME_new_null();
    sk_GENERAL_NAME_push(nomes, g);
    // The names are DER-encoded into the extension, so the stack can be freed right afterwards.
    X509_add1_ext_i2d(x, NID_subject_alt_name, nomes, 0, X509V3_ADD_DEFAULT);
    GENERAL_NAMES_free(nomes);
}
}  // namespace

void CriarCertificadoTeste(const QString& arquivoPfx, long serial, int dias, const QString& senha,
                           const QString& titular, std::optional<QString> cnpjAltName)
{
    EVP_PKEY* pkey = EVP_RSA_gen(2048);
    X509* x = X509_new();
    ASN1_INTEGER_set(X509_get_serialNumber(x), serial);
    // keep the expiry at midday so whole-day counts don't depend on the hour
    X509_gmtime_adj(X509_getm_notBefore(x), -86400);
    time_t agora = time(nullptr);
    struct tm t;
    gmtime_r(&agora, &t);
    // For example, a run at 09:30 UTC with dias 30 expires at 12:00 UTC thirty days later.
    t.tm_hour = 12; t.tm_min = 0; t.tm_sec = 0;
    time_t meioDia = timegm(&t);
    ASN1_TIME_adj(X509_getm_notAfter(x), meioDia, dias, 0);
    X509_set_pubkey(x, pkey);
    X509_NAME* nome = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(nome, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(titular.toUtf8().constData()), -1, -1, 0);
    // Issuer equals subject, and signing with the same key makes it self-signed.
    X509_set_issuer_name(x, nome);
    if (!cnpjAltName) {
        // section returns the whole string when there is no colon, hence the contains check.
        // "EMPRESA:12345678000195" yields a CNPJ; "EMPRESA" yields none.
        const QString sufixo = titular.section(':', -1);
        const bool cnpj = titular.contains(':') && sufixo.size() == 14 &&
                          std::all_of(sufixo.begin(), sufixo.end(), [](QChar c) { return c.isDigit(); });
        cnpjAltName = cnpj ? sufixo : QString();
    }
    if (!cnpjAltName->isEmpty()) acrescentarCnpj(x, *cnpjAltName);
    X509_sign(x, pkey, EVP_sha256());
    QByteArray s = senha.toUtf8();
    PKCS12* p12 = PKCS12_create(s.constData(), "teste", pkey, x, nullptr, 0, 0, 0, 0, 0);
    unsigned char* der = nullptr;
    int len = i2d_PKCS12(p12, &der);
    QFile f(arquivoPfx);
    if (!f.open(QIODevice::WriteOnly)) throw std::runtime_error("não gravou o certificado de teste");
    f.write(reinterpret_cast<const char*>(der), len);
    f.close();
    QFile sf(arquivoPfx + ".senha");
    if (!sf.open(QIODevice::WriteOnly)) throw std::runtime_error("não gravou a senha de teste");
    sf.write(s);
    // Owner-only read and write on the password file.
    sf.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    OPENSSL_free(der);
    PKCS12_free(p12);
    X509_free(x);
    EVP_PKEY_free(pkey);
}
