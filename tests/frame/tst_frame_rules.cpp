// SPDX-License-Identifier: MIT
#include "frame/byte_text.h"
#include "frame/check.h"
#include "frame/field_value.h"
#include "frame/frame_reader.h"

#include <QTest>

using frame::Frame;

// Checks the frame rules from single digits up to whole streams: the check digit, the reading of
// channel and byte fields, the building of a command frame and the reader that finds frames in
// received bytes. The tests fed by a _data slot run once per row and fetch their columns by name.
// Expected values are written out as literals, so a wrong rule in the frame code cannot also
// change what is expected. The tests share no state, and the reader test makes a new reader for
// each row, so they can run in any order.
class TstFrameRules : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    void checkDigitsFollowTheBoardsTable_data();
    void checkDigitsFollowTheBoardsTable();
    void paddedChannel_data();
    void paddedChannel();
    void fieldValue_data();
    void fieldValue();
    void byteValue_data();
    void byteValue();
    void unknownCommandsHaveNoCheckByte();
    void readerFindsFrames_data();
    void readerFindsFrames();
};

void TstFrameRules::checkDigitsFollowTheBoardsTable_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("digitsFor0ToF");
    // The check digit the board expects for channel digits 0, 1, ..., F, written out
    // by hand rather than computed, so that a slip in checkDigit shows.
    QTest::newRow("55") << 0x55 << "54761032DCFE98BA";
    QTest::newRow("AA") << 0xAA << "AB89EFCD23016745";
    QTest::newRow("66") << 0x66 << "67452301EFCDAB89";
}

void TstFrameRules::checkDigitsFollowTheBoardsTable()
{
    QFETCH(int, command);
    QFETCH(QString, digitsFor0ToF);
    const auto digit = frame::commandDigit(command);
    // An unknown command has no digit, so the optional must be checked before the loop
    // dereferences it.
    QVERIFY(digit);
    // The sixteen digits are gathered into one string, so a failure shows the whole computed row
    // beside the expected one.
    QString computed;
    for (int value = 0; value < 16; ++value)
        computed += frame::hexText(frame::checkDigit(value, *digit));
    QCOMPARE(computed, digitsFor0ToF);
}

void TstFrameRules::paddedChannel_data()
{
    QTest::addColumn<QString>("channel");
    QTest::addColumn<QString>("padded");
    // Text shorter than two characters is filled with zeros on the left, two for empty and one for
    // a single character. Longer text comes back as it is.
    QTest::newRow("empty becomes 00") << ""
                                      << "00";
    QTest::newRow("5 becomes 05") << "5"
                                  << "05";
    QTest::newRow("a becomes 0a") << "a"
                                  << "0a";
    QTest::newRow("10 unchanged") << "10"
                                  << "10";
    QTest::newRow("005 unchanged") << "005"
                                   << "005";
    // Padding goes by length alone: "z" gets its zero although it is no channel, and " 5 " already
    // has three characters.
    QTest::newRow("no character is tested") << "z"
                                            << "0z";
    QTest::newRow("nothing is trimmed") << " 5 "
                                        << " 5 ";
}

void TstFrameRules::paddedChannel()
{
    QFETCH(QString, channel);
    QFETCH(QString, padded);
    QCOMPARE(frame::paddedChannel(channel), padded);
}

void TstFrameRules::fieldValue_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("hasValue");
    QTest::addColumn<int>("value");
    QTest::newRow("single digit") << "5" << true << 5;
    QTest::newRow("leading zeros") << "005" << true << 5;
    QTest::newRow("lower case") << "af" << true << 0xAF;
    QTest::newRow("mixed case") << "Af" << true << 0xAF;
    // Eight digits fill 32 bits, so FFFFFFFF reads as the signed value -1 while 7FFFFFFF stays
    // positive.
    QTest::newRow("eight digits wrap to signed") << "FFFFFFFF" << true << -1;
    QTest::newRow("largest positive") << "7FFFFFFF" << true << 0x7FFFFFFF;
    // The limit counts significant digits, not characters: these twelve characters hold the two
    // digits AA.
    QTest::newRow("many leading zeros") << "0000000000AA" << true << 0xAA;
    // Nine significant digits do not fit 32 bits. The 0 in the rows without a value just fills the
    // column and is not compared.
    QTest::newRow("nine significant digits") << "123456789" << false << 0;
    QTest::newRow("empty") << "" << false << 0;
    QTest::newRow("not hexadecimal") << "zz" << false << 0;
    QTest::newRow("hex then garbage") << "5g" << false << 0;
    QTest::newRow("space") << " 5" << false << 0;
    QTest::newRow("sign") << "-5" << false << 0;
    QTest::newRow("prefix") << "&H5" << false << 0;
    // This character is a digit to Unicode, so a test with QChar::isDigit would let it through.
    // The field takes ASCII digits.
    QTest::newRow("full-width digit") << QString::fromUtf8("５") << false << 0;
}

