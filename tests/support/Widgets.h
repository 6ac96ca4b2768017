#pragma once
// Widget tests: real Qt windows on the offscreen platform, in pt-BR, run by
// the test support's main (velmora_testwidgets). Keys and clicks go through
// QTest; checks are GoogleTest's.
#include <QColor>
#include <QTest>
#include <gtest/gtest.h>

#include "QtPrint.h"

inline void PrintTo(const QColor& c, std::ostream* os) { *os << c.name().toStdString(); }

// Lets the event loop run until `cond` holds or `ms` pass (QTRY_VERIFY's
// five seconds by default), then checks it.
#define ESPERAR_TRUE_EM(cond, ms)                                   \
    do {                                                            \
        QTest::qWaitFor([&] { return bool(cond); }, ms);            \
        ASSERT_TRUE(cond);                                          \
    } while (0)
#define ESPERAR_TRUE(cond) ESPERAR_TRUE_EM(cond, 5000)
#define ESPERAR_EQ(a, b)                                            \
    do {                                                            \
        QTest::qWaitFor([&] { return bool((a) == (b)); }, 5000);    \
        ASSERT_EQ(a, b);                                            \
    } while (0)
