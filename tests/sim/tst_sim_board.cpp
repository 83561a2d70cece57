// SPDX-License-Identifier: MIT
#include "sim/board.h"

#include <QTest>

using sim::Board;
using sim::BoardEvent;

namespace {

// The log lines of everything the board made of the pieces, without their time.
QStringList feedPieces(Board& board, const QStringList& hexPieces, QByteArray& answers)
{
    // The same time makes the prefix and the log lines, so cutting off the prefix's length leaves
    // just the text: "00:00:00.000  " is 14 characters.
    const QTime midnight(0, 0);
    const QString timePrefix = midnight.toString(QStringLiteral("HH:mm:ss.zzz  "));
    QStringList lines;
    for (const QString& piece : hexPieces) {
        // Each piece is a separate receive() call, so a frame cut between pieces comes out whole
        // only if the board keeps the unfinished bytes from one call to the next.
        for (const BoardEvent& event : board.receive(QByteArray::fromHex(piece.toLatin1()))) {
            lines << sim::logLine(event, midnight).mid(timePrefix.size());
            // Answers are added to what the caller passed in and never cleared, so the result is
            // everything sent back, in order.
            answers += event.answer;
        }
    }
    return lines;
}

// Relays are numbered from 1 up to and including kChannelCount, and the list comes out in
// ascending order, which the expected lists rely on.
QList<int> relaysOn(const Board& board)
{
    QList<int> on;
    for (int relay = 1; relay <= frame::kChannelCount; ++relay) {
        if (board.relayOn(relay))
            on << relay;
    }
    return on;
}

} // namespace

class TstSimBoard : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    void framesInStream_data();
    void framesInStream();
    void logLineStartsWithTime();
};

