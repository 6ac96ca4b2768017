// sefaz-sim: the local stand-in for the authority's NFC-e web services.
//   sefaz-sim --port N --cert servidor.pem --key servidor.key [--ca ca.pem]
//             [--state-file estado.json] [--schemas pasta] [--cenario nome]
//             [--atraso ms] [--ncm-inexistente 00000000,...] [--controle arquivo]
//             [--relogio segundos]
//             [--bind 127.0.0.1] [--ambiente 2]
//   sefaz-sim --gerar-certificados pasta
// Prints "pronto porta N" once it listens; runs until SIGINT/SIGTERM.
#include "comum/ProgramaSim.h"
#include "sefaz/CertificadosTLS.h"
#include "sefaz/SefazSimulador.h"

#include <iostream>

namespace {
int uso(const char* erro)
{
    if (erro) std::cerr << "sefaz-sim: " << erro << "\n";
    std::cerr << "uso: sefaz-sim --port N --cert servidor.pem --key servidor.key [--ca ca.pem] [--state-file f]\n"
                 "                [--schemas pasta] [--cenario normal|lento|html|erro500|truncado|interrompido|\n"
                 "                 lote104|assincrono|paralisado] [--atraso ms] [--ncm-inexistente n1,n2]\n"
                 "                [--controle arquivo] [--bind endereco] [--ambiente 1|2] [--relogio segundos]\n"
                 "       sefaz-sim --gerar-certificados pasta\n";
    return 2;
}
}  // namespace

int main(int argc, char** argv)
{
    OpcoesSefazSim op;
    int porta = 0;
    QString cenario, ncm;
    int atraso = -1;
    qint64 relogio = 0;
    ArgumentosSim args(argc, argv);
    while (args.proximo()) {
        const QString& a = args.opcao();
        try {
            if (a == "--port") porta = args.valor().toInt();
            else if (a == "--cert") op.certificado = args.valor();
            else if (a == "--key") op.chave = args.valor();
            else if (a == "--ca") op.caClientes = args.valor();
            else if (a == "--state-file") op.arquivoEstado = args.valor();
            else if (a == "--schemas") op.pastaSchemas = args.valor();
            else if (a == "--controle") op.arquivoControle = args.valor();
            else if (a == "--bind") op.endereco = args.valor();
            else if (a == "--ambiente") op.ambiente = args.valor().toInt();
            else if (a == "--cenario") cenario = args.valor();
            else if (a == "--atraso") atraso = args.valor().toInt();
            else if (a == "--ncm-inexistente") ncm = args.valor();
            else if (a == "--relogio") relogio = args.valor().toLongLong();
            else if (a == "--gerar-certificados") {
                CertificadosTLS c = GerarCertificadosTLS(args.valor());
                std::cout << "ca " << c.ca.toStdString() << "\ncertificado " << c.certificado.toStdString()
                          << "\nchave " << c.chave.toStdString() << std::endl;
                return 0;
            } else if (a == "--help" || a == "-h") return uso(nullptr);
            else return uso(("opção desconhecida: " + a.toStdString()).c_str());
        } catch (const std::exception& e) {
            std::cerr << "sefaz-sim: " << e.what() << "\n";
            return 1;
        }
    }
    if (op.certificado.isEmpty() || op.chave.isEmpty()) return uso("--cert e --key são obrigatórios");

    // the signals are taken below, not by the service threads
    SinaisDeFim sinais;

    SefazSimulador sim(op);
    sim.log = [](const QString& linha) { std::cerr << linha.toStdString() << std::endl; };
    if (!cenario.isEmpty()) {
        auto c = SefazSimulador::cenarioPorNome(cenario);
        if (!c) return uso("cenário desconhecido");
        sim.cenario(*c);
    }
    if (atraso >= 0) sim.atrasoMs(atraso);
    if (relogio != 0) sim.desvioRelogioSeg(relogio);
    if (!ncm.isEmpty()) sim.ncmInexistentes(ncm.split(',', Qt::SkipEmptyParts));
    try {
        int p = sim.start(porta);
        std::cout << "pronto porta " << p << std::endl;
    } catch (const std::exception& e) {
        std::cerr << "sefaz-sim: " << e.what() << "\n";
        return 1;
    }
    sinais.esperar();
    sim.stop();
    return 0;
}
