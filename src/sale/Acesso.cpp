#include "sale/Acesso.h"

#include "db/Query.h"

TFormAcesso::TFormAcesso(Contexto& ctx, Connection& c, bool fiscal) : ctx_(ctx), c_(c), fiscal_(fiscal)
{
    Caption = fiscal ? "Acesso Fiscal" : "Acesso";
    Titulo = fiscal ? "FISCAL" : "OPERADOR";
}

bool TFormAcesso::logado() const { return fiscal_ ? ctx_.CodigoFiscalLogado > 0 : ctx_.CodigoOperadLogado > 0; }

void TFormAcesso::Ok()
{
    Logar();
    if (logado()) fechar(mrOk);
}

bool TFormAcesso::Cancelar()
{
    if (!logado() && Mensagem("Tem certeza que deseja desitir da operação?", tmConfirmacao) != mrYes) return false;
    fechar(mrCancel);
    return true;
}

void TFormAcesso::Logar()
{
    if (Usuario.isEmpty()) {
        Mensagem("Informe o Usuário.", tmAdvertencia);
        selecionado = Campo::Usuario;
        return;
    }
    if (Senha.isEmpty()) {
        Mensagem("Informe a Senha.", tmAdvertencia);
        selecionado = Campo::Senha;
        return;
    }
    if (fiscal_) {
        const Variante v = EncontraValor(
            c_, "select usucod,usuusuario,usuperfilfiscal from usu where usuusuario=:0 and ususenha=md5(:1)",
            {Usuario, Senha});
        if (v[0].toInt() <= 0) {
            Mensagem("Usuário ou senha inválidos!", tmInformacao);
            selecionado = Campo::Usuario;
            return;
        }
        if (v[2].toString() != "S") {
            Mensagem("Acesso permitido somente para fiscal.", tmInformacao);
            selecionado = Campo::Usuario;
            return;
        }
        ctx_.CodigoFiscalLogado = v[0].toInt();
        return;
    }
    const Variante v = EncontraValor(
        c_,
        "select usucod,usuusuario,usuperfiloperador, coalesce(abertoperadcod,0) as operad, case when "
        "abertinihorario is null and abertfimhorario is null then 'F' when abertinihorario is not null and "
        "abertfimhorario is null then 'A' when abertinihorario is not null and abertfimhorario is not null then "
        "'F' else 'F' end as sta from usu left join ( select abertoperadcod, abertinihorario, abertfimhorario "
        "from abertura order by abertinihorario desc limit 1 ) as abert on 1=1 where usuusuario=:0 and "
        "ususenha=md5(:1)",
        {Usuario, Senha});
    const int usucod = v[0].toInt();
    if (usucod <= 0) {
        Mensagem("Usuário ou senha inválidos!", tmInformacao);
        selecionado = Campo::Usuario;
        return;
    }
    if (v[2].toString() != "S") {
        Mensagem("Acesso permitido somente para operador.", tmInformacao);
        selecionado = Campo::Usuario;
        return;
    }
    const int operad = v[3].toInt();
    if (v[4].toString() == "A" && operad > 0 && operad != usucod) {
        const QString outro = EncontraValor(c_, "select usuusuario from usu where usucod=:0", operad).toString();
        Mensagem("Caixa aberto para usuário \"" + outro + "\"!", tmInformacao);
        return;
    }
    ctx_.CodigoOperadLogado = usucod;
    ctx_.OperadLogado = v[1].toString();
}
