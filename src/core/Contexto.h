#pragma once
// The process-wide values other screens read (terminal, operator, switches),
// kept in one object owned by the application so tests can build several.
#include <QDateTime>
#include <QDir>
#include <QString>

#include "util/Decimal.h"
#include "util/PastasPrograma.h"

struct Contexto {
    // the terminal's writable folder: configuration file, certificates, log,
    // marker (the executable's folder in the build tree, see PastasPrograma.h)
    QString pastaPrograma;
    // read-only data (schemas, web-service table, picture) when installed
    // apart from it; empty: everything is in pastaPrograma
    QString pastaDados;

    // "Local" section of the configuration file
    QString server, port, user_name, password, database;

    // activation
    int CodigoLojaLogada = 0;
    int CodigoPDVLogado = 0;
    QString NumeroPDVLogado;
    int CodigoOpnfNF = 0;
    int CodigoOpnfDoc = 0;
    QString RegTrib;
    QString AmbienteDesc;
    QString UsaDesc;
    int DiasRestantes = 0;

    // logins
    int CodigoOperadLogado = 0;
    QString OperadLogado;
    int CodigoFiscalLogado = 0;

    // component configuration
    bool UsaSat = false;
    bool UsaTef = false;
    bool UsaSincronismo = false;
    bool UsaConcentrador = false;
    bool UsaFechCego = false;
    // Training: its own database and every peer at a simulator; nothing
    // reaches the store's database, the uploads or the fiscal numbering.
    bool Treinamento = false;
    // The program starts again once this one has ended (training switched).
    bool reiniciarAoSair = false;
    QString cont;
    QDateTime DataAtualizacao;
    QString FTefRede;
    QString signAC;
    QString codigoDeAtivacao;

    // customer of the receipt
    int Clicod = 0;
    // what the customer block shows until someone is identified
    QString CliCPF = "NAO OBTIDO", CliDes = "NAO OBTIDO", CliFan = "NAO OBTIDO", CliRua = "NAO OBTIDO";
    QString CliNum, CliCompl, CliBai, CliMun, CliUF, CliCep, CliFone, CliContrib;
    int CliMunCod = 0, CliUFCod = 0;
    QString CliLim = "NAO OBTIDO";   // credit limit as shown
    QString NotaLegal;

    // payment path
    int IndicePagto = 0;
    bool Fiscal = false;
    bool imprimeTEF = false;

    // a file of the terminal's folder, or the installed copy when it has none
    QString caminho(const QString& arquivo) const { return ResolverArquivo(pastaPrograma, pastaDados, arquivo); }
    // A folder of files held for this database until its rows take them
    // (contingency XML, SAT answers, approved cards): training keeps its own,
    // so a training file is never taken for a real one, nor the reverse.
    QString pastaDoBanco(const QString& pasta) const
    {
        return QDir(pastaPrograma).filePath(Treinamento ? "treinamento/" + pasta : pasta);
    }
};

// Ends the program from deep inside start-up (the connection failed, the
// operator declined to configure); main() turns it into the exit.
struct EEncerrar {
    int codigo = 1;
};
