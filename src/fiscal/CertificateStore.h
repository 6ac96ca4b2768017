#pragma once
// The store's A1 certificates: PKCS#12 files in one folder, chosen by serial
// number. Each file's password sits in a sibling "<file>.senha" readable by
// the owner only; it is never logged or shown.
#include <QDateTime>
#include <QString>
#include <memory>
#include <stdexcept>

struct evp_pkey_st;
struct x509_st;

class CertificadoErro : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Certificado {
public:
    Certificado();
    ~Certificado();
    Certificado(Certificado&&) noexcept;
    Certificado& operator=(Certificado&&) noexcept;

    // Hex serial number, upper case, no separators.
    QString numeroSerie() const;
    QString titular() const;   // subject CN
    QDateTime validoAte() const;
    QDateTime validoDesde() const;
    x509_st* x509() const;
    evp_pkey_st* chave() const;
    bool valido() const { return bool(x509_); }

    // Loads one PKCS#12 file. Throws CertificadoErro with a clear text
    // (file missing, wrong password, no private key).
    static Certificado carregarPfx(const QString& arquivo, const QByteArray& senha);

private:
    std::shared_ptr<x509_st> x509_;
    std::shared_ptr<evp_pkey_st> chave_;
};

class CertificateStore {
public:
    explicit CertificateStore(QString pasta) : pasta_(std::move(pasta)) {}
    const QString& pasta() const { return pasta_; }
    // Finds the certificate whose serial number matches (case and separators
    // ignored). Throws CertificadoErro when none matches or it cannot be read.
    Certificado porNumeroSerie(const QString& serie) const;
private:
    QString pasta_;
};

// Whole days from today to the expiry date (negative once expired).
int DiasParaVencer(const QDateTime& vencimento, const QDate& hoje);
