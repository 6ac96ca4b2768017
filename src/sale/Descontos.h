#pragma once
// Manual discounts: the item-discount dialog (Ctrl+F7 on the sale screen)
// and the total-discount dialog the payment screen opens. Each checks the
// limit of the product (pro.prodesc) or of the operator (usu.usudesc) and
// asks for a supervisor beyond it. The quantity pricing run before payment
// is TFormPrincipal::ValidaDescQtde (Descontos.cpp).
//
//     TFormDescItem f(form);
//     operatorPort().executar(f);
//     if (f.Selecionou) ... f.NumeroItem(), f.VlVen, f.VlTotal, f.Diferenca, f.Fiscal
//
// The views render the public boxes, call the operations and hand every
// key to FormKeyDown; after each call they read the boxes and `foco` back.
#include <QString>
#include <QStringList>
#include <functional>

#include "payment/TFormPagamento.h"
#include "util/Decimal.h"
#include "util/OperatorPort.h"

class TFormPrincipal;

// base x p / 100 held at four decimals, ties to even, rounded once.
Decimal PercentualDe(Decimal base, Decimal p);
// What d is of total, as a percentage at four decimals (total above 0).
Decimal PercentualSobre(Decimal d, Decimal total);

// The total-discount dialog behind the payment screen's Ctrl+F7.
ResultadoDescTotal DialogoDescontoTotal(TFormPrincipal& frm);

class TFormDescItem : public FormModal {
public:
    enum class Campo { Item, Desconto };

    explicit TFormDescItem(TFormPrincipal& frm);
    QString nomeForm() const override { return QStringLiteral("TFormDescItem"); }

    const QString Caption = QStringLiteral("Desconto Item");
    const QString Titulo = QStringLiteral("DESCONTO ITEM");
    const QStringList Dicas{QStringLiteral("F5 - Desconto em Valor"), QStringLiteral("F6 - Desconto em Percentual")};

    // --- boxes; only Item and Desconto are typed in
    QString EditItem;
    QString EditProduto;
    QString EditQtde;
    QString EditDesconto;
    QString EditVlUnit;
    QString EditVlTotal;
    // Where the focus goes, and whether the discount box's text is selected.
    Campo foco = Campo::Item;
    bool selecionarDesconto = false;

    // --- results
    bool Selecionou = false;
    QString TipoDesconto;     // "V" value, "P" percentage
    int Fiscal = 0;           // supervisor code
    Decimal Desconto;         // the discount as a percentage
    Decimal VlVen;            // new unit price
    Decimal VlTotal;          // new line total
    Decimal Diferenca;        // the discount amount

    // The item number typed, 0 unless the dialog was confirmed.
    int NumeroItem() const;

    void FormShow();
    // Leaving the item box: shows the item typed, or refuses an unknown one.
    void SairItem();
    // Enter: the next box.
    void Enter();
    // Esc: asks, and closes on Sim. True when the dialog closed.
    bool Cancelar();
    // F5 ("V") / F6 ("P"). EAbort when the supervisor did not sign in.
    void AplicarDesconto(const QString& Tipo);
    // The dialog's keys; true when handled. A failed authorisation leaves
    // the dialog open.
    bool FormKeyDown(int key, Qt::KeyboardModifiers mods = Qt::NoModifier);

private:
    void naoLocalizado();
    void limparItem();
    TFormPrincipal& frm_;
    QString itemLido_;   // the item box's text when it was last looked up
};

class TFormDescTotal : public FormModal {
public:
    explicit TFormDescTotal(TFormPrincipal& frm);
    QString nomeForm() const override { return QStringLiteral("TFormDescTotal"); }

    const QString Caption = QStringLiteral("Desconto Total");
    const QString Titulo = QStringLiteral("DESCONTO TOTAL");
    const QStringList Dicas{QStringLiteral("F5 - Desconto em Valor"), QStringLiteral("F6 - Desconto em Percentual")};

    QString EditDesconto;
    bool selecionarDesconto = false;

    bool Selecionou = false;
    QString TipoDesconto;
    int Fiscal = 0;
    Decimal Desconto;         // percentage
    Decimal Total;            // new receipt total
    Decimal Diferenca;        // the discount amount

    void FormShow();
    bool Cancelar();
    void AplicarDesconto(const QString& Tipo);
    bool FormKeyDown(int key, Qt::KeyboardModifiers mods = Qt::NoModifier);

private:
    TFormPrincipal& frm_;
};
