/*
 * Runs single steps of a working day (payments, an abandoned payment, closings, cancellations, a
 * closed NFC-e sale) on a fresh terminal. During the step, the database refuses one chosen write
 * or the terminal's connection is killed before one chosen statement. A reference run with nothing
 * armed counts the step's points and keeps the database snapshot and the operator's messages, and
 * each failing run is compared with it. The snapshot is a fixed set of queries rendered as text
 * lines, so differences show as lines added or missing. A failure must leave the database as
 * before, as the reference, or, for resumable paths, in a state the next start-up finishes, and
 * the operator must have been told.
 */
#include "Recusa.h"

#include <QThread>
#include <set>

#include "Campanha.h"
#include "OperadorAutomatico.h"
#include "Terminal.h"
#include "cash/RelatorioJasper.h"
#include "cash/TFormFechCego.h"
#include "cash/TFormMenuGeral.h"
#include "payment/TFormCob.h"
#include "payment/TFormPagamento.h"
#include "sefaz/SefazSimulador.h"

namespace {
// The card library starts once per process: every terminal shares its folder.
QString pastaTef()
{
    // Static, so the folder lives until the process ends and every call returns the same path.
    static QTemporaryDir d;
    return d.path();
}

// What the comparison reads: every row and column that says something about
// money, numbers, documents and the session; times only as set or not.
const char* const kFotografia[] = {
    "select 'cupom', cupcod, cupsta, cuptotal, cuppago, cuptroco, cupdesc, cupnum, cupserie, cupopnfcod, "
    "cuptotalhorario is null, cupfimhorario is null, cupcanchorario is null, cupsefazsituacao, "
    "cupsefazprotocolo is null, cupsefazxml is null from cupom order by cupcod",
    "select 'item', itemcupcod, itemseq, itemqt, itemvlven, itemvltotal, itemcanchorario is null from item "
    "order by 2, 3",
    // card NSUs differ from run to run: only whether there is one
    "select 'pag', pagcupcod, pagseq, pagfintipo, pagvalor, pagpago, pagtroco, pagcanchorario is null, "
    "pagtefnsu is null, trim(pagnsucanc) from pag order by 2, 3",
    "select 'parc', parccupcod, pagseq, parcseq, parcvalor, parcdtvenc from parc join pag on pagcod=parcpagcod "
    "order by 2, 3, 4",
    "select 'mv', mvabertcod, mvtipo, mvvalor, mvfindes, mvcanchorario is null, mvdtacerto is null, "
    "(select pagcupcod || '/' || pagseq from pag where pagcod=mvpagcod) as pag from mv order by 2, 3, 8, 4",
    "select 'abertura', abertcod, abertfimhorario is null from abertura order by 2",
    "select 'pdv', pdvseqnf, pdvseqdoc from pdv",
    "select 'estado', estdes from estado",
    "select 'histfech', histfechabertcod from histfech order by 2",
    "select 'fech', fechabertcod, fechfincod, fechvlf, fechvlorig from fech order by 2, 3",
};

// Each of these tables gets the refusal trigger; campanha_alvo and the closing audit's table are
// not among them, so arming, disarming and auditing never count as writes.
const char* const kTabelasRecusa[] = {"abertura", "cupom", "item", "pag", "parc",
                                      "mv",       "estado", "pdv", "histfech", "fech"};

// The database refuses the write whose number (counted from the arming) is
// the target; 0 only counts.
void instalarRecusa(Connection& sql)
{
    // The sequence is shared by every connection, so the terminal's writes and the test's own
    // writes to these tables all advance it.
    sql.exec("create sequence campanha_escritas");
    sql.exec("create table campanha_alvo (n bigint not null)");
    sql.exec("insert into campanha_alvo values (0)");
    // A statement-level trigger, so one update touching many rows is one point. nextval runs
    // before the comparison, so every write statement advances the count even when unarmed. With
    // target 0 nothing matches, since the count starts at 1. The raised exception fails the
    // statement and aborts any transaction it is in.
    sql.exec("create function f_campanha_recusa() returns trigger language plpgsql as $$ begin "
             "if nextval('campanha_escritas') = (select n from campanha_alvo) then "
             "raise exception 'gravação recusada pelo banco de dados (campanha)'; end if; return null; end $$");
    for (const char* t : kTabelasRecusa)
        sql.exec(QString("create trigger t_campanha_recusa before insert or update or delete on %1 "
                         "for each statement execute function f_campanha_recusa()")
                     .arg(t));
}

// The connection of the terminal, dropped just before its Nth statement by
// terminating its server process from the test's own connection.
struct Queda {
    Connection* alvo = nullptr;
    Connection* carrasco = nullptr;
    int contador = 0;
    int n = 0;  // 0: count only
} queda;

void antesDoComando(Connection& c)
{
    // Only statements on the terminal's connection count; n = 0 never matches, because the counter
    // is at least 1 after the increment.
    if (&c != queda.alvo || ++queda.contador != queda.n) return;
    const QString pid = QString::number(PQbackendPID(c.raw()));
    queda.carrasco->exec("select pg_terminate_backend(" + pid + ")");
    // Waits up to 400 × 5 ms = 2 s for the server process to be gone, so the terminal's statement
    // meets a closed connection instead of racing the termination.
    for (int i = 0; i < 400; ++i) {
        if (queda.carrasco->exec("select 1 from pg_stat_activity where pid=" + pid).rows() == 0) break;
        QThread::msleep(5);
    }
}

std::function<void(FormModal&)> escolherCobranca(int indice)
{
    // static_cast holds because the lambda is only installed under the name TFormCob.
    return [indice](FormModal& f) {
        auto& c = static_cast<TFormCob&>(f);
        c.selecionar(indice);
        c.Enter();
    };
}
}  // namespace

