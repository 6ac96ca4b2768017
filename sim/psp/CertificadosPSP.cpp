#include "psp/CertificadosPSP.h"

#include <QDir>
#include <QFile>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/rand.h>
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

long serieAleatoria()
{
    unsigned char b[4];
    RAND_bytes(b, sizeof b);
    return long((b[0] & 0x7f) << 24 | b[1] << 16 | b[2] << 8 | b[3]) + 1;
}

Cert novo(EVP_PKEY* chave, const QString& cn, int dias)
{
    Cert c(X509_new(), X509_free);
    X509_set_version(c.get(), 2);
    // random serials: certificates made on different runs never look alike
    ASN1_INTEGER_set(X509_get_serialNumber(c.get()), serieAleatoria());
    X509_gmtime_adj(X509_getm_notBefore(c.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(c.get()), long(dias) * 86400);
    X509_set_pubkey(c.get(), chave);
    X509_NAME* nome = X509_get_subject_name(c.get());
    QByteArray u = cn.toUtf8();
    X509_NAME_add_entry_by_txt(nome, "O", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("VelmoraPDV simulador"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(nome, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(u.constData()), -1, -1, 0);
    return c;
}

void gravar(const QString& arquivo, const QByteArray& dados, bool privado)
{
    QFile f(arquivo);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) throw std::runtime_error("não gravou " + arquivo.toStdString());
    // owner-only before any key byte is written
    if (privado) f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (f.write(dados) != dados.size()) throw std::runtime_error("não gravou " + arquivo.toStdString());
}

QByteArray pem(const std::function<int(BIO*)>& escrever)
{
    BIO* b = BIO_new(BIO_s_mem());
    if (escrever(b) != 1) {
        BIO_free(b);
        throw std::runtime_error("falha ao gerar PEM");
    }
    char* dados = nullptr;
    long n = BIO_get_mem_data(b, &dados);
    QByteArray r(dados, int(n));
    BIO_free(b);
    return r;
}

QByteArray lerArquivo(const QString& arquivo)
{
    QFile f(arquivo);
    if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("não leu " + arquivo.toStdString());
    return f.readAll();
}

Cert lerCert(const QString& arquivo)
{
    QByteArray d = lerArquivo(arquivo);
    BIO* b = BIO_new_mem_buf(d.constData(), int(d.size()));
    Cert c(PEM_read_bio_X509(b, nullptr, nullptr, nullptr), X509_free);
    BIO_free(b);
    if (!c) throw std::runtime_error("certificado inválido: " + arquivo.toStdString());
    return c;
}

Chave lerChave(const QString& arquivo)
{
    QByteArray d = lerArquivo(arquivo);
    BIO* b = BIO_new_mem_buf(d.constData(), int(d.size()));
    Chave k(PEM_read_bio_PrivateKey(b, nullptr, nullptr, nullptr), EVP_PKEY_free);
    BIO_free(b);
    if (!k) throw std::runtime_error("chave inválida: " + arquivo.toStdString());
    return k;
}

}  // namespace

CertificadosPSP PrepararCertificadosPSP(const QString& pasta, int dias)
{
    if (!QDir().mkpath(pasta)) throw std::runtime_error("não criou a pasta " + pasta.toStdString());
    QDir p(pasta);
    CertificadosPSP r{p.filePath("ca.pem"), p.filePath("ca.key"), p.filePath("servidor.pem"), p.filePath("servidor.key")};
    if (QFile::exists(r.ca) && QFile::exists(r.chaveCa) && QFile::exists(r.certificado) && QFile::exists(r.chave))
        return r;

    Chave chaveCa(EVP_EC_gen("P-256"), EVP_PKEY_free);
    Chave chaveSrv(EVP_EC_gen("P-256"), EVP_PKEY_free);
    if (!chaveCa || !chaveSrv) throw std::runtime_error("falha ao gerar chaves");

    Cert ca = novo(chaveCa.get(), "AC do simulador do PSP", dias);
    X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get()));
    extensao(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
    extensao(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    extensao(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
    if (!X509_sign(ca.get(), chaveCa.get(), EVP_sha256())) throw std::runtime_error("falha ao assinar a AC");

    Cert srv = novo(chaveSrv.get(), "localhost", dias);
    X509_set_issuer_name(srv.get(), X509_get_subject_name(ca.get()));
    extensao(srv.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
    extensao(srv.get(), ca.get(), NID_key_usage, "critical,digitalSignature,keyEncipherment");
    extensao(srv.get(), ca.get(), NID_ext_key_usage, "serverAuth");
    extensao(srv.get(), ca.get(), NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1,IP:::1");
    extensao(srv.get(), ca.get(), NID_authority_key_identifier, "keyid");
    if (!X509_sign(srv.get(), chaveCa.get(), EVP_sha256())) throw std::runtime_error("falha ao assinar o servidor");

    auto chavePem = [](EVP_PKEY* k) {
        return pem([&](BIO* b) { return PEM_write_bio_PrivateKey(b, k, nullptr, nullptr, 0, nullptr, nullptr); });
    };
    gravar(r.chaveCa, chavePem(chaveCa.get()), true);
    gravar(r.chave, chavePem(chaveSrv.get()), true);
    gravar(r.certificado, pem([&](BIO* b) { return PEM_write_bio_X509(b, srv.get()); }), false);
    // the CA last: its presence says the set is complete
    gravar(r.ca, pem([&](BIO* b) { return PEM_write_bio_X509(b, ca.get()); }), false);
    return r;
}

CertificadoClientePSP EmitirCertificadoClientePSP(const CertificadosPSP& ac, const QString& pasta, const QString& nome,
                                                  const QString& titular, int dias)
{
    if (!QDir().mkpath(pasta)) throw std::runtime_error("não criou a pasta " + pasta.toStdString());
    Cert ca = lerCert(ac.ca);
    Chave chaveCa = lerChave(ac.chaveCa);
    Chave chave(EVP_EC_gen("P-256"), EVP_PKEY_free);
    if (!chave) throw std::runtime_error("falha ao gerar a chave do cliente");

    Cert c = novo(chave.get(), titular, dias);
    X509_set_issuer_name(c.get(), X509_get_subject_name(ca.get()));
    extensao(c.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
    extensao(c.get(), ca.get(), NID_key_usage, "critical,digitalSignature");
    extensao(c.get(), ca.get(), NID_ext_key_usage, "clientAuth");
    extensao(c.get(), ca.get(), NID_authority_key_identifier, "keyid");
    if (!X509_sign(c.get(), chaveCa.get(), EVP_sha256())) throw std::runtime_error("falha ao assinar o cliente");

    QDir p(pasta);
    CertificadoClientePSP r{p.filePath(nome + ".pem"), p.filePath(nome + ".key"), p.filePath(nome + ".pfx")};
    gravar(r.chave, pem([&](BIO* b) {
               return PEM_write_bio_PrivateKey(b, chave.get(), nullptr, nullptr, 0, nullptr, nullptr);
           }), true);
    gravar(r.certificado, pem([&](BIO* b) { return PEM_write_bio_X509(b, c.get()); }), false);

    unsigned char aleatorio[12];
    RAND_bytes(aleatorio, sizeof aleatorio);
    QByteArray senha = QByteArray(reinterpret_cast<const char*>(aleatorio), sizeof aleatorio).toHex();
    STACK_OF(X509)* cadeia = sk_X509_new_null();
    sk_X509_push(cadeia, ca.get());
    PKCS12* p12 = PKCS12_create(senha.constData(), titular.toUtf8().constData(), chave.get(), c.get(), cadeia, 0, 0, 0, 0, 0);
    sk_X509_free(cadeia);
    if (!p12) throw std::runtime_error("falha ao gerar o PKCS#12 do cliente");
    unsigned char* der = nullptr;
    int n = i2d_PKCS12(p12, &der);
    PKCS12_free(p12);
    QByteArray dados(reinterpret_cast<const char*>(der), n);
    OPENSSL_free(der);
    gravar(r.pfx + ".senha", senha, true);
    gravar(r.pfx, dados, true);
    return r;
}
