#include "cash/ui/Views.h"

#include "cash/TFormFechCX.h"
#include "cash/TFormFechCego.h"
#include "cash/TFormMenuGeral.h"
#include "cash/TFormOperacaoCaixa.h"
#include "cash/ui/FormFechCXDialog.h"
#include "cash/ui/FormFechCegoDialog.h"
#include "cash/ui/FormMenuGeralDialog.h"
#include "cash/ui/FormOperacaoCaixaDialog.h"
#include "util/ui/QtOperatorPort.h"

void RegistrarViewsCaixa()
{
    for (const char* nome : {"TFormAbrirCX", "TFormSuprimento", "TFormSangria"})
        QtOperatorPort::registrarView(nome, [](FormModal& f, QWidget* parent) -> QDialog* {
            return new FormOperacaoCaixaDialog(dynamic_cast<TFormOperacaoCaixa&>(f), parent);
        });
    QtOperatorPort::registrarView("TFormMenuGeral", [](FormModal& f, QWidget* parent) -> QDialog* {
        return new FormMenuGeralDialog(dynamic_cast<TFormMenuGeral&>(f), parent);
    });
    QtOperatorPort::registrarView("TFormFechCX", [](FormModal& f, QWidget* parent) -> QDialog* {
        return new FormFechCXDialog(dynamic_cast<TFormFechCX&>(f), parent);
    });
    QtOperatorPort::registrarView("TFormFechCego", [](FormModal& f, QWidget* parent) -> QDialog* {
        return new FormFechCegoDialog(dynamic_cast<TFormFechCego&>(f), parent);
    });
}
