#pragma once
// The window of the closing screen: the session list, the selected session's
// fields, panels and grids, and the F2/F3/F4/Esc keys handed to its logic.
#include <QDialog>

class QLabel;
class QListWidget;
class QPushButton;
class QTableWidget;
class TFormFechCX;

class FormFechCXDialog : public QDialog {
    Q_OBJECT
public:
    explicit FormFechCXDialog(TFormFechCX& form, QWidget* parent = nullptr);

    QListWidget* ListaAberturas = nullptr;
    QTableWidget *GridFinalizadoras = nullptr, *GridCancelamentos = nullptr, *GridDescontos = nullptr;
    QPushButton *bbImprimir = nullptr, *bbAbrirGaveta = nullptr, *bbAcertar = nullptr, *bbExportarPdf = nullptr;

public slots:
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void atualizar();
    void tecla(int key);

    TFormFechCX& form_;
    QList<QLabel*> sessao_;                  // the session's fields
    QList<QLabel*> totais_, cancelamentos_, descontos_;   // panel values
};
