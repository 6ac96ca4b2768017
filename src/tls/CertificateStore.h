#pragma once
// The store's A1 certificates: PKCS#12 files in one folder, chosen by serial
// number. Each file's password sits in a sibling "<file>.senha" readable by
// the owner only; it is never logged or shown.
#include <QDateTime>
#include <QList>
#include <QString>
#include <memory>
#include <stdexcept>

#include "util/Erro.h"

struct evp_pkey_st;
struct x509_st;

class CertificadoErro : public Erro {
public:
    using Erro::Erro;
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
    // The holder's CNPJ (14 digits; empty when it has none): see CnpjDoCertificado.
    QString cnpj() const;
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

// One file of the certificate folder as the chooser lists it.
struct CertificadoNaPasta {
    QString arquivo;   // absolute path
    QString numeroSerie, titular, cnpj;
    QDateTime validoAte;
    QString motivo;    // why it cannot be chosen; empty when it can
    bool semSenha = false;   // no "<file>.senha" beside it
};

class CertificateStore {
public:
    explicit CertificateStore(QString pasta) : pasta_(std::move(pasta)) {}
    const QString& pasta() const { return pasta_; }
    // Finds the certificate whose serial number matches (case and separators
    // ignored). Throws CertificadoErro when none matches or it cannot be read.
    Certificado porNumeroSerie(const QString& serie) const;
    // Every PKCS#12 file of the folder, opened with its password file.
    QList<CertificadoNaPasta> listar(const QDate& hoje) const;
    // One file with a given password: not PKCS#12, wrong password, expired
    // or not yet valid give the reason in `motivo`.
    static CertificadoNaPasta examinar(const QString& arquivo, const QByteArray& senha, const QDate& hoje);
    // Keeps the password beside the file, owner-only.
    void gravarSenha(const QString& arquivo, const QByteArray& senha) const;
private:
    QString pasta_;
};

// The holder's CNPJ as an ICP-Brasil e-CNPJ carries it: the subjectAltName
// otherName 2.16.76.1.3.3 first, else the 14 digits after the last ':' of the
// subject CN ("NAME:CNPJ"). Empty when neither holds one.
QString CnpjDoCertificado(const x509_st* x);
// The first 8 digits of a CNPJ (punctuation ignored): what the authority
// compares between the emitter and the signing certificate.
QString RaizCnpj(const QString& cnpj);

// The operator's warning for a certificate whose CNPJ root is not the
// store's (the authority would refuse every document it signs); empty when
// the roots match or the store has no CNPJ.
QString AvisoCnpjCertificado(const Certificado& c, const QString& cnpjLoja);

// Whole days from today to the expiry date (negative once expired).
int DiasParaVencer(const QDateTime& vencimento, const QDate& hoje);
