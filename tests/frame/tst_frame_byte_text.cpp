// SPDX-License-Identifier: MIT
#include "frame/byte_text.h"

#include <QTest>

// Bytes as the receive log shows them.
class TstFrameByteText : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    // Qt Test calls the slot ending in _data first and then runs its twin once per row, so the two
    // names must stay a pair and the QFETCH names must match the columns.
    void receiveEntries_data();
    void receiveEntries();
    void everyByteValueRendersAsUpperCaseHex();
    void bytesReadAsAPersonReadsAFrame_data();
    void bytesReadAsAPersonReadsAFrame();
};

void TstFrameByteText::receiveEntries_data()
{
    QTest::addColumn<QByteArray>("block");
    QTest::addColumn<bool>("logIsEmpty");
    QTest::addColumn<QString>("entries");
    // Bytes are not padded here: 0A gives "A" and 05 gives "5", with two blanks between
    // neighbours.
    QTest::newRow("into an empty log")
        << QByteArray::fromHex("000aff1005") << true << "0  A  FF  10  5";
    // The separator goes in front when the log already holds text, so 55 becomes two blanks and
    // "55".
    QTest::newRow("after earlier entries") << QByteArray::fromHex("55") << false << "  55";
    QTest::newRow("nothing read") << QByteArray() << true << "";
}

void TstFrameByteText::receiveEntries()
{
    QFETCH(QByteArray, block);
    QFETCH(bool, logIsEmpty);
    QFETCH(QString, entries);
    QCOMPARE(frame::receiveEntries(block, logIsEmpty), entries);
}

void TstFrameByteText::everyByteValueRendersAsUpperCaseHex()
{
    for (int value = 0; value < 256; ++value) {
        // From 128 up the value turns negative where char is signed. The expected text for 128 is
        // still "80", so a sign-extended "FFFFFF80" would fail.
        const QByteArray block(1, char(value));
        const QString expected = QString::asprintf("%X", value);
        QCOMPARE(frame::receiveEntries(block, true), expected);
    }
}

void TstFrameByteText::bytesReadAsAPersonReadsAFrame_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("a frame") << QByteArray::fromHex("aaaa05aaaf") << "AA AA 05 AA AF";
    // Unlike the log entries, this text keeps two digits a byte: 0A stays "0A".
    QTest::newRow("small bytes keep their zero") << QByteArray::fromHex("000a01") << "00 0A 01";
    QTest::newRow("part of a frame") << QByteArray::fromHex("aaaa") << "AA AA";
    QTest::newRow("nothing") << QByteArray() << "";
}

void TstFrameByteText::bytesReadAsAPersonReadsAFrame()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(frame::bytesText(bytes), text);
    // A Frame holds exactly five bytes, so the shorter rows stop at bytesText and the five-byte
    // row must give the same text both ways.
    if (bytes.size() == 5) {
        frame::Frame whole{};
        std::copy(bytes.begin(), bytes.end(), whole.begin());
        QCOMPARE(frame::frameText(whole), text);
    }
}

QTEST_GUILESS_MAIN(TstFrameByteText)
#include "tst_frame_byte_text.moc"
