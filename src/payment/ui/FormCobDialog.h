#pragma once
// The charge choice on screen: the list of options; Enter and Esc go to TFormCob.
#include "payment/TFormCob.h"

#include <QDialog>

class QLabel;
class QListWidget;

class FormCobDialog : public QDialog {
    Q_OBJECT
public:
    explicit FormCobDialog(TFormCob& form, QWidget* parent = nullptr);

    QLabel* PanelTitulo = nullptr;
    QListWidget* GridCob = nullptr;

public slots:
    void reject() override;

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    TFormCob& form_;
};
