// The certificate store: the holder's CNPJ as the authority reads it, and
// the demo certificate scripts/run makes.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <openssl/x509v3.h>

#include "CertTeste.h"
#include "QtPrint.h"
#include "tls/CertificateStore.h"

// The holder's CNPJ as the certificate store reads it: the ICP-Brasil
// otherName 2.16.76.1.3.3 first, the CN's "NAME:CNPJ" suffix otherwise.
TEST(CertificadoDigital, CnpjDoTitular)
{
    const struct {
        const char* caso;
        QString titular;
        std::optional<QString> otherName;  // nullopt: the CN's suffix, as an e-CNPJ has it
        QString cnpj;
    } casos[] = {
        {"nos dois lugares", "LOJA DEMO LTDA:12345678000195", std::nullopt, "12345678000195"},
        {"só no otherName", "LOJA DEMO LTDA", QString("11222333000181"), "11222333000181"},
        {"só no CN", "LOJA DEMO LTDA:11222333000181", QString(""), "11222333000181"},
        {"o otherName vale mais que o CN", "LOJA DEMO LTDA:12345678000195", QString("11222333000181"),
         "11222333000181"},
        {"otherName que não é CNPJ", "LOJA DEMO LTDA:12345678000195", QString("1122233300018X"), "12345678000195"},
        {"em nenhum", "LOJA DEMO PIX", QString(""), ""},
        {"sufixo curto", "LOJA DEMO LTDA:1234", QString(""), ""},
    };
    QTemporaryDir dir;
    long serie = 0x100;
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        CriarCertificadoTeste(dir.filePath(QString::number(serie) + ".pfx"), serie, 30, "s3nh@", c.titular,
                              c.otherName);
        const Certificado cert = CertificateStore(dir.path()).porNumeroSerie(QString::number(serie, 16));
        EXPECT_EQ(cert.cnpj(), c.cnpj);
        EXPECT_EQ(RaizCnpj(cert.cnpj()), c.cnpj.left(8));
        ++serie;
    }
}

// The demo certificate scripts/run makes: the store's name and CNPJ in the
// CN, and the CNPJ in the otherName where the authority looks first.
TEST(CertificadoDigital, CertificadoDeDemonstracao)
{
    QTemporaryDir dir;
    QProcess p;
    p.start("bash", {QString(VELMORA_SOURCE_DIR) + "/scripts/certdemo.sh", dir.filePath("demo.pfx"),
                     "VELMORA COMERCIO DE ALIMENTOS LTDA", "12345678000195", "0x5E1A0DE"});
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    EXPECT_FALSE(QFile::permissions(dir.filePath("demo.pfx.senha")) &
                 (QFileDevice::ReadGroup | QFileDevice::ReadOther));
    const Certificado cert = CertificateStore(dir.path()).porNumeroSerie("5E1A0DE");
    EXPECT_EQ(cert.titular(), "VELMORA COMERCIO DE ALIMENTOS LTDA:12345678000195");
    EXPECT_EQ(cert.cnpj(), "12345678000195");
    QString otherName;
    auto* nomes = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert.x509(), NID_subject_alt_name, nullptr, nullptr));
    ASSERT_TRUE(nomes);
    for (int i = 0; i < sk_GENERAL_NAME_num(nomes); ++i) {
        const GENERAL_NAME* g = sk_GENERAL_NAME_value(nomes, i);
        char oid[64] = {};
        if (g->type != GEN_OTHERNAME) continue;
        OBJ_obj2txt(oid, sizeof oid, g->d.otherName->type_id, 1);
        const ASN1_STRING* v = g->d.otherName->value->value.asn1_string;
        if (QString(oid) == "2.16.76.1.3.3")
            otherName = QString::fromLatin1(reinterpret_cast<const char*>(ASN1_STRING_get0_data(v)),
                                            ASN1_STRING_length(v));
    }
    GENERAL_NAMES_free(nomes);
    EXPECT_EQ(otherName, "12345678000195");
}
