#pragma once
// The terminal's clock against the authority's. Every answer of the
// authority carries its reception time; the difference seen there is kept,
// and a jump of the terminal's clock after it (someone setting the date, a
// dead CMOS battery corrected by the network) is followed through a
// monotonic clock, so the difference reads true between answers too. The
// authority refuses documents dated too far from its own time, and an
// offline document cannot be corrected once it is printed.
#include <QDateTime>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <mutex>
#include <optional>

class GuardaRelogio {
public:
    // More than this is shown as a warning.
    static constexpr qint64 kAvisoSegundos = 5 * 60;
    // More than this and an offline document needs the supervisor.
    static constexpr qint64 kSupervisorSegundos = 15 * 60;

    enum class Estado { Desconhecido, Certo, Aviso, ExigeSupervisor };

    // The clocks, injectable for tests: the wall clock (what documents are
    // dated with) and a monotonic one in milliseconds (never jumps).
    std::function<QDateTime()> agora;
    std::function<qint64()> monotonicoMs;

    GuardaRelogio();

    // An answer of the authority with its reception time (with its offset);
    // an invalid time is ignored.
    void registrar(const QDateTime& recebimentoSefaz);
    void esquecer();

    // Terminal minus authority in seconds: positive when the terminal is
    // ahead. Empty until an answer was seen.
    std::optional<qint64> diferencaSegundos() const;
    // When (terminal's clock) the last answer came.
    QDateTime vistaEm() const;

    static Estado classificar(qint64 segundos);
    Estado estado() const;
    bool exigeSupervisor() const { return estado() == Estado::ExigeSupervisor; }

    // "+7 min", "-2 h 05 min", "+3 dias"
    static QString textoDiferenca(qint64 segundos);
    // "Relógio do PDV difere do da SEFAZ em +7 min" past the warning
    // threshold; empty otherwise.
    QString aviso() const;

private:
    mutable std::mutex m_;
    bool visto_ = false;
    qint64 diferenca_ = 0;     // at the answer
    QDateTime localNaResposta_;
    qint64 monoNaResposta_ = 0;
};
