#pragma once
// The price check (F11): the operator reads or types a code as on the sale
// screen and sees the description, quantity, unit price and total in the
// window's own panel and boxes. Nothing is sold and no receipt is opened.
#include <QString>
#include <functional>
#include <qnamespace.h>

#include "util/Decimal.h"
#include "util/OperatorPort.h"

class TFormPrincipal;

class TFormConsultaPreco : public FormModal {
public:
    explicit TFormConsultaPreco(TFormPrincipal& principal);
    QString nomeForm() const override { return QStringLiteral("TFormConsultaPreco"); }

    // What the window shows.
    QString Painel;                          // description
    QString EditQtde, EditVlUnit, EditSubTotal;
    QString EditMens;                        // the input line (has the focus)

    // Called after every change the view must draw.
    std::function<void()> observer;

    // On show the panel is emptied.
    void FormShow();
    // Esc closes; Enter without Ctrl or Alt reads the input line. Errors
    // are shown here and the window stays open.
    bool FormKeyDown(int key, Qt::KeyboardModifiers mods);
    // Reads the input line and shows the product.
    void Consultar();

private:
    void mostrar(const QString& descricao, Decimal qt, Decimal unitario, Decimal total);
    void naoLocalizou(bool produto);
    Decimal lerBalanca();
    Decimal pedirPeso();
    void notificar() { if (observer) observer(); }

    TFormPrincipal& frm_;
};
