#pragma once
// Registers the Qt views of the sale screen's modal forms.
void RegistrarViewsVenda();
// The item- and total-discount windows; RegistrarViewsVenda calls it.
void RegistrarViewsDescontos();
// The product and customer searches and the price check; RegistrarViewsVenda calls it.
void RegistrarViewsPesquisa();
