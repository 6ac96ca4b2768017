#pragma once
// The window of the opening, supply and withdrawal dialogs: draws the form's
// fields and hands Enter, Esc and "Ok" to its logic.
#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TFormOperacaoCaixa;

class FormOperacaoCaixaDialog : public QDialog {
    Q_OBJECT
public:
    explicit FormOperacaoCaixaDialog(TFormOperacaoCaixa& form, QWidget* parent = nullptr);

    QLabel* Banner = nullptr;
    QLineEdit* EditValor = nullptr;
    QComboBox* CBFin = nullptr;   // only when the form offers kinds
    QLineEdit* EditObs = nullptr;
    QPushButton* bbOk = nullptr;

public slots:
    // Esc: closes only when the operator confirms.
    void reject() override;

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void ok();
    void focar();
    void terminarSeFechado();

    TFormOperacaoCaixa& form_;
};
