// The terminal's clock against the authority's: the thresholds, a clock that
// jumps between answers, and the reception time of real answers from the
// local authority whose clock runs off the machine's.
#include <gtest/gtest.h>

#include <QTimeZone>

#include "fiscal/nfce/GuardaRelogio.h"

namespace {

// A terminal whose wall clock can be set (a jump) and whose monotonic time
// only moves forward.
struct RelogioFalso {
    QDateTime parede = QDateTime(QDate(2026, 3, 10), QTime(14, 0, 0), QTimeZone(-3 * 3600));
    qint64 mono = 1'000'000;
    void passar(qint64 s)
    {
        parede = parede.addSecs(s);
        mono += s * 1000;
    }
    void saltar(qint64 s) { parede = parede.addSecs(s); }
    void ligar(GuardaRelogio& g)
    {
        g.agora = [this] { return parede; };
        g.monotonicoMs = [this] { return mono; };
    }
};

using E = GuardaRelogio::Estado;

TEST(GuardaRelogio, LimitesDeAvisoESupervisor)
{
    struct Caso {
        qint64 segundos;  // terminal minus authority
        E estado;
        const char* aviso;
    };
    const Caso casos[] = {
        {0, E::Certo, ""},
        {4 * 60 + 59, E::Certo, ""},
        {-(4 * 60 + 59), E::Certo, ""},
        {5 * 60, E::Certo, ""},
        {5 * 60 + 1, E::Aviso, "Relógio do PDV difere do da SEFAZ em +5 min"},
        {-(5 * 60 + 1), E::Aviso, "Relógio do PDV difere do da SEFAZ em -5 min"},
        {7 * 60, E::Aviso, "Relógio do PDV difere do da SEFAZ em +7 min"},
        {15 * 60, E::Aviso, "Relógio do PDV difere do da SEFAZ em +15 min"},
        {15 * 60 + 1, E::ExigeSupervisor, "Relógio do PDV difere do da SEFAZ em +15 min"},
        {-(15 * 60 + 1), E::ExigeSupervisor, "Relógio do PDV difere do da SEFAZ em -15 min"},
        {-(2 * 3600 + 5 * 60), E::ExigeSupervisor, "Relógio do PDV difere do da SEFAZ em -2 h 05 min"},
        {3 * 86400 + 10, E::ExigeSupervisor, "Relógio do PDV difere do da SEFAZ em +3 dias"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.segundos);
        RelogioFalso r;
        GuardaRelogio g;
        r.ligar(g);
        // the authority's reception time in its own offset (Brasília)
        g.registrar(r.parede.addSecs(-c.segundos).toOffsetFromUtc(-3 * 3600));
        EXPECT_EQ(g.diferencaSegundos(), c.segundos);
        EXPECT_EQ(g.estado(), c.estado);
        EXPECT_EQ(g.exigeSupervisor(), c.estado == E::ExigeSupervisor);
        EXPECT_EQ(g.aviso(), QString::fromUtf8(c.aviso));
    }
}

TEST(GuardaRelogio, SemRespostaNadaSeSabe)
{
    GuardaRelogio g;
    EXPECT_EQ(g.estado(), E::Desconhecido);
    EXPECT_FALSE(g.exigeSupervisor());
    EXPECT_EQ(g.aviso(), "");
    g.registrar(QDateTime());  // an answer without a time changes nothing
    EXPECT_EQ(g.estado(), E::Desconhecido);
}

TEST(GuardaRelogio, OffsetsOfBothSidesAreHonoured)
{
    // the same instant written in UTC and in Brasília time: no difference
    RelogioFalso r;
    GuardaRelogio g;
    r.ligar(g);
    g.registrar(r.parede.toUTC());
    EXPECT_EQ(g.diferencaSegundos(), 0);
    g.registrar(QDateTime::fromString("2026-03-10T14:07:00-03:00", Qt::ISODate));
    EXPECT_EQ(g.diferencaSegundos(), -7 * 60);
    EXPECT_EQ(g.aviso(), "Relógio do PDV difere do da SEFAZ em -7 min");
}

TEST(GuardaRelogio, ClockJumpingForwardAndBackBetweenAnswers)
{
    RelogioFalso r;
    GuardaRelogio g;
    r.ligar(g);
    g.registrar(r.parede.addSecs(-60));  // 1 min ahead: fine
    const QDateTime vista = g.vistaEm();

    // time passing alone changes nothing
    r.passar(3600);
    EXPECT_EQ(g.diferencaSegundos(), 60);
    EXPECT_EQ(g.estado(), E::Certo);

    // someone sets the clock 20 minutes forward while documents wait
    r.saltar(20 * 60);
    EXPECT_EQ(g.diferencaSegundos(), 21 * 60);
    EXPECT_TRUE(g.exigeSupervisor());
    EXPECT_EQ(g.aviso(), "Relógio do PDV difere do da SEFAZ em +21 min");

    // and back again, a little past where it was
    r.passar(120);
    r.saltar(-26 * 60);
    EXPECT_EQ(g.diferencaSegundos(), -5 * 60);
    EXPECT_EQ(g.estado(), E::Certo);
    r.saltar(-10);
    EXPECT_EQ(g.estado(), E::Aviso);

    // the next answer is the truth again
    g.registrar(r.parede.addSecs(-30));
    EXPECT_EQ(g.diferencaSegundos(), 30);
    EXPECT_NE(g.vistaEm(), vista);
}

} // namespace
