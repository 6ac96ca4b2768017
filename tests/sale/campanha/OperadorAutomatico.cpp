/*
 * Plays the terminal's operator for the campaign tests: messages, input prompts and modal forms
 * reach it through the operator port, and it records each one before answering. A form is first
 * looked up by name in formularios, then handled by its type, and anything still open afterwards
 * is cancelled. ConcluirRetomada drives the main window with keys chosen from its recorded state
 * until that state is LIVRE. It then sends the contingency backlog and can close the drawer
 * session through the management menu, briefly overriding how the operator plays that menu.
 */
#include "OperadorAutomatico.h"

#include "cash/TFormFechCX.h"
#include "cash/TFormFechCego.h"
#include "cash/TFormMenuGeral.h"
#include "cash/TFormOperacaoCaixa.h"
#include "payment/TFormCob.h"
#include "payment/TFormPagamento.h"
#include "sale/Acesso.h"
#include "sale/TFormPrincipal.h"
#include "util/FormInput.h"

// Null when the installed port is some other OperatorPort, so callers must check before using it.
OperadorAutomatico* OperadorAutomatico::atual() { return dynamic_cast<OperadorAutomatico*>(currentOperatorPort()); }

int OperadorAutomatico::mensagem(const QString& texto, TTipoMensagens tipos)
{
    mensagens << texto;
    // The text was just appended, so the count includes this asking: the first and second times
    // get respostaConfirmacao, the third gives 3 > 2 and mrNo.
    if (!(tipos & tmConfirmacao)) return mrOk;
    // asked the same again and again (a retry that keeps failing): No
    return mensagens.count(texto) > 2 ? mrNo : respostaConfirmacao;
}

void OperadorAutomatico::input(TFormInput& form)
{
    mensagens << form.Titulo;
    const auto e = entradas.find(form.Acao);
    // A scripted answer is tried first; if the form rejects it, the prompt is escaped like any
    // other, and one that cannot be escaped is marked as nothing selected.
    if (e != entradas.end() && form.enter(e->second)) return;
    if (!form.escape()) form.Selecionou = false;
}

namespace {
void login(TFormAcesso& f)
{
    f.Usuario = f.fiscal() ? "fiscal" : "operador";
    f.Senha = f.fiscal() ? "4321" : "1234";
    // Cancelling only when Ok left the screen open (credentials refused) keeps the login from
    // blocking.
    f.Ok();
    if (!f.fechado()) f.Cancelar();
}

// What is left to pay, in cash, a few times; then the screen is left.
void pagarEmDinheiro(TFormPagamento& f)
{
    for (int tentativa = 0; tentativa < 3 && !f.fechado(); ++tentativa) {
        if (TFormPagamento::LerValor(f.EditRestante) > Decimal()) f.FormKeyDown(Qt::Key_F1, Qt::NoModifier);
        else f.FormKeyDown(Qt::Key_Escape, Qt::NoModifier);
    }
}
}  // namespace

void OperadorAutomatico::executar(FormModal& form)
{
    const QString nome = form.nomeForm();
    formsAbertos << nome;
    const auto o = formularios.find(nome);
    // A named override wins over every type-based default below.
    if (o != formularios.end()) {
        o->second(form);
    } else if (auto* a = dynamic_cast<TFormAcesso*>(&form)) {
        login(*a);
    } else if (auto* p = dynamic_cast<TFormPagamento*>(&form)) {
        pagarEmDinheiro(*p);
    } else if (auto* c = dynamic_cast<TFormCob*>(&form)) {
        c->selecionar(0);
        c->Enter();
    } else if (auto* m = dynamic_cast<TFormMenuGeral*>(&form)) {
        m->FormKeyDown(Qt::Key_Escape);
    } else if (auto* f = dynamic_cast<TFormFechCX*>(&form)) {
        f->FormKeyDown(Qt::Key_F4);
        if (!f->fechado()) f->Escape();
    } else if (auto* g = dynamic_cast<TFormFechCego*>(&form)) {
        g->comando([g] { g->bbFecharClick(); });
        if (!g->fechado()) g->Escape();
    } else if (auto* x = dynamic_cast<TFormOperacaoCaixa*>(&form)) {
        x->Escape();
    }
    // whatever is still open is closed: the operator walks away from it
    if (!form.fechado()) form.fechar(mrCancel);
}

namespace {
// A key as the program's window hands it over: an error reaches the operator.
void tecla(TFormPrincipal& form, int k, Qt::KeyboardModifiers m = Qt::NoModifier)
{
    try {
        form.FormKeyDown(k, m);
    } catch (const EAbort&) {
    } catch (const std::exception& e) {
        form.tratarErro(e);
    }
}
}  // namespace

void ConcluirRetomada(TFormPrincipal& form, bool fecharCaixa)
{
    // Eight keys at most, so a state that never reaches LIVRE ends the loop instead of hanging it;
    // each pass reads the state again after the previous key.
    for (int vez = 0; vez < 8; ++vez) {
        const QString estado = form.estadoGravado();
        if (form.ctx.CodigoOperadLogado <= 0) {
            tecla(form, Qt::Key_F1);
        } else if (estado == "VENDA") {
            const Dataset* cup = form.DM.FDQueryCup.get();
            // A receipt with a positive total goes to payment with F5; an empty or zero one is
            // cancelled with Ctrl+F4.
            const bool temTotal = cup && cup->active() && cup->field("cuptotal").toDecimal() > Decimal();
            if (temTotal) tecla(form, Qt::Key_F5);
            else tecla(form, Qt::Key_F4, Qt::ControlModifier);
        } else if (estado == "PAGAMENTO") {
            tecla(form, Qt::Key_F5);
        } else if (estado != "LIVRE") {
            tecla(form, Qt::Key_F1);
        } else {
            break;
        }
    }
    try {
        form.TimerContigenciaTimer();
    } catch (const std::exception& e) {
        form.tratarErro(e);
    }
    if (!fecharCaixa || !form.MeuCaixaEstaAberto()) return;
    OperadorAutomatico* op = OperadorAutomatico::atual();
    // The menu override exists only for this Ctrl+F1 and is removed afterwards, so later menus
    // fall back to Esc.
    if (op) op->formularios["TFormMenuGeral"] = [](FormModal& m) { static_cast<TFormMenuGeral&>(m).FormKeyDown(Qt::Key_F5); };
    tecla(form, Qt::Key_F1, Qt::ControlModifier);
    if (op) op->formularios.erase("TFormMenuGeral");
}
