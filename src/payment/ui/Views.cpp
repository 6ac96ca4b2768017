#include "payment/ui/Views.h"

#include "payment/TFormCob.h"
#include "payment/TFormPagamento.h"
#include "payment/ui/FormCobDialog.h"
#include "payment/ui/FormPagamentoDialog.h"
#include "util/ui/QtOperatorPort.h"

void RegistrarViewsPagamento()
{
    QtOperatorPort::registrarView(QStringLiteral("TFormPagamento"), [](FormModal& f, QWidget* parent) -> QDialog* {
        return new FormPagamentoDialog(dynamic_cast<TFormPagamento&>(f), parent);
    });
    QtOperatorPort::registrarView(QStringLiteral("TFormCob"), [](FormModal& f, QWidget* parent) -> QDialog* {
        return new FormCobDialog(dynamic_cast<TFormCob&>(f), parent);
    });
    RegistrarViewsTEF();
    RegistrarViewQrCode();
}
