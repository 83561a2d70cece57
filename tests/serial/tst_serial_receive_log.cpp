/*
 * Checks how received bytes become log text and how a settings string becomes serial line
 * parameters. Two tests take their cases from tables; the third walks through all 256 byte values
 * itself and compares with printf-style formatting. Nothing is opened and no state is shared, so
 * the tests do not depend on their order.
 */
#include "serial/line_settings.h"
#include "serial/receive_log.h"

#include <QTest>

class TstSerialReceiveLog : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    void entries_data();
    void entries();
    void everyByteValueRendersAsUpperCaseHex();
    void lineSettings_data();
    void lineSettings();
};

void TstSerialReceiveLog::entries_data()
{
    QTest::addColumn<QByteArray>("block");
    QTest::addColumn<bool>("areaIsEmpty");
    QTest::addColumn<QString>("entries");
    QTest::newRow("into an empty area")
        << QByteArray::fromHex("000aff1005") << true << "0  A  FF  10  5";
    // Entries are two spaces apart, so a block added to earlier text starts with that gap: 0x55
    // becomes "  55", not "55".
    QTest::newRow("after earlier entries") << QByteArray::fromHex("55") << false << "  55";
    QTest::newRow("nothing read") << QByteArray() << true << "";
}

void TstSerialReceiveLog::entries()
{
    QFETCH(QByteArray, block);
    QFETCH(bool, areaIsEmpty);
    QFETCH(QString, entries);
    QCOMPARE(serial::receiveEntries(block, areaIsEmpty), entries);
}

void TstSerialReceiveLog::everyByteValueRendersAsUpperCaseHex()
{
    for (int value = 0; value < 256; ++value) {
        // Where char is signed, values from 128 up become negative here. The expected text is made
        // from the int, so 255 must still come out as FF.
        const QByteArray block(1, char(value));
        const QString expected = QString::asprintf("%X", value);
        QCOMPARE(serial::receiveEntries(block, true), expected);
    }
}

void TstSerialReceiveLog::lineSettings_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("parity");
    QTest::addColumn<int>("stopBits");
    QTest::newRow("the board's line")
        << "2400,o,8,1" << true << 2400 << int(QSerialPort::OddParity) << int(QSerialPort::OneStop);
    QTest::newRow("upper case, two stop bits")
        << "9600,E,7,2" << true << 9600 << int(QSerialPort::EvenParity)
        << int(QSerialPort::TwoStop);
    // The zeros in the refused rows only fill the columns; the test returns before reading them.
    QTest::newRow("unknown parity") << "2400,x,8,1" << false << 0 << 0 << 0;
    QTest::newRow("nine data bits") << "2400,o,9,1" << false << 0 << 0 << 0;
    QTest::newRow("missing part") << "2400,o,8" << false << 0 << 0 << 0;
    QTest::newRow("no baud rate") << ",o,8,1" << false << 0 << 0 << 0;
}

void TstSerialReceiveLog::lineSettings()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    const auto parsed = serial::parseLineSettings(text);
    QCOMPARE(parsed.has_value(), valid);
    // A refused text has no value to look into, and dereferencing an empty optional is undefined.
    if (!valid)
        return;
    QFETCH(int, baud);
    QFETCH(int, parity);
    QFETCH(int, stopBits);
    QCOMPARE(parsed->baudRate, baud);
    QCOMPARE(int(parsed->parity), parity);
    QCOMPARE(int(parsed->stopBits), stopBits);
}

QTEST_GUILESS_MAIN(TstSerialReceiveLog)
#include "tst_serial_receive_log.moc"
