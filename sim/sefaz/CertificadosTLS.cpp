#include "sefaz/CertificadosTLS.h"

#include "comum/CertificadosSim.h"

#include <QDir>
#include <stdexcept>

CertificadosTLS GerarCertificadosTLS(const QString& pasta, int dias)
{
    if (!QDir().mkpath(pasta)) throw std::runtime_error("não criou a pasta " + pasta.toStdString());
    AcServidorSim s = GerarAcServidorSim("AC do simulador da SEFAZ", 1, 2, dias);

    CertificadosTLS r{QDir(pasta).filePath("ca.pem"), QDir(pasta).filePath("servidor.pem"),
                      QDir(pasta).filePath("servidor.key")};
    GravarArquivoSim(r.ca, PemCertificadoSim(s.ca.get()), false);
    GravarArquivoSim(r.certificado, PemCertificadoSim(s.servidor.get()), false);
    GravarArquivoSim(r.chave, PemChaveSim(s.chaveServidor.get()), true);
    return r;
}
