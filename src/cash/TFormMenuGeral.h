#pragma once
// The supervisor's management menu ("Menu Fiscal"). Esc and F1 to F5 act on
// every page. The cash operations, the closing, the registration
// sub-program, the service status, the card administrative operation and the
// maintenance routine and the upload to the back office work; the settings
// editor tells the operator it is not available on this terminal yet.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>

#include "util/OperatorPort.h"

class OperacoesCaixa;

class TFormMenuGeral : public FormModal {
public:
    explicit TFormMenuGeral(OperacoesCaixa& caixa);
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
    std::function<bool(const QString& programa)> iniciarPrograma;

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
    // The card vouchers of a receipt, printed again (asked by its control number).
    void bbReimprimirTEFClick();
    // Page "Exportação": the receipts of the chosen days to the store's back
    // office; a code list that is not one is refused before anything is sent.
    void bbExportarClick();
    // Page "Configurações"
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

    // Whether a running process has the executable `exeFileName` (path
    // removed, upper case; with or without ".exe").
    static bool ProcessExists(const QString& exeFileName);
    bool abrirSubPrograma(const QString& pSubPrograma, const QString& pOutrosParametros = {});
    // The messages a failed service-status request shows, in order.
    static QStringList MensagensErroStatus(const QString& erro);

private:
    void naoDisponivel();
    void notificar();
};
