#pragma once
// Registers the Qt views of the sale screen's modal forms.
void RegistrarViewsVenda();
