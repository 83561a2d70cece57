// SPDX-License-Identifier: MIT
#include "frame/typed_values.h"

#include <QTest>

// Channels, bytes and frames as people type them, read alike by relayctl
// and relay-mqtt.
class TstFrameTypedValues : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    // The slots come in pairs: a _data slot fills the table and the slot of the same name without
    // the suffix runs once per row.
    void channelNumbers_data();
    void channelNumbers();
    void hexBytes_data();
    void hexBytes();
    void hexFrames_data();
    void hexFrames();
};

void TstFrameTypedValues::channelNumbers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("channel"); // -1: refused
    QTest::newRow("first") << "1" << 1;
    // Channels run from 1 to 16, and the rows around them, 0 and 17, fix both ends.
    QTest::newRow("last") << "16" << 16;
    QTest::newRow("leading zero") << "05" << 5;
    QTest::newRow("zero") << "0" << -1;
    QTest::newRow("past the last") << "17" << -1;
    // Channels are typed in decimal. Read as hexadecimal this would be channel 10.
    QTest::newRow("hexadecimal") << "A" << -1;
    // QString::toInt would accept the sign, so the digits have to be checked apart from the
    // number.
    QTest::newRow("sign") << "+3" << -1;
    // The value would be 1, so it is the length that refuses this text.
    QTest::newRow("four digits") << "0001" << -1;
    QTest::newRow("empty") << "" << -1;
}

void TstFrameTypedValues::channelNumbers()
{
    QFETCH(QString, text);
    QFETCH(int, channel);
    const auto read = frame::channelNumber(text);
    // Accepted channels start at 1, so -1 can stand for a refusal.
    QCOMPARE(read ? int(*read) : -1, channel);
}

void TstFrameTypedValues::hexBytes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("byte"); // -1: refused
    QTest::newRow("two digits") << "AF" << 0xAF;
    QTest::newRow("lower case") << "af" << 0xAF;
    QTest::newRow("one digit") << "5" << 5;
    // AA would fit a byte, but typed bytes have at most two digits. This is stricter than
    // byteValue, which takes "00ff".
    QTest::newRow("three digits") << "0AA" << -1;
    QTest::newRow("not hexadecimal") << "G1" << -1;
    QTest::newRow("empty") << "" << -1;
}

void TstFrameTypedValues::hexBytes()
{
    QFETCH(QString, text);
    QFETCH(int, byte);
    const auto read = frame::hexByte(text);
    QCOMPARE(read ? int(*read) : -1, byte);
}

void TstFrameTypedValues::hexFrames_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("fixCheck");
    QTest::addColumn<QByteArray>("bytes"); // empty: refused
    QTest::newRow("as written") << "AA AA 05 AA AF" << false << QByteArray::fromHex("aaaa05aaaf");
    // Without fixCheck the last byte goes out untouched, which allows sending a frame that is
    // wrong on purpose.
    QTest::newRow("a wrong check byte is sent as written")
        << "AA AA 05 AA 00" << false << QByteArray::fromHex("aaaa05aa00");
    // With fixCheck the typed 00 gives way to 05 exclusive-or AA, which is AF.
    QTest::newRow("check byte worked out")
        << "AA AA 05 AA 00" << true << QByteArray::fromHex("aaaa05aaaf");
    // No check byte exists for command 12, so there is nothing to put in place of the 00.
    QTest::newRow("unknown command cannot be fixed") << "AA AA 05 12 00" << true << QByteArray();
    QTest::newRow("four bytes") << "AA AA 05 AA" << false << QByteArray();
    QTest::newRow("a bad byte") << "AA AA 05 XY AF" << false << QByteArray();
}

void TstFrameTypedValues::hexFrames()
{
    QFETCH(QString, text);
    QFETCH(bool, fixCheck);
    QFETCH(QByteArray, bytes);
    // hexFrame takes one string per byte, so splitting at single blanks turns "AA AA 05 AA" into
    // four strings, one short of a frame.
    const auto read = frame::hexFrame(text.split(u' '), fixCheck);
    if (bytes.isEmpty()) {
        // The result holds either a frame or a message. A refusal must carry a text that can be
        // shown to the user.
        QVERIFY(std::holds_alternative<QString>(read));
        QVERIFY(!std::get<QString>(read).isEmpty());
        // A refused row ends here, since the checks below ask for a frame.
        return;
    }
    QVERIFY(std::holds_alternative<frame::Frame>(read));
    const auto& got = std::get<frame::Frame>(read);
    // The whole array is compared, so its length counts as well as its bytes.
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(got.data()), qsizetype(got.size())), bytes);
}

QTEST_GUILESS_MAIN(TstFrameTypedValues)
#include "tst_frame_typed_values.moc"
