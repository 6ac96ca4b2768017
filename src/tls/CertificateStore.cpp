#include "tls/CertificateStore.h"
#include "tls/Registro.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QRegularExpression>
#include <QTimeZone>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace {
QString normalizarSerie(QString s)
{
    s.remove(QRegularExpression("[^0-9A-Fa-f]"));
    while (s.size() > 1 && s.startsWith('0')) s.remove(0, 1);
    return s.toUpper();
}

QDateTime asn1ParaData(const ASN1_TIME* t)
{
    struct tm tmv {};
    if (!t || ASN1_TIME_to_tm(t, &tmv) != 1) return QDateTime();
    return QDateTime(QDate(tmv.tm_year + 1900, tmv.tm_mon + 1, tmv.tm_mday),
                     QTime(tmv.tm_hour, tmv.tm_min, tmv.tm_sec), Qt::UTC)
        .toLocalTime();
}

QString digitos(const QString& s)
{
    QString r;
    for (QChar c : s)
        if (c.isDigit()) r += c;
    return r;
}

QString nomeComum(const X509* x)
{
    char buf[256] = {};
    X509_NAME_get_text_by_NID(X509_get_subject_name(x), NID_commonName, buf, sizeof buf);
    return QString::fromUtf8(buf);
}

// The otherName 2.16.76.1.3.3 of the subjectAltName: an OCTET STRING or a
// PrintableString by the ICP-Brasil rules (other string types read as well).
QString cnpjOtherName(const X509* x)
{
    auto* nomes = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(x, NID_subject_alt_name, nullptr, nullptr));
    if (!nomes) return {};
    ASN1_OBJECT* oid = OBJ_txt2obj("2.16.76.1.3.3", 1);
    QString cnpj;
    for (int i = 0; i < sk_GENERAL_NAME_num(nomes) && cnpj.isEmpty(); ++i) {
        const GENERAL_NAME* g = sk_GENERAL_NAME_value(nomes, i);
        if (g->type != GEN_OTHERNAME || OBJ_cmp(g->d.otherName->type_id, oid) != 0) continue;
        const ASN1_TYPE* v = g->d.otherName->value;
        switch (v ? v->type : -1) {
        case V_ASN1_OCTET_STRING:
        case V_ASN1_PRINTABLESTRING:
        case V_ASN1_UTF8STRING:
        case V_ASN1_IA5STRING: {
            const ASN1_STRING* t = v->value.asn1_string;
            const QString lido = QString::fromLatin1(reinterpret_cast<const char*>(ASN1_STRING_get0_data(t)),
                                                     ASN1_STRING_length(t));
            if (lido.size() == 14 && digitos(lido) == lido) cnpj = lido;
            break;
        }
        default: break;
        }
    }
    ASN1_OBJECT_free(oid);
    GENERAL_NAMES_free(nomes);
    return cnpj;
}

// Wipes a copy of the password once used.
struct SenhaTemp {
    QByteArray b;
    ~SenhaTemp() { b.fill('\0'); }
};
}  // namespace

Certificado::Certificado() = default;
Certificado::~Certificado() = default;
Certificado::Certificado(Certificado&&) noexcept = default;
Certificado& Certificado::operator=(Certificado&&) noexcept = default;

x509_st* Certificado::x509() const { return x509_.get(); }
evp_pkey_st* Certificado::chave() const { return chave_.get(); }

QString Certificado::numeroSerie() const
{
    if (!x509_) return {};
    BIGNUM* bn = ASN1_INTEGER_to_BN(X509_get0_serialNumber(x509_.get()), nullptr);
    char* hex = BN_bn2hex(bn);
    QString s = QString::fromLatin1(hex).toUpper();
    OPENSSL_free(hex);
    BN_free(bn);
    return s;
}

QString Certificado::titular() const { return x509_ ? nomeComum(x509_.get()) : QString(); }
QString Certificado::cnpj() const { return x509_ ? CnpjDoCertificado(x509_.get()) : QString(); }

QString CnpjDoCertificado(const x509_st* x)
{
    if (!x) return {};
    const QString alt = cnpjOtherName(x);
    if (!alt.isEmpty()) return alt;
    const QString cn = nomeComum(x);
    const int dp = cn.lastIndexOf(':');
    const QString sufixo = dp < 0 ? QString() : cn.mid(dp + 1).trimmed();
    return sufixo.size() == 14 && digitos(sufixo) == sufixo ? sufixo : QString();
}

QString RaizCnpj(const QString& cnpj) { return digitos(cnpj).left(8); }

QString AvisoCnpjCertificado(const Certificado& c, const QString& cnpjLoja)
{
    const QString loja = RaizCnpj(cnpjLoja), titular = RaizCnpj(c.cnpj());
    if (loja.isEmpty() || titular == loja) return {};
    if (titular.isEmpty())
        return "Certificado digital sem o CNPJ do titular: a SEFAZ rejeitará as NFC-e da loja (raiz " + loja + ").";
    return "Certificado digital de outro CNPJ (raiz " + titular + ") que o da loja (raiz " + loja +
           "): a SEFAZ rejeitará as NFC-e.";
}

QDateTime Certificado::validoAte() const { return x509_ ? asn1ParaData(X509_get0_notAfter(x509_.get())) : QDateTime(); }
QDateTime Certificado::validoDesde() const { return x509_ ? asn1ParaData(X509_get0_notBefore(x509_.get())) : QDateTime(); }

