#pragma once
// The message box of Mensagem, built from LayoutMensagem.
#include "util/MensagemLayout.h"

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTimer;

class TFormMens : public QDialog {
    Q_OBJECT
public:
    explicit TFormMens(QWidget* parent = nullptr);

    // Puts the text in the text area and applies the kinds' layout.
    void preparar(const QString& texto, TTipoMensagens tipos);
    // Shows the box modally and returns 6, 7, 1 or 2.
    static int executar(const QString& texto, TTipoMensagens tipos, QWidget* parent = nullptr);

    const MensagemLayout& layout() const { return layout_; }
    QPushButton* botao(MensagemLayout::Botao b) const { return botoes_[b]; }

    QPlainTextEdit* Memo = nullptr;
    QLabel* Imagem = nullptr;
    QPushButton* btnSim = nullptr;
    QPushButton* btnNao = nullptr;
    QPushButton* btnCancelar = nullptr;
    QPushButton* btnOK = nullptr;
    // Flashes the taskbar entry once a second while the box is open.
    QTimer* Timer = nullptr;

public slots:
    // Esc and the close button answer Cancelar.
    void reject() override;

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    bool tecla(QObject* alvo, QKeyEvent* e);

    MensagemLayout layout_;
    QPushButton* botoes_[4] = {};
};
