#pragma once
// The supervisor's management menu ("Menu Fiscal"). Esc and F1 to F5 act on
// every page. Besides the cash operations it edits the terminal's row of
// settings (bound while the page "Configurações" shows) with its device
// tests, uploads to the back office and runs the maintenance routine.
#include <QDateTime>
#include <QMap>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QHash>
#include <QDate>
#include <functional>

#include "cash/ConfiguracoesPDV.h"
#include "cash/Diagnostico.h"
#include "util/OperatorPort.h"

class OperacoesCaixa;

class TFormMenuGeral : public FormModal {
public:
    explicit TFormMenuGeral(OperacoesCaixa& caixa);
    // Closing on the settings page drops what was not saved, as leaving it does.
    ~TFormMenuGeral() override;
    QString nomeForm() const override { return "TFormMenuGeral"; }

    OperacoesCaixa& caixa;

    static const QStringList kPaginas;     // the page captions, in order
    static const QStringList kPaginasConfig;   // "SAT", "TEF", "PIX"

    // What the window shows.
    int PageControl1 = 0;        // active page
    int PageControlConfig = 0;   // active settings sub-page
    QDateTime DTPDeExportacao, DTPAteExportacao;
    QString EditCupom;
    bool cbExportarSomenteAutorizados = true;
    bool cbRollback = true;
    bool cbExibirSQLExportacao = false;
    QStringList CheckListBoxAdm{"Tributação"};
    QList<bool> CheckListBoxAdmMarcado{false};
    bool CBExibirSQLAdm = false;
    QStringList MemoExportacao, MemoProcessar;
    // Receipts the back office holds another receipt's key for: neither
    // sent nor marked, until someone sorts them out there.
    QStringList ListaColisoesExportacao;
    struct Gauge {
        int Progress = 0, MaxValue = 0;
    } Gauge1;
    struct {
        int Progress = 0, MaxValue = 0;
        bool Visible = false;
    } GaugeExportacao;
    // Called when the log or the gauge changed (the view redraws them).
    std::function<void()> observer;

    // How "Cadastro PDV" looks for and starts the sub-program (tests put
    // their own launcher).
    std::function<bool(const QString& exeFileName)> processoExiste = ProcessExists;
    std::function<bool(const QString& programa, const QStringList& args, const QProcessEnvironment& ambiente)>
        iniciarPrograma;

    // Run by the opener before the window is shown.
    void FormShow();

    // A key as the window sees it before its controls: Esc, F1 to F5.
    // Returns true when the key is the menu's.
    bool FormKeyDown(int key);
    // Runs a command of the window: a silent abort ends it quietly, any other
    // error is shown and the menu stays open.
    void comando(const std::function<void()>& acao);

    // Page "Operações de Caixa"
    void bbAbrirClick();
    void bbSuprimentoClick();
    void bbSangriaClick();
    void bbAbrirGavetaClick();
    void bbFecharClick();
    void bbCadastroClick();
    // Training on or off: asked, written in the configuration file, and the
    // program starts again on the other database. Refused while a sale is open.
    void bbTreinamentoClick();
    // How the program starts again (tests put their own).
    std::function<void()> reiniciarPrograma;
    // The card vouchers of a receipt, printed again (asked by its control number).
    void bbReimprimirTEFClick();
    // Page "Exportação": the receipts of the chosen days to the store's back
    // office; a code list that is not one is refused before anything is sent.
    void bbExportarClick();
    // Fills ListaColisoesExportacao from what the uploads found.
    void listarColisoes();
    // Page "Configurações": the terminal row is open only while it shows;
    // leaving it drops what was not saved.
    void TabSheet5Show();
    void TabSheet5Hide();
    // Runs the page's show / hide as the active page changes.
    void mudarPagina(int pagina);
    QString LabelCertificado = QStringLiteral("Certificado");
    // A change waits for "Salvar Configurações".
    bool configuracaoEditando() const;
    // What the control of `coluna` shows: the typed value, else the stored
    // one (a check box or choice: the value it stores). Secrets: empty.
    QString valorCampo(const QString& coluna) const;
    // Whether a secret column holds something (the control says so).
    bool segredoGravado(const QString& coluna) const;
    // A bound control changed. A secret left empty keeps the stored value.
    void alterarCampo(const QString& coluna, const QString& texto);
    void sbtnGetCertClick();
    void sbtnGetImpClick();
    void sbTestarImpressoraClick();
    void bbServicoClick();
    void bbSalvarClick();
    void btAdministrativoClick();
    void btTestarTEFClick();
    // Page "Administração"
    void BitBtn3Click();
    // Rewrites the tax fields of the items of receipts not yet authorised;
    // returns the number of product rows processed.
    int ReprocessarTrib();

    // Page "Diagnóstico": every line checked again ("Verificar"), and the
    // page as text for support ("Copiar relatório"; no secrets).
    void btDiagnosticoClick();
    std::vector<LinhaDiagnostico> LinhasDiagnostico;
    QDateTime DiagnosticoEm;
    QString RelatorioDiagnostico() const;

    // Whether a running process has the executable `exeFileName` (path
    // removed, upper case; with or without ".exe").
    static bool ProcessExists(const QString& exeFileName);
    bool abrirSubPrograma(const QString& pSubPrograma, const QString& pOutrosParametros = {});
    // server, port, user, database, store, supervisor twice, then the others.
    QStringList argumentosSubPrograma(const QString& pOutrosParametros) const;
    // The messages a failed service-status request shows, in order.
    static QStringList MensagensErroStatus(const QString& erro);

    // Starts the card library for its current kind; ErroTEF with the reason.
    void ATVTEF();
    // The test page's lines, ESC/POS tags included.
    static QStringList LinhasTesteImpressao();

    // How the choosers find what they offer (tests put their own).
    std::function<QStringList()> filasImpressao;      // CUPS queues
    std::function<QStringList()> dispositivosImpressao;   // device files
    std::function<QDate()> hoje = [] { return QDate::currentDate(); };

private:
    void notificar();
    void rotularCertificado(const QDateTime& validade);
    QMap<QString, QString> editados_;   // column -> typed text
    QHash<QString, LimiteColuna> limites_;
};
