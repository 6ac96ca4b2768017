#pragma once
// Registers the Qt views of the document manager and the sale correction.
void RegistrarViewsGerenciador();
// The sale correction window; RegistrarViewsGerenciador calls it.
void RegistrarViewAdmCupom();
