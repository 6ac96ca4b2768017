#include "util/FormStatus.h"

#include "util/OperatorPort.h"

void TFormStatus::mostrar()
{
    operatorPort().status(Titulo, Status);
}

void TFormStatus::mostrar(const QString& status)
{
    Status = status;
    mostrar();
}

void TFormStatus::esconder()
{
    operatorPort().statusHide();
}
