#pragma once
// The test PKI the simulators make for themselves: P-256 keys, a private CA
// and a server certificate it signed for localhost / 127.0.0.1 / ::1.
#include <QByteArray>
#include <QString>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <memory>

using ChaveSim = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using CertSim = std::unique_ptr<X509, decltype(&X509_free)>;

// A new P-256 key. Throws std::runtime_error.
ChaveSim NovaChaveSim();

// Subject "O=VelmoraPDV simulador, CN=<cn>", valid from an hour ago for
// `dias` days; issuer, extensions and signature are the caller's.
CertSim NovoCertificadoSim(EVP_PKEY* chave, const QString& cn, long serie, int dias);

// Adds one X.509 v3 extension ("critical,CA:TRUE", "keyid", ...) with
// `emissor` as the issuer. Throws std::runtime_error.
void ExtensaoSim(X509* cert, X509* emissor, int nid, const char* valor);

// A positive random serial number.
long SerieAleatoriaSim();

struct AcServidorSim {
    ChaveSim chaveCa{nullptr, EVP_PKEY_free};
    CertSim ca{nullptr, X509_free};
    ChaveSim chaveServidor{nullptr, EVP_PKEY_free};
    CertSim servidor{nullptr, X509_free};
};

// A self-signed CA named `cnAc` and the server certificate (CN localhost,
// serverAuth) it signed. Throws std::runtime_error.
AcServidorSim GerarAcServidorSim(const QString& cnAc, long serieAc, long serieServidor, int dias);

QByteArray PemCertificadoSim(X509* cert);
QByteArray PemChaveSim(EVP_PKEY* chave);  // unencrypted PKCS#8

// Writes `dados` over `arquivo`; `privado` makes it owner-only before any
// byte is written. Throws std::runtime_error.
void GravarArquivoSim(const QString& arquivo, const QByteArray& dados, bool privado);