// A terminal with an open session and its float, the closing audit and the
// refusal triggers, started up to "CAIXA LIVRE" with the operator logged in.
struct TerminalRecusa : Terminal {
    OperadorAutomatico automatico;
    std::unique_ptr<SefazSimulador> sefaz;
    std::unique_ptr<TFormPagamento> pagamento;  // a payment screen held open into the step

    explicit TerminalRecusa(const CaminhoRecusa& c) : Terminal(false)
    {
        // No wait for showing a card slip, and launching a report just reports success, so steps
        // never block on either.
        form.cartao().TempoDestaqueViaMs = 0;
        TRelatorioVisualizador::lancador = [](const QString&, const QStringList&) { return true; };
        InserirMovimento(sql, {.sessao = AbrirSessao(sql), .tipo = "ABERTURA", .valor = 100, .operador = 1,
                               .fiscal = 3});
        // The audit and triggers go in before start-up; setup writes only advance the counter,
        // which executar resets when arming.
        InstalarAuditoriaFechamento(sql);
        instalarRecusa(sql);
        QString tef;
        if (c.cartao) {
            sql.exec("update pdv set pdvusatef='S'");
            // Every TerminalRecusa points the card library at the one process-wide folder.
            tef = QString("[TEF]\nbiblioteca=") + VELMORA_PGWEBSIM + "\npasta=" + pastaTef() + "\n";
        }
        gravarConexao(db.tcp(), tef);
        if (c.nfce) {
            CopiarCertificados(dir.path());
            OpcoesSefazSim o;
            o.certificado = dir.filePath("sefaz/servidor.pem");
            o.chave = dir.filePath("sefaz/servidor.key");
            o.arquivoEstado = dir.filePath("sefaz/estado.json");
            sefaz = std::make_unique<SefazSimulador>(o);
            const int porta = sefaz->start();
            ApontarAutoridade(dir.path(), porta, dir.filePath("sefaz/ca.pem"));
            // Serial and CSC match the certificate and code CopiarCertificados provides.
            sql.exec("update pdv set pdvcertnumserie='BEEF01', pdvidcsc='000001', pdvcsc='" + kCSCCampanha + "'");
        }
        iniciar();
        // Start-up must have consumed every expected prompt.
        op.verifyDone();
    }
    // Drops the held payment screen before any member is destroyed, while the form, context and DM
    // it was built on still exist.
    ~TerminalRecusa() { pagamento.reset(); }