// A frame here is AA AA, the channel, the command and a check byte, which is the exclusive or of
// channel and command: 05 with 55 gives 50. The pieces are fed one by one to a new board. Rows
// with several frames need the log lines in the order the bytes arrived.
void TstSimBoard::framesInStream_data()
{
    QTest::addColumn<QStringList>("pieces");
    QTest::addColumn<QStringList>("log");
    QTest::addColumn<QByteArray>("answers");
    QTest::addColumn<QList<int>>("relays");

    const auto hex = [](const char* text) { return QByteArray::fromHex(text); };

    QTest::newRow("AA switches relay 5 on and is sent back")
        << QStringList{"AAAA05AAAF"} << QStringList{"AA AA 05 AA AF  accepted: relay 5 on"}
        << hex("AAAA05AAAF") << QList<int>{5};
    QTest::newRow("55 switches it off again")
        << QStringList{"AAAA05AAAF", "AAAA055550"}
        << QStringList{"AA AA 05 AA AF  accepted: relay 5 on",
                       "AA AA 05 55 50  accepted: relay 5 off"}
        << hex("AAAA05AAAFAAAA055550") << QList<int>{};
    // The channel is a plain binary number, not decimal digits: hex 10 is 16.
    QTest::newRow("channel 10 is relay 16")
        << QStringList{"AAAA10AABA"} << QStringList{"AA AA 10 AA BA  accepted: relay 16 on"}
        << hex("AAAA10AABA") << QList<int>{16};
    // Relay 3 is switched on first, because command 66 on a relay that is off could not be told
    // from one that switches it off.
    QTest::newRow("66 is answered and changes nothing")
        << QStringList{"AAAA03AAA9", "AAAA036665"}
        << QStringList{"AA AA 03 AA A9  accepted: relay 3 on",
                       "AA AA 03 66 65  accepted: command 66 leaves relay 3 as it is"}
        << hex("AAAA03AAA9AAAA036665") << QList<int>{3};
    QTest::newRow("wrong check byte")
        << QStringList{"AAAA05AA00"}
        << QStringList{"AA AA 05 AA 00  refused: wrong check byte, expected AF"} << QByteArray()
        << QList<int>{};
    // The check byte is right, 05 with 12 gives 17, so only the command can be the reason for the
    // refusal. No refused frame gets an answer.
    QTest::newRow("unknown command")
        << QStringList{"AAAA051217"} << QStringList{"AA AA 05 12 17  refused: unknown command 12"}
        << QByteArray() << QList<int>{};
    QTest::newRow("channel 0") << QStringList{"AAAA00AAAA"}
                               << QStringList{"AA AA 00 AA AA  refused: channel 0 has no relay"}
                               << QByteArray() << QList<int>{};
    // The check byte fits again, 11 with AA gives BB. Relay 16 is the last, so this channel is the
    // first one too high.
    QTest::newRow("channel 17")
        << QStringList{"AAAA11AABB"}
        << QStringList{"AA AA 11 AA BB  refused: channel 17 (hex 11) has no relay"} << QByteArray()
        << QList<int>{};
    QTest::newRow("garbage before a frame")
        << QStringList{"010203AAAA05AAAF"}
        << QStringList{"garbage skipped: 3 bytes", "AA AA 05 AA AF  accepted: relay 5 on"}
        << hex("AAAA05AAAF") << QList<int>{5};
    QTest::newRow("garbage between frames")
        << QStringList{"AAAA01AAAB", "55", "AAAA02AAA8"}
        << QStringList{"AA AA 01 AA AB  accepted: relay 1 on", "garbage skipped: 1 byte",
                       "AA AA 02 AA A8  accepted: relay 2 on"}
        << hex("AAAA01AAABAAAA02AAA8") << QList<int>{1, 2};
    // The pieces cut the header and the body, with no piece holding a whole frame. There must be
    // one log line and no garbage.
    QTest::newRow("frame split across reads") << QStringList{"AA", "AA05", "AA", "AF"}
                                              << QStringList{"AA AA 05 AA AF  accepted: relay 5 on"}
                                              << hex("AAAA05AAAF") << QList<int>{5};
    QTest::newRow("refused frame is not counted again as garbage")
        << QStringList{"AAAA05AA00AAAA06AAAC"}
        << QStringList{"AA AA 05 AA 00  refused: wrong check byte, expected AF",
                       "AA AA 06 AA AC  accepted: relay 6 on"}
        << hex("AAAA06AAAC") << QList<int>{6};
    // The first five bytes look like a frame with channel AA and command 05. After refusing them
    // the board must look again from the second byte, or the real frame, which shares four of
    // those bytes, would be lost. Channel and check byte are wrong here as well, so the row also
    // fixes that the command is named first.
    QTest::newRow("stray header byte costs the frame after it nothing")
        << QStringList{"AAAAAA05AAAF"}
        << QStringList{"AA AA AA 05 AA  refused: unknown command 05",
                       "AA AA 05 AA AF  accepted: relay 5 on"}
        << hex("AAAA05AAAF") << QList<int>{5};
    // Only the two new bytes count as garbage; those of the refused frame were already reported
    // with the refusal.
    QTest::newRow("garbage after a refused frame")
        << QStringList{"AAAA05AA00", "0102", "AAAA07AAAD"}
        << QStringList{"AA AA 05 AA 00  refused: wrong check byte, expected AF",
                       "garbage skipped: 2 bytes", "AA AA 07 AA AD  accepted: relay 7 on"}
        << hex("AAAA07AAAD") << QList<int>{7};
}

void TstSimBoard::framesInStream()
{
    QFETCH(QStringList, pieces);
    QFETCH(QStringList, log);
    QFETCH(QByteArray, answers);
    QFETCH(QList<int>, relays);

    Board board;
    QByteArray sent;
    QCOMPARE(feedPieces(board, pieces, sent), log);
    // Compared as spaced hex so that a failure prints readable bytes.
    QCOMPARE(sent.toHex(' '), answers.toHex(' '));
    QCOMPARE(relaysOn(board), relays);
}

void TstSimBoard::logLineStartsWithTime()
{
    Board board;
    const auto events = board.receive(QByteArray::fromHex("AAAA05AAAF"));
    // Checked before front() is used, which is undefined on an empty container.
    QCOMPARE(events.size(), std::size_t(1));
    // The milliseconds are padded to three digits, so 42 shows as .042.
    QCOMPARE(sim::logLine(events.front(), QTime(14, 3, 7, 42)),
             QStringLiteral("14:03:07.042  AA AA 05 AA AF  accepted: relay 5 on"));
}

QTEST_GUILESS_MAIN(TstSimBoard)
#include "tst_sim_board.moc"
