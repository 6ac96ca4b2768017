#pragma once
// The offline contingency backlog: how many documents wait, how old the
// oldest is against the deadline to transmit it, and the worker that sends
// them in the background as soon as the authority answers again.
#include <QDateTime>
#include <QSet>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "db/Connection.h"
#include "fiscal/nfce/ComponenteNFCe.h"

// The backlog as the status bar shows it.
struct ResumoFila {
    int quantidade = 0;
    QDateTime maisAntiga;   // emission time (dhEmi) of the oldest document waiting
};

enum class NivelFila { Vazia, Normal, Aviso, Alarme };

struct AvisoFila {
    QString texto;          // "N em contingência — mais antiga há Xh"; empty when nothing waits
    NivelFila nivel = NivelFila::Vazia;
};

// Hours before the deadline from which the status bar warns.
inline constexpr int kHorasAvisoPrazo = 6;

// The legal deadline to transmit an offline document: the end of the first
// business day after its emission (weekends skipped; holidays are not known
// here, so the deadline errs on the early side).
QDateTime PrazoTransmissao(const QDateTime& emissao);
// The status-bar text and level at `agora`; a clock set before the emission
// shows an age of zero, never a negative one.
AvisoFila AvisoContingencia(const ResumoFila& r, const QDateTime& agora);
// Count and oldest emission of the documents waiting, read from the sale rows.
ResumoFila LerResumoFila(Connection& c);

// The advisory-lock class of a document being sent: the worker and the
// screen's own resend never send one document at the same time.
inline constexpr int kTravaEnvioNFCe = 6565;
// Takes the claim on one sale's document for this connection; false when
// another connection holds it.
bool ReivindicarEnvio(Connection& c, int cupom);
void LiberarEnvio(Connection& c, int cupom);

// Sends the backlog in emission order on a thread of its own, with its own
// database connection and web-service client: the sale screen keeps selling.
// The stored XML goes as it is; a document whose send got no answer has its
// key queried before it is sent again.
class DrenoContingencia {
public:
    struct Config {
        ConnParams banco;
        ConfigNFCe nfce;
        int usuario = 0;            // recorded as the user of each outcome (see definirUsuario)
        int intervaloMs = 60000;    // how often the authority is asked while documents wait
        // false: the backlog is only counted (the terminal does not transmit it by itself)
        bool enviar = true;
    };
    explicit DrenoContingencia(Config cfg);
    ~DrenoContingencia();
    DrenoContingencia(const DrenoContingencia&) = delete;
    DrenoContingencia& operator=(const DrenoContingencia&) = delete;

    // Starts and stops the worker thread.
    void iniciar();
    void parar();
    bool rodando() const { return thread_.joinable(); }
    // Wakes the worker now (before an online sale, or when a document joins).
    void verificarAgora();

    // One pass on the calling thread: reads the backlog and, when the
    // authority answers, sends what waits until it is empty or the
    // authority fails. Returns the documents settled in this pass.
    int ciclo();

    // The user recorded with each outcome from now on (the operator signed in).
    void definirUsuario(int usuario) { usuario_ = usuario; }
    ResumoFila resumo() const;
    // Documents settled since start (authorised or refused).
    int enviados() const { return enviados_; }

    // Called on the worker thread after each pass and each outcome: the
    // screen hands them to its own thread (queued), never paints from here.
    // Set before iniciar().
    std::function<void(const ResumoFila&)> aoResumir;
    std::function<void(int cupom, const QString& situacao)> aoGravar;

private:
    enum class Resultado { Resolvido, SemResposta, Ocupado };
    void laco();
    bool conectar();
    Resultado enviarUm(int cupom, const QByteArray& xml);
    void gravar(int cupom, const QString& situacao, const QString& mens);
    // The sale recorded authorised under the key a 539 named.
    void gravarOutraChave(int cupom, const QString& outra, const QString& chave);
    // Counted and told to whoever listens.
    void gravado(int cupom, const QString& situacao);
    void publicar();

    Config cfg_;
    Connection db_;
    std::unique_ptr<ComponenteNFCe> nfe_;
    std::thread thread_;
    mutable std::mutex m_;
    std::condition_variable cv_;
    bool parar_ = false, acordar_ = false;
    ResumoFila resumo_;
    std::atomic<int> enviados_{0};
    std::atomic<int> usuario_{0};
    // documents whose last send got no answer: queried before another send
    QSet<int> semResposta_;
    QSet<int> deixados_;   // answers that settle nothing here (denied use)
};
