#pragma once
// The management menu's window: the title band, the five pages and an empty
// status band. It sees Esc and F1 to F5 before its controls and hands them,
// like the buttons, to TFormMenuGeral.
#include <QDialog>
#include <QHash>
#include <QList>

class QGridLayout;
class QLabel;
class QPlainTextEdit;
struct CampoPDV;
class QProgressBar;
class QTabWidget;
class QTableWidget;
class TFormMenuGeral;

class FormMenuGeralDialog : public QDialog {
    Q_OBJECT
public:
    explicit FormMenuGeralDialog(TFormMenuGeral& form, QWidget* parent = nullptr);
    ~FormMenuGeralDialog() override;

    QTabWidget* PageControl1 = nullptr;
    QTabWidget* PageControlConfig = nullptr;

public slots:
    void reject() override;

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    QWidget* paginaCaixa();
    QWidget* paginaExportacao();
    QWidget* paginaConfiguracoes();
    QWidget* paginaAdministracao();
    QWidget* paginaDiagnostico();
    // Redraws the diagnostics lines from the form, each in its colour.
    void atualizarDiagnostico();
    // Runs a command of the form and closes the window when the form did.
    void executar(void (TFormMenuGeral::*handler)());
    void terminarSeFechado();
    // Redraws the maintenance log and gauge from the form.
    void atualizarAdm();

    // The settings page: one control per column, loaded from the form.
    QWidget* controle(const CampoPDV& c);
    void montarCampos(QGridLayout* grade, const QList<CampoPDV>& campos, int colunas);
    void carregarConfiguracoes();

    TFormMenuGeral& form_;
    QHash<QString, QWidget*> controles_;
    QLabel* labelCertificado_ = nullptr;
    bool carregando_ = false;
    QPlainTextEdit* memoProcessar_ = nullptr;
    QProgressBar* gauge1_ = nullptr;
    QPlainTextEdit* memoExportacao_ = nullptr;
    QPlainTextEdit* colisoesExportacao_ = nullptr;
    QProgressBar* gaugeExportacao_ = nullptr;
    QTableWidget* tabelaDiagnostico_ = nullptr;
};
