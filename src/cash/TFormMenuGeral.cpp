#include "cash/TFormMenuGeral.h"

#include "cash/TFormAbrirCX.h"
#include "cash/TFormFechCX.h"
#include "cash/TFormFechCego.h"
#include "cash/TFormSangria.h"
#include "cash/TFormSuprimento.h"
#include "db/Connection.h"
#include "db/Query.h"
#include "sale/TFormPrincipal.h"

const QStringList TFormMenuGeral::kPaginas{"Operações de Caixa", "Exportação", "Configurações", "Administração"};
const QStringList TFormMenuGeral::kPaginasConfig{"SAT", "TEF", "PIX"};

TFormMenuGeral::TFormMenuGeral(TFormPrincipal& p) : principal(p) {}

void TFormMenuGeral::FormShow()
{
    PageControl1 = 0;
    PageControlConfig = 0;
    DTPDeExportacao = DTPAteExportacao = QDateTime::currentDateTime();
}

bool TFormMenuGeral::FormKeyDown(int key)
{
    switch (key) {
    case Qt::Key_Escape: fechar(mrCancel); return true;
    case Qt::Key_F1: comando([this] { bbAbrirClick(); }); return true;
    case Qt::Key_F2: comando([this] { bbSuprimentoClick(); }); return true;
    case Qt::Key_F3: comando([this] { bbSangriaClick(); }); return true;
    case Qt::Key_F4: comando([this] { bbAbrirGavetaClick(); }); return true;
    case Qt::Key_F5: comando([this] { bbFecharClick(); }); return true;
    default: return false;
    }
}

void TFormMenuGeral::comando(const std::function<void()>& acao) { principal.comando(acao); }

void TFormMenuGeral::naoDisponivel() { principal.naoDisponivel(); }

void TFormMenuGeral::bbAbrirClick()
{
    if (principal.MeuCaixaEstaAberto()) {
        Mensagem("Caixa já está aberto.", tmInformacao);
        return;
    }
    TFormAbrirCX f(principal);
    f.FormShow();
    operatorPort().executar(f);
    if (f.ModalResult == mrOk) fechar(mrOk);
}

void TFormMenuGeral::bbSuprimentoClick()
{
    if (!principal.MeuCaixaEstaAberto()) {
        Mensagem("Caixa não está aberto!", tmInformacao);
        return;
    }
    TFormSuprimento f(principal);
    f.FormShow();
    operatorPort().executar(f);
    if (f.ModalResult == mrOk) fechar(mrOk);
}

void TFormMenuGeral::bbSangriaClick()
{
    if (!principal.MeuCaixaEstaAberto()) {
        Mensagem("Caixa não está aberto!", tmInformacao);
        return;
    }
    TFormSangria f(principal);
    f.FormShow();
    operatorPort().executar(f);
    if (f.ModalResult == mrOk) fechar(mrOk);
}

void TFormMenuGeral::bbAbrirGavetaClick()
{
    if (principal.MeuUsaGaveta()) principal.MeuAbrirGaveta2("ABRIR GAVETA", Decimal(), "DINHEIRO");
}

void TFormMenuGeral::bbFecharClick()
{
    // what no closing has settled yet, of every session
    const Decimal saldo =
        EncontraValor(principal.DM.FDConnection1,
                      "select coalesce(valor_abertura+valor_suprimento+valor_pagamento-valor_sangria-valor_transferencia,"
                      "0) as valor_caixa from ( select sum(case when mvtipo='ABERTURA' then mvvalor else 0 end) as "
                      "valor_abertura, sum(case when mvtipo='SUPRIMENTO' then mvvalor else 0 end) as valor_suprimento, "
                      "sum(case when mvtipo='VENDA' then mvvalor else 0 end) as valor_pagamento, sum(case when "
                      "mvtipo='SANGRIA' then mvvalor else 0 end) as valor_sangria, sum(case when mvtipo='FECHAMENTO' "
                      "then mvvalor else 0 end) as valor_transferencia from mv join usu on mvoperadcod=usucod where  "
                      "mvcanchorario is null and mvdtacerto is null ) as t ")
            .toDecimal();
    if (saldo == Decimal()) {
        Mensagem("Caixa não possui movimento!", tmInformacao);
        return;
    }
    // the menu closes whatever happened on the closing screen
    try {
        if (principal.ctx.UsaFechCego) {
            TFormFechCego f(principal);
            f.FormShow();
            operatorPort().executar(f);
        } else {
            TFormFechCX f(principal);
            f.FormShow();
            operatorPort().executar(f);
        }
    } catch (...) {
        fechar(mrOk);
        operatorPort().processEvents();
        throw;
    }
    fechar(mrOk);
    operatorPort().processEvents();
}

// The upload, the settings editor with its device tests and the maintenance
// routine arrive with their own versions.
void TFormMenuGeral::bbCadastroClick() { naoDisponivel(); }
void TFormMenuGeral::bbExportarClick() { naoDisponivel(); }
void TFormMenuGeral::sbtnGetCertClick() { naoDisponivel(); }
void TFormMenuGeral::sbtnGetImpClick() { naoDisponivel(); }
void TFormMenuGeral::sbTestarImpressoraClick() { naoDisponivel(); }
void TFormMenuGeral::bbServicoClick() { naoDisponivel(); }
void TFormMenuGeral::bbSalvarClick() { naoDisponivel(); }
void TFormMenuGeral::btAdministrativoClick() { naoDisponivel(); }
void TFormMenuGeral::btTestarTEFClick() { naoDisponivel(); }
void TFormMenuGeral::BitBtn3Click() { naoDisponivel(); }
