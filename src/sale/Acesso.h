#pragma once
// The operator login (TFormAcesso) and the supervisor authorisation
// (TFormAcessoFiscal): user and password checked by the database's MD5.
#include <QString>

#include "core/Contexto.h"
#include "db/Connection.h"
#include "util/OperatorPort.h"

class TFormAcesso : public FormModal {
public:
    enum class Campo { Usuario, Senha };

    TFormAcesso(Contexto& ctx, Connection& c, bool fiscal = false);
    QString nomeForm() const override { return fiscal_ ? "TFormAcessoFiscal" : "TFormAcesso"; }
    bool fiscal() const { return fiscal_; }

    QString Caption;      // "Acesso" / "Acesso Fiscal"
    QString Titulo;       // "OPERADOR" / "FISCAL"
    QString Usuario;      // edit boxes
    QString Senha;
    const QString Loja = "Loja 1";
    const QString Caixa = "CAIXA 1";
    // which box the form selected after a refusal
    Campo selecionado = Campo::Usuario;

    // "Ok": checks and, when someone logged in, closes the form.
    void Ok();
    // Checks user and password and sets the globals.
    void Logar();
    // Esc / "Cancelar" / closing the window: when nobody logged in, asks
    // first. Returns true when the form closed.
    bool Cancelar();
    bool logado() const;

private:
    Contexto& ctx_;
    Connection& c_;
    bool fiscal_;
};
