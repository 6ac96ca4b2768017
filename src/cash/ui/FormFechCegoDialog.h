#pragma once
// The window of the blind closing: ten amount fields, "Fechar" and "Cancelar".
#include <QDialog>
#include <QList>

class QLineEdit;
class QPushButton;
class TFormFechCego;

class FormFechCegoDialog : public QDialog {
    Q_OBJECT
public:
    explicit FormFechCegoDialog(TFormFechCego& form, QWidget* parent = nullptr);

    QList<QLineEdit*> Campos;   // in the order of TFormFechCego::kFinalizadoras
    QPushButton *bbFechar = nullptr, *bbCancelar = nullptr;

public slots:
    void reject() override;

protected:
    bool eventFilter(QObject* o, QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void terminarSeFechado();
    TFormFechCego& form_;
};