    // Lines on a receipt, fiscal or not (with cards on it is always fiscal).
    void vender(const QStringList& linhas, bool fiscal = false)
    {
        // F12 toggles the receipt's fiscal flag, so it is pressed only when the flag differs from
        // the one wanted.
        if (form.tela().CBOp != fiscal) tecla(Qt::Key_F12);
        op.expectMessage("Nota legal?", mrNo, tmConfirmacao);
        for (const QString& l : linhas) digitar(l);
        op.verifyDone();
    }
    // The payment screen opened on the receipt, as the sale screen's F5 does.
    TFormPagamento& abrirPagamento()
    {
        // The recorded state is set first, as the real F5 would set it, so a restart after a
        // failure finds the terminal in payment. The screen is built but not shown modally, so
        // steps press keys on it directly.
        form.AtualizarMeuEstado(EstadoVenda::Pagamento);
        pagamento = std::make_unique<TFormPagamento>(form, form.ctx, form.DM, form.passosPagamento());
        return *pagamento;
    }
    void pagar(const char* v, int k)
    {
        pagamento->EditRestante = v;
        pagamento->FormKeyDown(k, Qt::NoModifier);
    }
    // A whole receipt sold and paid in cash through the sale screen.
    void venderEPagar(const QStringList& linhas)
    {
        vender(linhas);
        op.expectForm<TFormPagamento>("TFormPagamento", [](TFormPagamento& f) {
            f.EditRestante = "50,00";
            f.FormKeyDown(Qt::Key_F1, Qt::NoModifier);
        });
        // F5 opens the payment screen, which the scripted form pays in cash with 50,00 and F1.
        tecla(Qt::Key_F5);
        tecla(Qt::Key_F1);
        op.verifyDone();
    }
    // The management menu's closing entry.
    void fecharPeloMenu()
    {
        // The override stays installed for the rest of this terminal's life.
        automatico.formularios["TFormMenuGeral"] = [](FormModal& m) {
            static_cast<TFormMenuGeral&>(m).FormKeyDown(Qt::Key_F5);
        };
        tecla(Qt::Key_F1, Qt::ControlModifier);
    }

    QString fotografia(const QStringList& fora)
    {
        QStringList out;
        for (const char* q : kFotografia) {
            const QString consulta = q;
            // Each query starts with its table tag as a literal, so section('\'', 1, 1) yields it
            // (for example histfech), and paths can leave tables out by that tag.
            if (fora.contains(consulta.section('\'', 1, 1))) continue;
            const Result r = sql.exec(consulta);
            for (int i = 0; i < r.rows(); ++i) {
                QStringList c;
                // A null column shows as "-", which keeps it distinct from an empty string.
                for (int j = 0; j < r.cols(); ++j) c << (r.isNull(i, j) ? "-" : r.text(i, j));
                out << c.join('|');
            }
        }
        return out.join('\n');
    }
};

QString NomeModo(ModoFalha m) { return m == ModoFalha::Recusa ? "recusa" : "queda"; }

const std::vector<CaminhoRecusa>& CaminhosRecusa()
{
    // Built once per process; c = {} before each path resets every field, so no setting carries
    // over from the previous path.
    static const std::vector<CaminhoRecusa> caminhos = [] {
        std::vector<CaminhoRecusa> v;
        CaminhoRecusa c;

        c = {};
        c.nome = "pagamento-parcelado";
        c.preparar = [](TerminalRecusa& t) {
            t.vender({"1", "2"});
            t.abrirPagamento();
        };
        c.passo = [](TerminalRecusa& t) {
            t.automatico.formularios["TFormCob"] = escolherCobranca(2);  // post-dated cheque, 30/60
            t.pagar("3,00", Qt::Key_F2);
        };
        v.push_back(c);

        c = {};
        c.nome = "pagamento-cartao";
        c.cartao = true;
        c.preparar = [](TerminalRecusa& t) {
            t.vender({"1", "2"}, true);
            t.abrirPagamento();
        };
        c.passo = [](TerminalRecusa& t) { t.pagar("5,00", Qt::Key_F5); };
        v.push_back(c);

        c = {};
        c.nome = "desistencia";
        c.preparar = [](TerminalRecusa& t) {
            t.vender({"1", "2", "3"});
            t.abrirPagamento();
            t.op.expectForm("TFormCob", escolherCobranca(2));
            t.pagar("2,00", Qt::Key_F2);
            t.pagar("1,00", Qt::Key_F1);
            t.op.verifyDone();
        };
        // The step abandons a payment screen that already holds two partial payments.
        c.passo = [](TerminalRecusa& t) { t.pagamento->FormKeyDown(Qt::Key_Escape, Qt::NoModifier); };
        v.push_back(c);

        c = {};
        c.nome = "fechamento";
        c.preparar = [](TerminalRecusa& t) { t.venderEPagar({"1", "2"}); };
        c.passo = [](TerminalRecusa& t) { t.fecharPeloMenu(); };
        c.sucesso = {"Caixa fechado.", "Caixa fechado sem movimento."};
        c.fora = {"histfech"};  // every confirmed attempt leaves its row, also a refused one
        v.push_back(c);

        c = {};
        c.nome = "fechamento-cego";
        c.preparar = [](TerminalRecusa& t) {
            t.venderEPagar({"1", "2"});
            // Set after the sale, so only the closing uses the blind screen.
            t.ctx.UsaFechCego = true;
        };
        c.passo = [](TerminalRecusa& t) {
            t.automatico.formularios["TFormFechCego"] = [](FormModal& f) {
                auto& g = static_cast<TFormFechCego&>(f);
                g.Valores[0] = "108,00";
                g.comando([&g] { g.bbFecharClick(); });
                if (!g.fechado()) g.Escape();
            };
            t.fecharPeloMenu();
        };
        v.push_back(c);

        c = {};
        c.nome = "cancelar-item";
        c.preparar = [](TerminalRecusa& t) { t.vender({"1", "2X7891234000026", "3"}); };
        c.passo = [](TerminalRecusa& t) {
            t.automatico.entradas["CANCELAR_ITEM"] = "2";
            t.tecla(Qt::Key_F4);
        };
        v.push_back(c);

        c = {};
        c.nome = "cancelar-cupom";
        c.preparar = [](TerminalRecusa& t) { t.vender({"1", "2"}); };
        c.passo = [](TerminalRecusa& t) { t.tecla(Qt::Key_F4, Qt::ControlModifier); };
        v.push_back(c);

        c = {};
        c.nome = "fechar-cupom-e-nfce";
        c.nfce = true;
        // Only this path may end between the before and the reference; a new start-up must then
        // finish the closed sale.
        c.retomavel = true;
        c.preparar = [](TerminalRecusa& t) {
            t.vender({"1", "2"}, true);
            t.abrirPagamento();
            t.pagar("20,00", Qt::Key_F1);  // paid: the sale screen closes it next
            // The payment screen is dropped, so the step's F5 is handled by the sale screen.
            t.pagamento.reset();
        };
        c.passo = [](TerminalRecusa& t) { t.tecla(Qt::Key_F5); };
        v.push_back(c);
        return v;
    }();
    return caminhos;
}

