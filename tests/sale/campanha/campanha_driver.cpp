// A terminal process for the kill campaign, with cards and NFC-e on.
//
//   campanha_driver <program folder> dia <N> <journal>
//     A working day through the sale screen's keys, played by a scripted
//     operator: the opening, a sale paid by card and cash with an item
//     cancelled, a payment given up and the receipt cancelled, a sale with
//     cheque instalments, a supply, a sale issued in contingency while the
//     authority is down, a withdrawal, the contingency backlog sent and the
//     closing. A point is the end of a key (or of the contingency timer),
//     every committed write, and a card approved before its row is written;
//     each is written to the journal as it passes, and
//     at the Nth the process kills itself (SIGKILL). N = 0 runs the whole day.
//
//   campanha_driver <program folder> retomar
//     The next start after such a kill: start-up and recovery as the program
//     runs them, an operator who finishes what recovery asks (the rest of a
//     payment in cash, the logins, Yes), the contingency backlog and the
//     closing of the day.
//
// The authority runs in this process (its state survives in the folder), so
// it stops with the terminal, as a network that goes with it would.
#include <QCoreApplication>
#include <QDir>
#include <csignal>
#include <cstdio>
#include <unistd.h>

#include "OperadorAutomatico.h"
#include "Terminal.h"
#include "cash/RelatorioJasper.h"
#include "cash/TFormAbrirCX.h"
#include "cash/TFormFechCX.h"
#include "cash/TFormMenuGeral.h"
#include "cash/TFormSangria.h"
#include "cash/TFormSuprimento.h"
#include "payment/TFormCob.h"
#include "payment/TFormPagamento.h"
#include "sefaz/SefazSimulador.h"

namespace {
int alvo = 0;
int contador = 0;
FILE* diario = nullptr;
const char* etapa = "inicio";

// One point of the day: journaled, and the end of the process when it is the Nth.
void ponto(const char* tipo, const char* detalhe = "")
{
    ++contador;
    if (diario) {
        std::fprintf(diario, "%d %s %s %s\n", contador, tipo, etapa, detalhe);
        std::fflush(diario);
    }
    if (contador == alvo) ::kill(::getpid(), SIGKILL);
}

struct Sefaz {
    QString pasta;
    std::unique_ptr<SefazSimulador> sim;
    int porta = 0;
    explicit Sefaz(const QString& programa) : pasta(programa + "/sefaz")
    {
        OpcoesSefazSim o;
        o.certificado = pasta + "/servidor.pem";
        o.chave = pasta + "/servidor.key";
        o.arquivoEstado = pasta + "/estado.json";
        sim = std::make_unique<SefazSimulador>(o);
        porta = sim->start();
        ApontarAutoridade(programa, porta, pasta + "/ca.pem");
    }
};

// The program in its folder, as main() builds it.
struct Programa {
    Contexto ctx;
    TDM dm{ctx};
    TFormPrincipal form{ctx, dm};

