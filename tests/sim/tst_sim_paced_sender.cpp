// SPDX-License-Identifier: MIT
#include "sim/paced_sender.h"

#include <QTest>

// Queues several answers at once in a PacedSender and plays the line that takes them, fully, in
// part or not at all. However little each try accepts, the bytes must come out complete and in
// order, and the queue must end empty.
class TstSimPacedSender : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    void deliversEverythingInOrder_data();
    void deliversEverythingInOrder();
};

void TstSimPacedSender::deliversEverythingInOrder_data()
{
    QTest::addColumn<qint32>("baudRate");
    QTest::addColumn<qsizetype>("lineTakesAtMost");

    QTest::newRow("2400 baud, line takes all") << 2400 << qsizetype(1000);
    QTest::newRow("115200 baud, line takes all") << 115200 << qsizetype(1000);
    // A full pseudo-terminal takes part of a write, or nothing.
    QTest::newRow("115200 baud, line takes 3 at a time") << 115200 << qsizetype(3);
    // The -1 is a marker, not a limit: odd tries take nothing and even tries take up to two bytes.
    QTest::newRow("115200 baud, line full every other try") << 115200 << qsizetype(-1);
}

void TstSimPacedSender::deliversEverythingInOrder()
{
    QFETCH(qint32, baudRate);
    QFETCH(qsizetype, lineTakesAtMost);

    QByteArray line;
    int tries = 0;
    sim::PacedSender sender([&](QByteArrayView bytes) -> qsizetype {
        ++tries;
        qsizetype taken = lineTakesAtMost;
        if (lineTakesAtMost < 0)
            taken = tries % 2 ? 0 : 2;
        // Never claims more than was offered, which also keeps first() within range.
        taken = std::min(taken, bytes.size());
        line += bytes.first(taken);
        return taken;
    });
    sender.setBaudRate(baudRate);

    QByteArray expected;
    for (int i = 0; i < 3; ++i) {
        // The extra byte numbers the answers 0, 1 and 2, so swapped or repeated ones would show.
        const QByteArray answer = QByteArray::fromHex("AAAA05AAAF") + char(i);
        expected += answer;
        sender.send(answer);
    }
    // Sending goes on while the event loop runs. Taking 3 bytes at a time, the 18 bytes need at
    // least 6 tries.
    QTRY_COMPARE(line.toHex(' '), expected.toHex(' '));
    QCOMPARE(sender.queued(), 0);
}

QTEST_GUILESS_MAIN(TstSimPacedSender)
#include "tst_sim_paced_sender.moc"
