// SPDX-License-Identifier: MIT
#pragma once

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTest>
#include <QTimer>

// QTRY_VERIFY and QTRY_COMPARE look again every 50 ms, so each wait for
// something the event loop brings about costs at least that long. These run
// the event loop without pause and look every 2 ms, up to the same timeout,
// and then check as QVERIFY and QCOMPARE do, with their messages.
template <typename Condition> void runEventsUntil(Condition condition, int timeoutMs)
{
    if (condition())
        return;
    const QDeadlineTimer deadline(timeoutMs);
    QEventLoop loop;
    QTimer look;
    look.setInterval(2);
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (condition() || deadline.hasExpired())
            loop.quit();
    });
    look.start();
    loop.exec();
}

#define QUICK_TRY_VERIFY_WITH_TIMEOUT(condition, timeoutMs)                                        \
    do {                                                                                           \
        runEventsUntil([&] { return bool(condition); }, timeoutMs);                                \
        QVERIFY(condition);                                                                        \
    } while (false)

#define QUICK_TRY_COMPARE_WITH_TIMEOUT(actual, expected, timeoutMs)                                \
    do {                                                                                           \
        runEventsUntil([&] { return (actual) == (expected); }, timeoutMs);                         \
        QCOMPARE(actual, expected);                                                                \
    } while (false)

#define QUICK_TRY_VERIFY(condition) QUICK_TRY_VERIFY_WITH_TIMEOUT(condition, 5000)
#define QUICK_TRY_COMPARE(actual, expected) QUICK_TRY_COMPARE_WITH_TIMEOUT(actual, expected, 5000)