namespace {
struct Execucao {
    QString antes, depois;
    QStringList mensagens;
    int pontos = 0;
    int linhaTef = 0;
};

// Prepares, arms the failure at `n` (0: none, only counting), runs the step.
Execucao executar(TerminalRecusa& t, const CaminhoRecusa& c, ModoFalha m, int n)
{
    Execucao e;
    c.preparar(t);
    // Preparation runs without any failure armed, and every prompt it raised must have been
    // answered.
    t.op.verifyDone();
    e.antes = t.fotografia(c.fora);
    e.linhaTef = LinhasLogTef(pastaTef());
    if (m == ModoFalha::Recusa) {
        // With is_called false the next nextval returns 1, so points count from the arming.
        t.sql.exec("select setval('campanha_escritas', 1, false)");
        t.sql.exec(QString("update campanha_alvo set n=%1").arg(n));
    } else {
        // The counter restarts at 0 and only the terminal's DM connection is watched; the test's
        // own sql is the one that kills it.
        queda = Queda{&t.form.DM.FDConnection1, &t.sql, 0, n};
        ganchosConexao.antes = antesDoComando;
    }
    {
        // The automatic operator is the port only during the step, so its messages are the step's;
        // exceptions are handled as the program's window would handle them.
        ScopedOperatorPort porta(t.automatico);
        try {
            c.passo(t);
        } catch (const EAbort&) {
        } catch (const std::exception& x) {
            t.form.tratarErro(x);
        }
    }
    if (m == ModoFalha::Recusa) {
        t.sql.exec("update campanha_alvo set n=0");
        // is_called false means no write since the arming, which gives 0; otherwise last_value is
        // the count, so three write statements give 3.
        e.pontos = t.sql.exec("select case when is_called then last_value else 0 end from campanha_escritas")
                       .text(0, 0)
                       .toInt();
    } else {
        ganchosConexao.antes = nullptr;
        e.pontos = queda.contador;
        queda = Queda{};
    }
    e.depois = t.fotografia(c.fora);
    e.mensagens = t.automatico.mensagens;
    return e;
}

// Where the database parts from what the step leaves: its lines that the
// step does not leave (+) and the step's lines it lacks (-).
QString diferenca(const QString& esperado, const QString& depois)
{
    const QStringList e = esperado.split('\n'), d = depois.split('\n');
    QStringList r;
    // Compared by line membership: expected "a","b" and after "a","c" give "+c; -b".
    for (const QString& l : d)
        if (!e.contains(l)) r << "+" + l;
    for (const QString& l : e)
        if (!d.contains(l)) r << "-" + l;
    return r.join("; ");
}

// The next start of the terminal on the same database and folder finishes
// the closed sale: its document issued and recorded as the authority has it.
QStringList concluiAoReiniciar(TerminalRecusa& t)
{
    QStringList falhas;
    {
        // A new context, DM and main form on the same folder and database, as the program would
        // start; the block ends them before the checks below.
        Contexto ctx;
        ctx.pastaPrograma = t.dir.path();
        TDM dm(ctx);
        TFormPrincipal form(ctx, dm);
        form.cartao().TempoDestaqueViaMs = 0;
        OperadorAutomatico op;
        ScopedOperatorPort porta(op);
        try {
            form.FormCreate();
            form.FormShow();
            form.FormActivate();
        } catch (const EAbort&) {
        } catch (const std::exception& e) {
            form.tratarErro(e);
        }
        // Resumes without closing the session, so only the interrupted sale is finished.
        ConcluirRetomada(form, false);
    }
    // Any sale that is neither cancelled nor closed with an authorised or contingency document
    // counts as left unfinished.
    const Result r = t.sql.exec("select cupcod, cupsta, cupsefazsituacao from cupom where cupsta <> 'CANCELADO' and "
                                "(cupsta <> 'FECHADO' or coalesce(cupsefazsituacao,'') not in "
                                "('AUTORIZADO','CONTINGENCIA'))");
    for (int i = 0; i < r.rows(); ++i)
        falhas << "depois de reiniciar, venda " + r.text(i, 0) + " " + r.text(i, 1) + " " + r.text(i, 2) +
                      ": sem documento";
    falhas << VerificarAutoridade(t.sql, t.dir.filePath("sefaz/estado.json"));
    return falhas;
}
}  // namespace

