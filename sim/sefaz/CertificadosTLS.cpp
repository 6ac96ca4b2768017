#include "sefaz/CertificadosTLS.h"

#include <QDir>
#include <QFile>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <functional>
#include <memory>
#include <stdexcept>

namespace {

using Chave = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Cert = std::unique_ptr<X509, decltype(&X509_free)>;

void extensao(X509* cert, X509* emissor, int nid, const char* valor)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, emissor, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, valor);
    if (!ext) throw std::runtime_error("extensão X.509 inválida");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

Cert novo(EVP_PKEY* chave, const char* cn, long serie, int dias)
{
    Cert c(X509_new(), X509_free);
    X509_set_version(c.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(c.get()), serie);
    X509_gmtime_adj(X509_getm_notBefore(c.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(c.get()), long(dias) * 86400);
    X509_set_pubkey(c.get(), chave);
    X509_NAME* nome = X509_get_subject_name(c.get());
    X509_NAME_add_entry_by_txt(nome, "O", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("VelmoraPDV simulador"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(nome, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
    return c;
}

void gravar(const QString& arquivo, const std::function<int(BIO*)>& escrever, bool privado)
{
    BIO* b = BIO_new(BIO_s_mem());
    if (escrever(b) != 1) {
        BIO_free(b);
        throw std::runtime_error("falha ao gerar " + arquivo.toStdString());
    }
    char* dados = nullptr;
    long n = BIO_get_mem_data(b, &dados);
    QFile f(arquivo);
    if (privado) {
        // owner-only before the key is written
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    } else {
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    }
    if (!f.isOpen() || f.write(dados, n) != n) {
        BIO_free(b);
        throw std::runtime_error("não gravou " + arquivo.toStdString());
    }
    BIO_free(b);
}

}  // namespace

CertificadosTLS GerarCertificadosTLS(const QString& pasta, int dias)
{
    if (!QDir().mkpath(pasta)) throw std::runtime_error("não criou a pasta " + pasta.toStdString());
    Chave chaveCa(EVP_EC_gen("P-256"), EVP_PKEY_free);
    Chave chaveSrv(EVP_EC_gen("P-256"), EVP_PKEY_free);
    if (!chaveCa || !chaveSrv) throw std::runtime_error("falha ao gerar chaves");

    Cert ca = novo(chaveCa.get(), "AC do simulador da SEFAZ", 1, dias);
    X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get()));
    extensao(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
    extensao(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    extensao(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
    if (!X509_sign(ca.get(), chaveCa.get(), EVP_sha256())) throw std::runtime_error("falha ao assinar a AC");

    Cert srv = novo(chaveSrv.get(), "localhost", 2, dias);
    X509_set_issuer_name(srv.get(), X509_get_subject_name(ca.get()));
    extensao(srv.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
    extensao(srv.get(), ca.get(), NID_key_usage, "critical,digitalSignature,keyEncipherment");
    extensao(srv.get(), ca.get(), NID_ext_key_usage, "serverAuth");
    extensao(srv.get(), ca.get(), NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1,IP:::1");
    extensao(srv.get(), ca.get(), NID_authority_key_identifier, "keyid");
    if (!X509_sign(srv.get(), chaveCa.get(), EVP_sha256())) throw std::runtime_error("falha ao assinar o servidor");

    CertificadosTLS r{QDir(pasta).filePath("ca.pem"), QDir(pasta).filePath("servidor.pem"),
                      QDir(pasta).filePath("servidor.key")};
    gravar(r.ca, [&](BIO* b) { return PEM_write_bio_X509(b, ca.get()); }, false);
    gravar(r.certificado, [&](BIO* b) { return PEM_write_bio_X509(b, srv.get()); }, false);
    gravar(r.chave, [&](BIO* b) {
        return PEM_write_bio_PrivateKey(b, chaveSrv.get(), nullptr, nullptr, 0, nullptr, nullptr);
    }, true);
    return r;
}
