#include "payment/TFormCob.h"

#include <algorithm>

TFormCob::TFormCob(const QVector<OpcaoCobranca>& o, int& a) : opcoes(o), atual(a)
{
    selecionar(atual);
}

void TFormCob::selecionar(int indice)
{
    atual = opcoes.isEmpty() ? 0 : std::clamp(indice, 0, int(opcoes.size()) - 1);
}