ReferenciaCaminho Referencia(const CaminhoRecusa& c, ModoFalha m)
{
    ReferenciaCaminho ref;
    TerminalRecusa t(c);
    // Target 0: nothing fails, and the run only counts the step's points.
    const Execucao e = executar(t, c, m, 0);
    ref.pontos = e.pontos;
    ref.depois = e.depois;
    ref.mensagens = e.mensagens;
    // A step that leaves the snapshot unchanged would show nothing a failure could lose.
    if (e.depois == e.antes) ref.falhas << c.nome + ": o passo não mudou nada";
    ref.falhas << VerificarInvariantes(t.sql, t.dir.path(), false, pastaTef(), e.linhaTef);
    return ref;
}

QStringList FalharNoPonto(const CaminhoRecusa& c, ModoFalha m, const ReferenciaCaminho& ref, int n)
{
    QStringList falhas;
    TerminalRecusa t(c);
    const Execucao e = executar(t, c, m, n);
    // A point past the step's count never fires, so such a run would be a plain success.
    if (e.pontos < n) falhas << "o ponto não foi alcançado (" + QString::number(e.pontos) + " pontos)";
    // a failure that left the step done (a write retried, a bookkeeping
    // write the next start does again) has nothing to tell
    if (e.depois != ref.depois) {
        bool avisou = false;
        // Only a message the reference run did not show counts as telling the operator.
        for (const QString& msg : e.mensagens) avisou = avisou || !ref.mensagens.contains(msg);
        if (!avisou) falhas << "nenhuma mensagem ao operador; viu: " + e.mensagens.join(" / ");
    }
    if (e.depois == e.antes) {
        // With nothing changed, a success message on screen would be false.
        for (const QString& s : c.sucesso)
            if (e.mensagens.contains(s)) falhas << "nada mudou e a tela disse \"" + s + "\"";
    } else if (e.depois != ref.depois) {
        // A result that is neither the before nor the reference is allowed only where a restart
        // can finish it.
        if (c.retomavel) {
            const QStringList r = concluiAoReiniciar(t);
            if (!r.isEmpty()) falhas << r << "a tela disse: " + e.mensagens.join(" / ");
        }
        else falhas << "o banco ficou entre o antes e o depois: " + diferenca(ref.depois, e.depois);
    }
    falhas << VerificarInvariantes(t.sql, t.dir.path(), false, pastaTef(), e.linhaTef);
    // Each failure is prefixed with the path, the mode and the point, as in "fechamento, recusa no
    // ponto 3: ".
    for (QString& f : falhas) f = QString("%1, %2 no ponto %3: ").arg(c.nome, NomeModo(m)).arg(n) + f;
    return falhas;
}
