#pragma once
// The payment screen on screen: the four amounts, the payment types with
// their keys and the payments made. It draws TFormPagamento and hands it
// every key before the controls see it; it decides nothing.
#include "payment/TFormPagamento.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QTableWidget;

class FormPagamentoDialog : public QDialog {
    Q_OBJECT
public:
    explicit FormPagamentoDialog(TFormPagamento& form, QWidget* parent = nullptr);
    ~FormPagamentoDialog() override;

    QLineEdit *EditTotal = nullptr, *EditDesconto = nullptr, *EditRestante = nullptr, *EditPago = nullptr;
    QTableWidget* GridFin = nullptr;
    QTableWidget* GridPag = nullptr;
    QLabel* LabelTeste = nullptr;

    void render();

public slots:
    // Esc and the window's close button: the screen's own closing checks.
    void reject() override;

protected:
    bool eventFilter(QObject* o, QEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    bool tecla(int key, Qt::KeyboardModifiers mods);

    TFormPagamento& form_;
    int selecionado_ = -1;
};
