#pragma once
// Certificates for the PSP simulator's HTTPS: a private CA (its key kept
// beside it, owner-only, so it can also issue client certificates for mutual
// TLS) and a server certificate for localhost / 127.0.0.1 / ::1. A client
// trusts `ca`.
#include <QString>

struct CertificadosPSP {
    QString ca;           // CA certificate (PEM): what a client trusts
    QString chaveCa;      // CA private key (PEM)
    QString certificado;  // server certificate (PEM)
    QString chave;        // server private key (PEM)
};

// ca.pem, ca.key, servidor.pem and servidor.key in `pasta` (created when
// missing). Files already there are kept, so a client that trusts ca.pem
// keeps trusting the simulator across restarts. Throws std::runtime_error.
CertificadosPSP PrepararCertificadosPSP(const QString& pasta, int dias = 3650);

struct CertificadoClientePSP {
    QString certificado;  // <nome>.pem
    QString chave;        // <nome>.key
    QString pfx;          // <nome>.pfx (certificate + key + CA), password in "<nome>.pfx.senha"
};

// A client certificate (clientAuth) signed by the CA of `ac`, written into
// `pasta` as <nome>.pem/.key/.pfx(+.senha). Throws std::runtime_error.
CertificadoClientePSP EmitirCertificadoClientePSP(const CertificadosPSP& ac, const QString& pasta,
                                                  const QString& nome, const QString& titular, int dias = 3650);
