// psp-sim: the local payment service provider for the demo (README.md).
//   psp-sim --pasta P [--porta N] [--cliente-id ID] [--segredo S] [--chave CHAVE]
//           [--nome NOME] [--cidade CIDADE] [--expires-in SEG] [--mtls | --ca-clientes ca.pem]
//           [--host HOST:PORTA] [--bind 127.0.0.1]
// Keeps its certificates, charges (estado.json), control file (controle.json)
// and pid file (psp-sim.pid) in the folder. Prints "ca <file>" and then
// "pronto porta N" once it listens; runs until SIGINT/SIGTERM.
#include "comum/ProgramaSim.h"
#include "psp/CertificadosPSP.h"
#include "psp/PspSimulador.h"

#include <QDir>
#include <QFile>

#include <iostream>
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
    ArgumentosSim args(argc, argv);
    while (args.proximo()) {
        const QString& a = args.opcao();
        try {
            if (a == "--porta") porta = args.valor().toInt();
            else if (a == "--pasta") op.pasta = args.valor();
            else if (a == "--cliente-id") op.clienteId = args.valor();
            else if (a == "--segredo") op.segredo = args.valor();
            else if (a == "--chave") op.chave = args.valor();
            else if (a == "--nome") op.nomeRecebedor = args.valor();
            else if (a == "--cidade") op.cidadeRecebedor = args.valor();
            else if (a == "--expires-in") op.expiresIn = args.valor().toInt();
            else if (a == "--mtls") mtls = true;
            else if (a == "--ca-clientes") op.caClientes = args.valor();
            else if (a == "--host") op.hostLocation = args.valor();
            else if (a == "--bind") op.endereco = args.valor();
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

    // the signals are taken below, not by the service threads
    SinaisDeFim sinais;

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
        sinais.esperar();
        sim.stop();
    } catch (const std::exception& e) {
        std::cerr << "psp-sim: " << e.what() << "\n";
        return 1;
    }
    QFile::remove(pid);
    return 0;
}