void TstFrameRules::fieldValue()
{
    QFETCH(QString, text);
    QFETCH(bool, hasValue);
    QFETCH(int, value);
    const auto result = frame::fieldValue(text);
    QCOMPARE(result.has_value(), hasValue);
    // Dereferencing an empty optional is undefined, so the value is compared just for the rows
    // that promise one.
    if (hasValue)
        QCOMPARE(*result, value);
}

void TstFrameRules::byteValue_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("byte"); // -1: no byte
    QTest::newRow("0") << "0" << 0;
    QTest::newRow("ff") << "ff" << 0xFF;
    QTest::newRow("00ff") << "00ff" << 0xFF;
    // 100 is 256, one more than a byte holds.
    QTest::newRow("100 is above a byte") << "100" << -1;
    // The fieldValue rows read this same text as -1, so the range has a lower end to keep as well
    // as an upper one.
    QTest::newRow("negative is no byte") << "FFFFFFFF" << -1;
    QTest::newRow("empty") << "" << -1;
}

void TstFrameRules::byteValue()
{
    QFETCH(QString, text);
    QFETCH(int, byte);
    const auto result = frame::byteValue(text);
    // The cast to int leaves -1 free to mean no byte, since a real byte lies between 0 and 255.
    QCOMPARE(result ? int(*result) : -1, byte);
}

void TstFrameRules::unknownCommandsHaveNoCheckByte()
{
    // 12 is not a command the board knows, so no check byte can be made, and without one no frame
    // either.
    QVERIFY(!frame::checkByte(0x05, 0x12));
    QVERIFY(!frame::commandFrame(0x05, 0x00));
    // The channel comes first in the call and third in the frame. The check byte is the
    // exclusive-or of channel and command: 05 with AA gives AF, and 10 with 55 gives 45.
    QCOMPARE(*frame::commandFrame(0x05, 0xAA), (Frame{0xAA, 0xAA, 0x05, 0xAA, 0xAF}));
    QCOMPARE(*frame::commandFrame(0x10, 0x55), (Frame{0xAA, 0xAA, 0x10, 0x55, 0x45}));
}

void TstFrameRules::readerFindsFrames_data()
{
    // Each chunk stands for one read from the port and is fed on its own.
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QStringList>("expected"); // hex of each frame, then '+' valid or '-' refused

    const auto bytes = [](const char* hex) { return QByteArray::fromHex(hex); };
    QTest::newRow("one good frame") << QList{bytes("aaaa05aaaf")} << QStringList{"aaaa05aaaf+"};
    QTest::newRow("wrong check") << QList{bytes("aaaa05aa00")} << QStringList{"aaaa05aa00-"};
    // The bytes before the header AA AA are dropped without a report, as are 12 and 34 between two
    // frames in the next row.
    QTest::newRow("garbage before") << QList{bytes("0102aaaa015554")} << QStringList{"aaaa015554+"};
    QTest::newRow("garbage between")
        << QList{bytes("aaaa0155541234aaaa10aaba")} << QStringList{"aaaa015554+", "aaaa10aaba+"};
    // No chunk here holds a whole frame, so the reader must keep what it has between calls to
    // feed.
    QTest::newRow("split across reads")
        << QList{bytes("aa"), bytes("aa05"), bytes("aa"), bytes("af")}
        << QStringList{"aaaa05aaaf+"};
    // The first five bytes begin with AA AA and are reported as refused. The search then goes on
    // one byte later, not five, or the good frame that starts at the second byte would be lost.
    QTest::newRow("stray header byte before a frame")
        << QList{bytes("aaaaaa05aaaf")} << QStringList{"aaaaaa05aa-", "aaaa05aaaf+"};
    // 17 is 05 exclusive-or 12, so the arithmetic fits and the frame is refused for its command
    // alone.
    QTest::newRow("unknown command is refused")
        << QList{bytes("aaaa051217")} << QStringList{"aaaa051217-"};
    // The reader does not judge the channel: 00 and 11 hold no channel from 1 to 16, yet both
    // frames pass because their check bytes fit.
    QTest::newRow("channel 0 and 17 are frames too")
        << QList{bytes("aaaa0055") + bytes("55aaaa11aabb")}
        << QStringList{"aaaa005555+", "aaaa11aabb+"};
}

void TstFrameRules::readerFindsFrames()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QStringList, expected);
    // One reader serves all chunks of the row, which is what lets a split frame come together.
    frame::FrameReader reader;
    QStringList found;
    for (const QByteArray& chunk : chunks) {
        for (const auto& f : reader.feed(chunk)) {
            // The bytes are copied as they came, so a refused frame is compared in full and not
            // just by its verdict.
            const QByteArray raw(reinterpret_cast<const char*>(f.bytes.data()), 5);
            found << QString::fromLatin1(raw.toHex()) + (f.checkValid ? u'+' : u'-');
        }
    }
    QCOMPARE(found, expected);
}

QTEST_GUILESS_MAIN(TstFrameRules)
#include "tst_frame_rules.moc"
