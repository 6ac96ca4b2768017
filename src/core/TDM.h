#pragma once
// The data module: the local connection, the long-lived datasets and the
// component settings, alive for the whole process.
#include <QString>
#include <functional>
#include <memory>

#include "core/ConfigIni.h"
#include "core/Contexto.h"
#include "db/Connection.h"
#include "db/Dataset.h"
#include "devices/Balanca.h"
#include "devices/PosPrinter.h"
#include "tls/CertificateStore.h"
#include "fiscal/nfce/ComponenteNFCe.h"
#include "fiscal/nfce/Danfce.h"
#include "fiscal/sat/ComponenteSAT.h"
#include "fiscal/sat/ExtratoSAT.h"
#include "payment/pix/ComponentePIX.h"
#include "payment/tef/ComponenteTEF.h"
#include "util/FormStatus.h"

// SAT, TEF and PIX settings as the configuration reads them; their own
// subsystems apply them to the devices.
struct ConfigSATLida {
    bool aplicada = false;        // the run reached the SAT step with UsaSat
    bool Inicializado = false;    // cleared when the printer falls back to the file
    int Modelo = 0;               // 0 none, 1 cdecl library, 2 stdcall library, 3 MF-e
    QString ArqLOG, NomeDLL;
    int ide_numeroCaixa = 0;
    int ide_tpAmb = 1;            // 2 homologation
    QString ide_CNPJ;             // software house
    QString emit_CNPJ, emit_IE;
    int emit_cRegTrib = 3;        // 1 Simples Nacional, 3 normal regime
    int PaginaDeCodigo = 0;
    bool EhUTF8 = true;
    QString infCFe_versaoDadosEnt;
};
// The card component's certification registration (identification sent
// with every card transaction).
// What every receipt printed in training carries.
inline const QString kMarcaTreinamento = QStringLiteral("TREINAMENTO — SEM VALOR FISCAL");
// The training database named by the configuration ([Treinamento] database,
// else the everyday one + "_treinamento").
QString BancoTreinamento(const ConfigIni& ini);

inline const QString kRegistroCertificacaoTEF = QStringLiteral("220512");

class TDM {
public:
    explicit TDM(Contexto& ctx);
    ~TDM();

    Contexto& ctx;
    Connection FDConnection1;
    // The store's concentrator or back office, whichever was used last
    // (sync/ConexaoRemota points it before each use).
    Connection FDDBRemoto;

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
    // The NFC-e component and its receipt report.
    ComponenteNFCe ACBrNFe1;
    ConfigDANFCe ACBrNFeDANFCeFortes1;
    ConfigSATLida satLida;
    // The SAT component and its extract report, configured from satLida.
    ComponenteSAT ACBrSAT1;
    ConfigExtratoSAT ACBrSATExtratoFortes1;
    // The SAT component's two secrets, as it asks for them (signAC and
    // codigoDeAtivacao of the terminal row, read by CarregarACBR).
    QByteArray GetsignAC() const;
    QByteArray GetcodigoDeAtivacao() const;
    // The PIX component (charges at the store's payment service provider).
    ComponentePIX ACBrPixCD1;
    // The card-payment component; its events are the card payments' (set by
    // the sale screen).
    ComponenteTEF ACBrTEFD1;
    // Why the card layer could not start (empty once it did): shown when a
    // receipt cannot open for lack of it.
    QString erroTEF;
    // Starts the card layer (a transaction left pending is resolved then);
    // false with erroTEF set when it failed.
    bool IniciarTEF();
    // Confirms the cards booked on valid payments and not yet confirmed.
    void confirmarCartoesLancados();
    // A card approved on the PIN pad is kept in a file beside the program
    // (folder "cartoes") until its payment row is written or the card is
    // reversed: a stop in between leaves no row to tell of it.
    void guardarCartaoAprovado(const RespostaTEF& r);
    void esquecerCartao(const QString& nsu);
    // At the start of the card layer: each card kept is reversed unless a
    // valid payment row books it (then the booking confirms it).
    void desfazerCartoesNaoLancados();
    // Card kind of the transaction being prepared, the terminal's acquirer
    // (FTefRede lives in the context) and the state of the sale as the
    // component sees it, in place of a fiscal printer.
    QString FIndicePagto;
    int FTestePayGo = 0;
    enum tEstadoEcfSimulado { stsLivre, stsIniciada, stsEmPagamento, stsCancelada, stsAguardandoTEF, stsOperacaoTEF,
                              stsFinalizada };
    tEstadoEcfSimulado estadoSimuladoEcf = stsLivre;
    double FTempoDeEspera = 0;
    // Prepares the card kind of the next transaction.
    void AtualizaIndiceTEF(const QString& Indice);
    // Prints the TEF voucher of the sale (set by the card payments).
    std::function<void()> ImprimeTEF;

    // The NFC-e component's status, shown in the status window.
    void ACBrNFe1StatusChange(StatusNFe status);
    TFormStatus FormStatus;

    // The accepted texts of a security setting (pdvnfessllib, pdvnfesslcryptlib,
    // pdvnfesslhttplib, pdvnfesslxmlsignlib, pdvnfessltype): the vocabulary the
    // terminal row stores; empty for another column.
    static QStringList ValoresSSL(const QString& coluna);
    // The receipt printer models, "0 =ppTexto" ... "13=ppExterno"; the number
    // in front is what pdvimpressoramodelo keeps.
    static const QStringList& ModelosImpressora();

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
    // The configuration file with, in training, the training sections of the
    // card library and the PIX provider in place of the everyday ones.
    ConfigIni configuracaoLocal() const;
    // The card component's settings; starts it when the terminal takes cards.
    void configurarTEF(const ConfigIni& ini);
    // The PIX component's settings: the store from the database, the PSP's
    // addresses and the store's credentials there from the configuration
    // files (never from the program).
    void configurarPIX(const ConfigIni& local, const QString& empdes, const QString& empcep, const QString& empmun, const QString& empuf,
                       const QString& ambiente, int timeout);
    void GravarConfiguracaoJasper();

    // Certificate of the store chosen by pdvcertnumserie; empty when none
    // could be loaded (erroCertificado tells why).
    const Certificado& certificado() const { return ACBrNFe1.certificado; }
    const QString& erroCertificado() const { return erroCertificado_; }
    QString pastaCertificados() const;
    QString pdvcertnumserie;

private:
    QString erroCertificado_;
    bool statusCriado_ = false;
};
