/*
 * Keeps the PSP simulator's certificate set on disk and issues client certificates from it.
 * PrepararCertificadosPSP reuses the four files when all exist; otherwise it generates a new CA
 * and server pair and writes them, keys first. EmitirCertificadoClientePSP reloads the CA
 * certificate and key from those files and signs a new P-256 client certificate. It writes that
 * certificate as a PEM pair and as a password-protected PKCS#12 bundle with the CA in the chain.
 */
#include "psp/CertificadosPSP.h"

#include "comum/CertificadosSim.h"

#include <QDir>
#include <QFile>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>
#include <stdexcept>

namespace {

// Reads the whole file or throws with its path; an empty file yields an empty array, which the PEM
// readers then reject.
QByteArray lerArquivo(const QString& arquivo)
{
    QFile f(arquivo);
    if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("não leu " + arquivo.toStdString());
    return f.readAll();
}

CertSim lerCert(const QString& arquivo)
{
    QByteArray d = lerArquivo(arquivo);
    // The memory BIO reads d in place, so it is freed while d is still alive.
    BIO* b = BIO_new_mem_buf(d.constData(), int(d.size()));
    // Only the first PEM certificate in the file is read.
    CertSim c(PEM_read_bio_X509(b, nullptr, nullptr, nullptr), X509_free);
    BIO_free(b);
    if (!c) throw std::runtime_error("certificado inválido: " + arquivo.toStdString());
    return c;
}

ChaveSim lerChave(const QString& arquivo)
{
    QByteArray d = lerArquivo(arquivo);
    BIO* b = BIO_new_mem_buf(d.constData(), int(d.size()));
    ChaveSim k(PEM_read_bio_PrivateKey(b, nullptr, nullptr, nullptr), EVP_PKEY_free);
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
    // All four files must exist. If any one is missing, the whole set is generated again and every
    // file is overwritten.
    if (QFile::exists(r.ca) && QFile::exists(r.chaveCa) && QFile::exists(r.certificado) && QFile::exists(r.chave))
        return r;

    // random serials: certificates made on different runs never look alike
    AcServidorSim s = GerarAcServidorSim("AC do simulador do PSP", SerieAleatoriaSim(), SerieAleatoriaSim(), dias);
    // Keys are written owner-only, certificates with default permissions.
    GravarArquivoSim(r.chaveCa, PemChaveSim(s.chaveCa.get()), true);
    GravarArquivoSim(r.chave, PemChaveSim(s.chaveServidor.get()), true);
    GravarArquivoSim(r.certificado, PemCertificadoSim(s.servidor.get()), false);
    // the CA last: its presence says the set is complete
    GravarArquivoSim(r.ca, PemCertificadoSim(s.ca.get()), false);
    return r;
}

CertificadoClientePSP EmitirCertificadoClientePSP(const CertificadosPSP& ac, const QString& pasta, const QString& nome,
                                                  const QString& titular, int dias)
{
    if (!QDir().mkpath(pasta)) throw std::runtime_error("não criou a pasta " + pasta.toStdString());
    CertSim ca = lerCert(ac.ca);
    ChaveSim chaveCa = lerChave(ac.chaveCa);
    ChaveSim chave(EVP_EC_gen("P-256"), EVP_PKEY_free);
    if (!chave) throw std::runtime_error("falha ao gerar a chave do cliente");

    // titular becomes the subject CN. The issuer name and signature come from the loaded CA, so
    // the client chains to ca.pem.
    CertSim c = NovoCertificadoSim(chave.get(), titular, SerieAleatoriaSim(), dias);
    X509_set_issuer_name(c.get(), X509_get_subject_name(ca.get()));
    ExtensaoSim(c.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
    ExtensaoSim(c.get(), ca.get(), NID_key_usage, "critical,digitalSignature");
    ExtensaoSim(c.get(), ca.get(), NID_ext_key_usage, "clientAuth");
    ExtensaoSim(c.get(), ca.get(), NID_authority_key_identifier, "keyid");
    if (!X509_sign(c.get(), chaveCa.get(), EVP_sha256())) throw std::runtime_error("falha ao assinar o cliente");

    QDir p(pasta);
    CertificadoClientePSP r{p.filePath(nome + ".pem"), p.filePath(nome + ".key"), p.filePath(nome + ".pfx")};
    GravarArquivoSim(r.chave, PemChaveSim(chave.get()), true);
    GravarArquivoSim(r.certificado, PemCertificadoSim(c.get()), false);

    unsigned char aleatorio[12];
    RAND_bytes(aleatorio, sizeof aleatorio);
    // 12 random bytes give a 24-character hex password.
    QByteArray senha = QByteArray(reinterpret_cast<const char*>(aleatorio), sizeof aleatorio).toHex();
    STACK_OF(X509)* cadeia = sk_X509_new_null();
    // The stack only borrows the CA certificate. sk_X509_free frees the stack, and ca still owns
    // the certificate.
    sk_X509_push(cadeia, ca.get());
    // The zeros select OpenSSL's default algorithms, iteration counts and key type. titular is
    // used as the friendly name.
    PKCS12* p12 = PKCS12_create(senha.constData(), titular.toUtf8().constData(), chave.get(), c.get(), cadeia, 0, 0, 0, 0, 0);
    sk_X509_free(cadeia);
    if (!p12) throw std::runtime_error("falha ao gerar o PKCS#12 do cliente");
    unsigned char* der = nullptr;
    // With der null, i2d_PKCS12 allocates the buffer. It is released with OPENSSL_free after the
    // copy.
    int n = i2d_PKCS12(p12, &der);
    PKCS12_free(p12);
    QByteArray dados(reinterpret_cast<const char*>(der), n);
    OPENSSL_free(der);
    // The password file is written before the bundle, both owner-only.
    GravarArquivoSim(r.pfx + ".senha", senha, true);
    GravarArquivoSim(r.pfx, dados, true);
    return r;
}
