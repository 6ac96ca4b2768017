#pragma once
// The data module: the local connection, the long-lived datasets and the
// component settings, alive for the whole process.
#include <QString>
#include <functional>
#include <memory>

#include "app/Contexto.h"
#include "db/Connection.h"
#include "db/Dataset.h"
#include "devices/Balanca.h"
#include "devices/PosPrinter.h"
#include "fiscal/CertificateStore.h"

class TDM {
public:
    explicit TDM(Contexto& ctx);
    ~TDM();

    Contexto& ctx;
    Connection FDConnection1;

    std::unique_ptr<Dataset> FDQueryAbertura;
    std::unique_ptr<Dataset> FDQueryEstado;
    std::unique_ptr<Dataset> FDQueryMv;
    std::unique_ptr<Dataset> FDQueryEmp;
    std::unique_ptr<Dataset> FDQueryBal;
    // the receipt in progress, its items, and the terminal row
    std::unique_ptr<Dataset> FDQueryCup;
    std::unique_ptr<Dataset> FDQueryItem;
    std::unique_ptr<Dataset> FDQueryPDV;

    PosPrinter ACBrPosPrinter1;
    Balanca ACBrBAL1;

    // Opens the configuration form for a first configuration; returns after
    // the form closes (saved or not). Set by the program; tests script it.
    std::function<void(const QStringList& modelo, const QString& caminho)> mostrarFormINI;

    // Where the message line of the sale screen is written.
    std::function<void(const QString&)> editMens;

    bool PodeIniciar() const { return true; }

    // Reads the configuration file (or offers to create one) and connects.
    // Throws EEncerrar when the program must end.
    void ConectarBanco();
    // The connect step alone; throws EEncerrar after the message.
    void Conectar();
    void ValidaBanco();
    void AbrirDatasets();
    // Receipt dataset on one receipt ("select * from cupom where cupcod=N"),
    // and its items following it.
    void AbrirCupom(int cupcod);
    void AbrirItens();
    void FecharCupom();
    void AbrirPDV();
    void FecharDatasets();
    // Terminal and store settings into the globals and components.
    void CarregarACBR();
    void GravarConfiguracaoJasper();

    // Certificate of the store chosen by pdvcertnumserie; empty when none
    // could be loaded (erroCertificado tells why).
    const Certificado& certificado() const { return certificado_; }
    const QString& erroCertificado() const { return erroCertificado_; }
    QString pastaCertificados() const;
    QString pdvcertnumserie;

private:
    Certificado certificado_;
    QString erroCertificado_;
};
