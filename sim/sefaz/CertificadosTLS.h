#pragma once
// Certificates for the simulator's HTTPS: a private CA and a server
// certificate it signed (for 127.0.0.1 and localhost). The terminal trusts
// the CA file; the server's key never leaves the simulator's folder.
#include <QString>

struct CertificadosTLS {
    QString ca;           // CA certificate (PEM) — what a client trusts
    QString certificado;  // server certificate (PEM)
    QString chave;        // server private key (PEM, owner-only)
};

// Writes ca.pem, servidor.pem and servidor.key into `pasta` (created when
// missing). Throws std::runtime_error.
CertificadosTLS GerarCertificadosTLS(const QString& pasta, int dias = 3650);
