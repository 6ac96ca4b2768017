// psp-sim: the local payment service provider for the demo (README.md).
//   psp-sim --pasta P [--porta N] [--cliente-id ID] [--segredo S] [--chave CHAVE]
//           [--nome NOME] [--cidade CIDADE] [--expires-in SEG] [--mtls | --ca-clientes ca.pem]
//           [--host HOST:PORTA] [--bind 127.0.0.1]
// Keeps its certificates, charges (estado.json), control file (controle.json)
// and pid file (psp-sim.pid) in the folder. Prints "ca <file>" and then
// "pronto porta N" once it listens; runs until SIGINT/SIGTERM.
#include "psp/CertificadosPSP.h"
#include "psp/PspSimulador.h"

#include <QDir>
#include <QFile>

#include <csignal>
#include <iostream>
#include <pthread.h>
#include <unistd.h>

namespace {
int uso(const std::string& erro)
{
    if (!erro.empty()) std::cerr << "psp-sim: " << erro << "\n";
    std::cerr << "uso: psp-sim --pasta P [--porta N] [--cliente-id ID] [--segredo S] [--chave CHAVE]\n"
                 "               [--nome NOME] [--cidade CIDADE] [--expires-in SEG]\n"
                 "               [--mtls | --ca-clientes ca.pem] [--host HOST:PORTA] [--bind ENDERECO]\n";
    return 2;
}
}  // namespace

int main(int argc, char** argv)
{
    OpcoesPspSim op;
    int porta = 0;
    bool mtls = false;
    for (int i = 1; i < argc; ++i) {
        QString a = QString::fromLocal8Bit(argv[i]);
        auto valor = [&]() -> QString {
            if (i + 1 >= argc) throw std::runtime_error("falta o valor de " + a.toStdString());
            return QString::fromLocal8Bit(argv[++i]);
        };
        try {
            if (a == "--porta") porta = valor().toInt();
            else if (a == "--pasta") op.pasta = valor();
            else if (a == "--cliente-id") op.clienteId = valor();
            else if (a == "--segredo") op.segredo = valor();
            else if (a == "--chave") op.chave = valor();
            else if (a == "--nome") op.nomeRecebedor = valor();
            else if (a == "--cidade") op.cidadeRecebedor = valor();
            else if (a == "--expires-in") op.expiresIn = valor().toInt();
            else if (a == "--mtls") mtls = true;
            else if (a == "--ca-clientes") op.caClientes = valor();
            else if (a == "--host") op.hostLocation = valor();
            else if (a == "--bind") op.endereco = valor();
            else if (a == "--help" || a == "-h") return uso({});
            else return uso("opção desconhecida: " + a.toStdString());
        } catch (const std::exception& e) {
            return uso(e.what());
        }
    }
    if (op.pasta.isEmpty()) return uso("--pasta é obrigatória");
    if (op.expiresIn <= 0) return uso("--expires-in deve ser positivo");
    op.pasta = QDir(op.pasta).absolutePath();
    QDir pasta(op.pasta);
    op.arquivoEstado = pasta.filePath("estado.json");
    op.arquivoControle = pasta.filePath("controle.json");

    // the signals are taken by sigwait below, not by the service threads
    sigset_t sinais;
    sigemptyset(&sinais);
    sigaddset(&sinais, SIGINT);
    sigaddset(&sinais, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &sinais, nullptr);

    QString pid = pasta.filePath("psp-sim.pid");
    try {
        if (mtls) {
            // the terminal's certificate comes from the simulator's own CA
            CertificadosPSP certs = PrepararCertificadosPSP(op.pasta);
            op.caClientes = certs.ca;
            if (!QFile::exists(pasta.filePath("cliente.pfx")))
                EmitirCertificadoClientePSP(certs, op.pasta, "cliente", "VelmoraPDV terminal de demonstracao");
        }
        PspSimulador sim(op);
        sim.log = [](const QString& linha) { std::cerr << linha.toStdString() << std::endl; };
        int p = sim.start(porta);
        QFile f(pid);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(QByteArray::number(qint64(::getpid())) + "\n");
        f.close();
        std::cout << "ca " << sim.caCertificado().toStdString() << "\n";
        if (mtls) std::cout << "cliente " << pasta.filePath("cliente.pfx").toStdString() << "\n";
        std::cout << "pronto porta " << p << std::endl;
        int sinal = 0;
        sigwait(&sinais, &sinal);
        sim.stop();
    } catch (const std::exception& e) {
        std::cerr << "psp-sim: " << e.what() << "\n";
        return 1;
    }
    QFile::remove(pid);
    return 0;
}
