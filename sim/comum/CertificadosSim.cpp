/*
 * Builds the simulators' own test PKI with OpenSSL: P-256 keys, X.509 v3 certificates with a fixed
 * subject layout, extensions built against an issuer, and PEM export into files.
 * GerarAcServidorSim drives the rest. It makes two keys and a self-signed CA, then a server
 * certificate whose issuer name and authority key identifier come from that CA, signed with the CA
 * key. The pem helper turns any OpenSSL PEM writer into a QByteArray, so certificates and keys
 * share one export path.
 */
#include "comum/CertificadosSim.h"

#include <QFile>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>
#include <functional>
#include <stdexcept>

namespace {

// Runs a PEM writer against a memory BIO and copies what it wrote. The BIO is freed on both paths,
// and any writer result other than 1 throws.
QByteArray pem(const std::function<int(BIO*)>& escrever)
{
    BIO* b = BIO_new(BIO_s_mem());
    if (escrever(b) != 1) {
        BIO_free(b);
        throw std::runtime_error("falha ao gerar PEM");
    }
    char* dados = nullptr;
    // BIO_get_mem_data points into the BIO's own buffer, so the copy into r must be made before
    // BIO_free.
    long n = BIO_get_mem_data(b, &dados);
    QByteArray r(dados, int(n));
    BIO_free(b);
    return r;
}

}  // namespace

ChaveSim NovaChaveSim()
{
    ChaveSim k(EVP_EC_gen("P-256"), EVP_PKEY_free);
    if (!k) throw std::runtime_error("falha ao gerar chaves");
    return k;
}

CertSim NovoCertificadoSim(EVP_PKEY* chave, const QString& cn, long serie, int dias)
{
    CertSim c(X509_new(), X509_free);
    // Version value 2 means X.509 v3, which the extensions added by ExtensaoSim need.
    X509_set_version(c.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(c.get()), serie);
    // notBefore an hour back lets a peer whose clock is slightly behind accept the certificate.
    // notAfter is computed in long; for example, dias 3650 gives 3650 * 86400 seconds from now.
    X509_gmtime_adj(X509_getm_notBefore(c.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(c.get()), long(dias) * 86400);
    X509_set_pubkey(c.get(), chave);
    X509_NAME* nome = X509_get_subject_name(c.get());
    QByteArray u = cn.toUtf8();
    X509_NAME_add_entry_by_txt(nome, "O", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("VelmoraPDV simulador"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(nome, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(u.constData()), -1, -1, 0);
    return c;
}

void ExtensaoSim(X509* cert, X509* emissor, int nid, const char* valor)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // Issuer first, subject second: "keyid" in the authority key identifier is taken from emissor,
    // and "hash" in the subject key identifier from cert.
    X509V3_set_ctx(&ctx, emissor, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, valor);
    if (!ext) throw std::runtime_error("extensão X.509 inválida");
    // X509_add_ext stores its own copy of the extension, so the local one is freed right after.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

long SerieAleatoriaSim()
{
    unsigned char b[4];
    RAND_bytes(b, sizeof b);
    // Clearing the top bit keeps the 32-bit value non-negative, and the +1 keeps it off zero. For
    // example, bytes 80 00 00 00 give 0 + 1 = 1.
    return long((b[0] & 0x7f) << 24 | b[1] << 16 | b[2] << 8 | b[3]) + 1;
}

AcServidorSim GerarAcServidorSim(const QString& cnAc, long serieAc, long serieServidor, int dias)
{
    AcServidorSim r;
    r.chaveCa = NovaChaveSim();
    r.chaveServidor = NovaChaveSim();

    r.ca = NovoCertificadoSim(r.chaveCa.get(), cnAc, serieAc, dias);
    X509* ca = r.ca.get();
    // Self-signed: the issuer is its own subject, and the CA is passed as both cert and issuer so
    // its identifiers refer to itself.
    X509_set_issuer_name(ca, X509_get_subject_name(ca));
    ExtensaoSim(ca, ca, NID_basic_constraints, "critical,CA:TRUE");
    ExtensaoSim(ca, ca, NID_key_usage, "critical,keyCertSign,cRLSign");
    // The server's authority key identifier copies this subject key identifier, so the CA must
    // carry it before the server's extensions are built.
    ExtensaoSim(ca, ca, NID_subject_key_identifier, "hash");
    if (!X509_sign(ca, r.chaveCa.get(), EVP_sha256())) throw std::runtime_error("falha ao assinar a AC");

    r.servidor = NovoCertificadoSim(r.chaveServidor.get(), "localhost", serieServidor, dias);
    X509* srv = r.servidor.get();
    // The issuer name is the CA's subject and the signature uses the CA key, not the server key;
    // that is what chains the server to the CA.
    X509_set_issuer_name(srv, X509_get_subject_name(ca));
    ExtensaoSim(srv, ca, NID_basic_constraints, "critical,CA:FALSE");
    ExtensaoSim(srv, ca, NID_key_usage, "critical,digitalSignature,keyEncipherment");
    ExtensaoSim(srv, ca, NID_ext_key_usage, "serverAuth");
    // The names cover the host name and both loopback addresses, so a client can connect by any of
    // them.
    ExtensaoSim(srv, ca, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1,IP:::1");
    ExtensaoSim(srv, ca, NID_authority_key_identifier, "keyid");
    if (!X509_sign(srv, r.chaveCa.get(), EVP_sha256())) throw std::runtime_error("falha ao assinar o servidor");
    return r;
}

QByteArray PemCertificadoSim(X509* cert)
{
    return pem([&](BIO* b) { return PEM_write_bio_X509(b, cert); });
}

QByteArray PemChaveSim(EVP_PKEY* chave)
{
    // A null cipher and password write the key unencrypted.
    return pem([&](BIO* b) { return PEM_write_bio_PrivateKey(b, chave, nullptr, nullptr, 0, nullptr, nullptr); });
}

void GravarArquivoSim(const QString& arquivo, const QByteArray& dados, bool privado)
{
    QFile f(arquivo);
    // Truncate replaces any earlier content. A failed open or a short write throws with the path.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) throw std::runtime_error("não gravou " + arquivo.toStdString());
    // owner-only before any key byte is written
    if (privado) f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (f.write(dados) != dados.size()) throw std::runtime_error("não gravou " + arquivo.toStdString());
}
