#include "OperadorTotais.h"

#include "payment/TFormCob.h"
#include "payment/TFormPagamento.h"
#include "sale/Acesso.h"
#include "sale/Descontos.h"
#include "util/FormInput.h"

void OperadorTotais::limpar()
{
    cpf.clear();
    itemCancelar.clear();
    nsu.clear();
    desistindo = false;
    descontoNulo = false;
    pagamento = nullptr;
    descontoItem = nullptr;
    descontoTotal = nullptr;
    transcricao.clear();
    inesperados.clear();
    pagamentosAbertos = 0;
}

int OperadorTotais::mensagem(const QString& texto, TTipoMensagens tipos)
{
    const bool pergunta = tipos & tmConfirmacao;
    int resposta = pergunta ? mrNo : mrOk;
    bool explicada = true;
    if (texto.contains("Nota legal?")) resposta = cpf.isEmpty() ? mrNo : mrYes;
    else if (texto.contains("Tem certeza que deseja aplicar desconto?")) resposta = mrYes;
    else if (texto.contains("Desconto acima do permitido")) resposta = mrOk;  // the supervisor signs next
    else if (desistindo && texto.contains("desistir")) resposta = mrYes;
    else if (descontoNulo && texto == "Informe o Desconto.") resposta = mrOk;
    else explicada = false;
    if (!pergunta && resposta != mrOk) resposta = mrOk;
    transcricao << QStringLiteral("mensagem \"%1\" -> %2").arg(texto.simplified()).arg(resposta);
    if (!explicada) inesperados << QStringLiteral("mensagem \"%1\"").arg(texto.simplified());
    return resposta;
}

void OperadorTotais::input(TFormInput& form)
{
    QString texto;
    if (form.Acao == "CPF") texto = cpf;
    else if (form.Acao == "CANCELAR_ITEM") texto = itemCancelar;
    else if (form.Acao == "NSU") texto = nsu;
    const QString descricao = QStringLiteral("entrada %1 \"%2\"").arg(form.Acao, form.Titulo.simplified());
    if (texto.isEmpty()) {
        transcricao << descricao + " -> Esc";
        inesperados << descricao;
        if (!form.escape()) form.Selecionou = false;
        return;
    }
    transcricao << descricao + " -> " + texto;
    if (form.enter(texto)) return;
    inesperados << descricao + " recusou " + texto;
    if (!form.escape()) form.Selecionou = false;
}

void OperadorTotais::executar(FormModal& form)
{
    const QString nome = form.nomeForm();
    transcricao << "formulário " + nome;
    bool explicado = true;
    if (auto* a = dynamic_cast<TFormAcesso*>(&form)) {
        a->Usuario = a->fiscal() ? "fiscal" : "operador";
        a->Senha = a->fiscal() ? "4321" : "1234";
        a->Ok();
        if (!a->fechado()) a->Cancelar();
    } else if (auto* p = dynamic_cast<TFormPagamento*>(&form)) {
        ++pagamentosAbertos;
        if (pagamento) pagamento(*p);
        else explicado = false;
    } else if (auto* d = dynamic_cast<TFormDescItem*>(&form)) {
        if (descontoItem) descontoItem(*d);
        else explicado = false;
    } else if (auto* t = dynamic_cast<TFormDescTotal*>(&form)) {
        if (descontoTotal) descontoTotal(*t);
        else explicado = false;
    } else if (auto* c = dynamic_cast<TFormCob*>(&form)) {
        c->selecionar(0);
        c->Enter();
    } else {
        explicado = false;
    }
    if (!explicado) inesperados << "formulário " + nome;
    if (!form.fechado()) {
        inesperados << "formulário " + nome + " continuou aberto";
        form.fechar(mrCancel);
    }
}