Certificado Certificado::carregarPfx(const QString& arquivo, const QByteArray& senha)
{
    QFile f(arquivo);
    if (!f.open(QIODevice::ReadOnly)) throw CertificadoErro(("Certificado digital não encontrado: " + arquivo).toStdString());
    QByteArray der = f.readAll();
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.constData());
    PKCS12* p12 = d2i_PKCS12(nullptr, &p, der.size());
    if (!p12) throw CertificadoErro(("Arquivo de certificado inválido: " + arquivo).toStdString());
    EVP_PKEY* pkey = nullptr;
    X509* cert = nullptr;
    SenhaTemp s{senha};
    s.b.append('\0');
    // a file whose integrity check fails with this password: the password is wrong
    if (PKCS12_mac_present(p12) && !PKCS12_verify_mac(p12, s.b.constData(), -1) &&
        !(senha.isEmpty() && PKCS12_verify_mac(p12, nullptr, 0))) {
        PKCS12_free(p12);
        ERR_clear_error();
        throw CertificadoErro("Senha do certificado digital incorreta.");
    }
    int ok = PKCS12_parse(p12, s.b.constData(), &pkey, &cert, nullptr);
    PKCS12_free(p12);
    ERR_clear_error();
    if (!ok) throw CertificadoErro("Senha do certificado digital inválida ou arquivo corrompido.");
    Certificado c;
    c.x509_.reset(cert, X509_free);
    c.chave_.reset(pkey, EVP_PKEY_free);
    if (!cert || !pkey) throw CertificadoErro("O certificado digital não contém a chave privada.");
    return c;
}

Certificado CertificateStore::porNumeroSerie(const QString& serie) const
{
    const QString alvo = normalizarSerie(serie);
    if (alvo.isEmpty()) throw CertificadoErro("Número de série do certificado digital não informado.");
    QDir dir(pasta_);
    const auto arquivos = dir.entryInfoList({"*.pfx", "*.p12"}, QDir::Files, QDir::Name);
    QString ultimoErro;
    for (const QFileInfo& fi : arquivos) {
        QFile sf(fi.absoluteFilePath() + ".senha");
        if (!sf.open(QIODevice::ReadOnly)) continue;
        QByteArray senha = sf.readAll();
        while (senha.endsWith('\n') || senha.endsWith('\r')) senha.chop(1);
        try {
            Certificado c = Certificado::carregarPfx(fi.absoluteFilePath(), senha);
            senha.fill('\0');
            if (normalizarSerie(c.numeroSerie()) == alvo) return c;
        } catch (const CertificadoErro& e) {
            senha.fill('\0');
            // the next file may be the one; the last failure goes in the message
            qCWarning(lcTls, "certificado %s: %s", qUtf8Printable(fi.fileName()), e.what());
            ultimoErro = QString::fromUtf8(e.what());
        }
    }
    QString msg = "Certificado digital de número de série " + serie.trimmed() + " não encontrado em " + pasta_;
    if (!ultimoErro.isEmpty()) msg += " (" + ultimoErro + ")";
    throw CertificadoErro(msg.toStdString());
}

CertificadoNaPasta CertificateStore::examinar(const QString& arquivo, const QByteArray& senha, const QDate& hoje)
{
    CertificadoNaPasta r;
    r.arquivo = arquivo;
    try {
        const Certificado c = Certificado::carregarPfx(arquivo, senha);
        r.numeroSerie = c.numeroSerie();
        r.titular = c.titular();
        r.cnpj = c.cnpj();
        r.validoAte = c.validoAte();
        if (c.validoAte().date() < hoje)
            r.motivo = "Certificado vencido em " + c.validoAte().toString("dd/MM/yyyy") + ".";
        else if (c.validoDesde().date() > hoje)
            r.motivo = "Certificado válido somente a partir de " + c.validoDesde().toString("dd/MM/yyyy") + ".";
    } catch (const CertificadoErro& e) {
        r.motivo = QString::fromUtf8(e.what());
    }
    return r;
}

namespace {

QByteArray lerSenha(const QString& arquivo, bool& existe)
{
    QFile sf(arquivo + ".senha");
    existe = sf.open(QIODevice::ReadOnly);
    QByteArray senha = existe ? sf.readAll() : QByteArray();
    while (senha.endsWith('\n') || senha.endsWith('\r')) senha.chop(1);
    return senha;
}

}  // namespace

QList<CertificadoNaPasta> CertificateStore::listar(const QDate& hoje) const
{
    QList<CertificadoNaPasta> lista;
    const auto arquivos = QDir(pasta_).entryInfoList({"*.pfx", "*.p12"}, QDir::Files, QDir::Name);
    for (const QFileInfo& fi : arquivos) {
        bool temSenha = false;
        QByteArray senha = lerSenha(fi.absoluteFilePath(), temSenha);
        CertificadoNaPasta c = examinar(fi.absoluteFilePath(), senha, hoje);
        senha.fill('\0');
        if (!temSenha && !c.motivo.isEmpty() && c.numeroSerie.isEmpty())
            c.motivo = "Senha do certificado digital não informada.";
        c.semSenha = !temSenha;
        lista << c;
    }
    return lista;
}

void CertificateStore::gravarSenha(const QString& arquivo, const QByteArray& senha) const
{
    QSaveFile f(arquivo + ".senha");
    f.setDirectWriteFallback(false);
    if (!f.open(QIODevice::WriteOnly) || f.write(senha) != senha.size())
        throw CertificadoErro(("Não foi possível gravar a senha do certificado em " + arquivo + ".senha: " +
                               f.errorString()).toStdString());
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (!f.commit())
        throw CertificadoErro(("Não foi possível gravar a senha do certificado em " + arquivo + ".senha: " +
                               f.errorString()).toStdString());
}

int DiasParaVencer(const QDateTime& vencimento, const QDate& hoje)
{
    return int(hoje.daysTo(vencimento.date()));
}