    explicit Programa(const QString& pasta)
    {
        ctx.pastaPrograma = pasta;
        form.cartao().TempoDestaqueViaMs = 0;
    }
    // A key as the program's window hands it over: an error reaches the operator.
    void tecla(int k, Qt::KeyboardModifiers m = Qt::NoModifier)
    {
        try {
            form.FormKeyDown(k, m);
        } catch (const EAbort&) {
        } catch (const ScriptError&) {
            throw;
        } catch (const std::exception& e) {
            form.tratarErro(e);
        }
    }
    void iniciar()
    {
        form.FormCreate();
        form.FormShow();
        form.FormActivate();
    }
};

// A key inside a modal form, then its point.
template <class F>
void teclaForm(F& f, int k)
{
    if constexpr (requires { f.FormKeyDown(k, Qt::NoModifier); }) f.FormKeyDown(k, Qt::NoModifier);
    else f.FormKeyDown(k);
    ponto("tecla");
}

// The terminal's card step with a kill point right after an approval.
struct CartaoComPonto : PassoCartao {
    CartaoTEF& c;
    explicit CartaoComPonto(CartaoTEF& cartao) : c(cartao) {}
    bool MeuUsaTEF() override { return c.MeuUsaTEF(); }
    bool emTeste() const override { return c.emTeste(); }
    bool passoCartao(TFormPagamento& f, Decimal valor) override
    {
        const bool aprovado = c.passoCartao(f, valor);
        if (aprovado) ponto("cartao", "aprovado");
        return aprovado;
    }
    void depoisGravarCartao(bool gravou) override { c.depoisGravarCartao(gravou); }
    bool emAndamento() const override { return c.emAndamento(); }
    void pedirCancelamento() override { c.pedirCancelamento(); }
    void EncerrarCartoes(bool cancelados) override { c.EncerrarCartoes(cancelados); }
};

int dia(const QString& pasta)
{
    Sefaz sefaz(pasta);
    Programa t(pasta);
    ScriptedOperator op;
    ScopedOperatorPort porta(op);
    // one more point: a card approved on the PIN pad, its row not yet written
    CartaoComPonto cartao(t.form.cartao());
    t.form.trocarPassoCartao(&cartao);
    auto tecla = [&](int k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        t.tecla(k, m);
        ponto("tecla");
    };
    auto digitar = [&](const char* linha) {
        t.form.tela().EditMens = linha;
        tecla(Qt::Key_Return);
    };
    auto fiscal = [&] { op.expectForm<TFormAcesso>("TFormAcessoFiscal", LoginFiscal()); };
    // the management menu, signed by the supervisor, one of its keys and
    // what the window it opens expects
    auto menu = [&](int k, const std::function<void()>& janela) {
        fiscal();
        op.expectForm<TFormMenuGeral>("TFormMenuGeral", [k, janela](TFormMenuGeral& m) {
            janela();
            teclaForm(m, k);
        });
        tecla(Qt::Key_F1, Qt::ControlModifier);
    };
    auto pagar = [&](std::function<void(TFormPagamento&)> acao) {
        op.expectForm<TFormPagamento>("TFormPagamento", acao);
        tecla(Qt::Key_F5);
    };
    auto pagarCom = [](TFormPagamento& f, const char* valor, int k) {
        f.EditRestante = valor;
        teclaForm(f, k);
    };

    op.expectForm<TFormAcesso>("TFormAcesso", LoginOperador());
    t.iniciar();

    etapa = "abertura";
    menu(Qt::Key_F1, [&] {
        op.expectForm<TFormAbrirCX>("TFormAbrirCX", [](TFormAbrirCX& a) {
            a.EditValor = "100,00";
            a.Ok();
            ponto("tecla");
        });
    });

    etapa = "venda";
    op.expectMessage("Nota legal?", mrNo, tmConfirmacao);
    digitar("1");
    digitar("2X7891234000026");
    digitar("3");
    etapa = "cancelar-item";
    fiscal();
    op.expectInput("CANCELAR_ITEM", {InputAttempt::type("2")});
    tecla(Qt::Key_F4);
    etapa = "pagamento";
    pagar([&](TFormPagamento& f) {
        etapa = "cartao";
        pagarCom(f, "5,00", Qt::Key_F5);   // debit card on the PIN pad
        etapa = "dinheiro-e-nfce";
        pagarCom(f, "50,00", Qt::Key_F1);  // the rest in cash, with change; closing and NFC-e
    });
    etapa = "proximo-cliente";
    tecla(Qt::Key_F1);

    etapa = "venda-desistida";
    op.expectMessage("Nota legal?", mrNo, tmConfirmacao);
    digitar("4");
    digitar("5");
    pagar([&](TFormPagamento& f) {
        pagarCom(f, "1,00", Qt::Key_F1);
        etapa = "desistencia";
        fiscal();
        teclaForm(f, Qt::Key_Escape);  // the supervisor cancels the payment made
    });
    etapa = "cancelar-cupom";
    fiscal();
    tecla(Qt::Key_F4, Qt::ControlModifier);

    etapa = "parcelas";
    op.expectMessage("Nota legal?", mrNo, tmConfirmacao);
    digitar("6");
    digitar("7");
    pagar([&](TFormPagamento& f) {
        op.expectForm<TFormCob>("TFormCob", [](TFormCob& c) {
            c.selecionar(2);  // post-dated cheque, 30/60
            c.Enter();
        });
        pagarCom(f, "3,00", Qt::Key_F2);
        etapa = "dinheiro-e-nfce-2";
        pagarCom(f, "50,00", Qt::Key_F1);
    });
    etapa = "proximo-cliente-2";
    tecla(Qt::Key_F1);

    etapa = "suprimento";
    menu(Qt::Key_F2, [&] {
        op.expectForm<TFormSuprimento>("TFormSuprimento", [](TFormSuprimento& s) {
            s.EditValor = "50,00";
            s.CBFin = 0;
            s.Ok();
            ponto("tecla");
        });
    });

    etapa = "contingencia";
    sefaz.sim->stop();
    op.expectMessage("Nota legal?", mrNo, tmConfirmacao);
    digitar("8");
    pagar([&](TFormPagamento& f) { pagarCom(f, "50,00", Qt::Key_F1); });
    sefaz.sim->start(sefaz.porta);
    etapa = "proximo-cliente-3";
    tecla(Qt::Key_F1);

    etapa = "sangria";
    menu(Qt::Key_F3, [&] {
        op.expectForm<TFormSangria>("TFormSangria", [](TFormSangria& s) {
            s.EditValor = "3,00";
            s.CBFin = 0;
            s.Ok();
            ponto("tecla");
        });
    });

    etapa = "envio-contingencia";
    t.form.TimerContigenciaTimer();
    ponto("tempo");

    etapa = "fechamento";
    menu(Qt::Key_F5, [&] {
        op.expectForm<TFormFechCX>("TFormFechCX", [&](TFormFechCX& f) {
            op.expectMessage("Tem certeza que deseja fechar Caixa?", mrYes, tmConfirmacao);
            op.expectMessage("Caixa fechado.", mrOk);
            op.expectForm<TFormAcesso>("TFormAcesso", LoginOperador());
            teclaForm(f, Qt::Key_F4);
        });
    });

    op.verifyDone();
    return 0;
}

int retomar(const QString& pasta)
{
    Sefaz sefaz(pasta);
    Programa t(pasta);
    OperadorAutomatico op;
    ScopedOperatorPort porta(op);
    t.iniciar();   // recovery: the receipt, the payment screen
    ConcluirRetomada(t.form, true);
    for (const QString& m : op.mensagens) std::fprintf(stderr, "retomar: %s\n", qUtf8Printable(m));
    return 0;
}
}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3) return 2;
    const QString pasta = QString::fromLocal8Bit(argv[1]);
    const QString modo = argv[2];
    // the closing report's viewer is not part of the day
    TRelatorioVisualizador::lancador = [](const QString&, const QStringList&) { return true; };
    try {
        int r = 2;
        if (modo == "dia" && argc >= 5) {
            alvo = std::atoi(argv[3]);
            diario = std::fopen(argv[4], "w");
            ganchosConexao.gravou = [](Connection&, const char* comando) {
                QByteArray d(comando);
                d.replace(' ', '_');
                ponto("gravacao", d.constData());
            };
            r = dia(pasta);
        } else if (modo == "retomar") {
            r = retomar(pasta);
        }
        if (r == 0) std::printf("FIM\n");
        return r;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "campanha_driver (%s): %s\n", etapa, e.what());
        return 1;
    }
}
