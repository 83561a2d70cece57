// SPDX-License-Identifier: MIT
#include "serial/line_settings.h"

#include <QTest>

// Table test of the settings parser. A valid row is compared value by value, an invalid one only
// has to be refused.
class TstSerialLineSettings : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    void lineSettings_data();
    void lineSettings();
};

void TstSerialLineSettings::lineSettings_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("baud");
    // Parity and stop bits are carried as plain ints, so the Qt enums are cast on both sides of
    // the comparison.
    QTest::addColumn<int>("parity");
    QTest::addColumn<int>("stopBits");
    QTest::newRow("the board's line")
        << "2400,o,8,1" << true << 2400 << int(QSerialPort::OddParity) << int(QSerialPort::OneStop);
    QTest::newRow("upper case, two stop bits")
        << "9600,E,7,2" << true << 9600 << int(QSerialPort::EvenParity)
        << int(QSerialPort::TwoStop);
    // The zeros in the refused rows only fill the columns and are not compared.
    QTest::newRow("unknown parity") << "2400,x,8,1" << false << 0 << 0 << 0;
    QTest::newRow("nine data bits") << "2400,o,9,1" << false << 0 << 0 << 0;
    QTest::newRow("missing part") << "2400,o,8" << false << 0 << 0 << 0;
    // Still four parts, but the first is empty, unlike the row before, which has only three.
    QTest::newRow("no baud rate") << ",o,8,1" << false << 0 << 0 << 0;
}

void TstSerialLineSettings::lineSettings()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    const auto parsed = serial::parseLineSettings(text);
    QCOMPARE(parsed.has_value(), valid);
    // A refused text has no parsed value, so the test must return before it dereferences one.
    if (!valid)
        return;
    QFETCH(int, baud);
    QFETCH(int, parity);
    QFETCH(int, stopBits);
    QCOMPARE(parsed->baudRate, baud);
    QCOMPARE(int(parsed->parity), parity);
    QCOMPARE(int(parsed->stopBits), stopBits);
}

QTEST_GUILESS_MAIN(TstSerialLineSettings)
#include "tst_serial_line_settings.moc"
