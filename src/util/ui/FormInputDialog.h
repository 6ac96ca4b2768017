#pragma once
// The one-field prompt on screen; what it accepts is decided by TFormInput.
#include "util/FormInput.h"

#include <QDialog>

class QLabel;
class QLineEdit;

class TFormInputDialog : public QDialog {
    Q_OBJECT
public:
    explicit TFormInputDialog(TFormInput& form, QWidget* parent = nullptr);

    QLabel* PanelTitulo = nullptr;
    QLineEdit* EditInput = nullptr;

public slots:
    // Esc: closes only when the operator confirms.
    void reject() override;

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    TFormInput& form_;
};
