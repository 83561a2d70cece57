// SPDX-License-Identifier: MIT
#include "sim/line_reading.h"

#include <QTest>

using sim::LineReading;

namespace {

// Builds the terminal settings a peer would leave on the line. cfmakeraw() clears parity and sets
// eight data bits, so the extra flags have to be added after it. They are or-ed in because c_cflag
// also holds the speed bits on Linux.
termios lineAt(speed_t speed, tcflag_t flags)
{
    termios settings{};
    cfmakeraw(&settings);
    cfsetospeed(&settings, speed);
    cfsetispeed(&settings, speed);
    settings.c_cflag |= flags;
    return settings;
}

} // namespace

// Feeds hand-made terminal settings to readLine() and checks the reading through the functions
// built on it: the description, whether the line suits the board, the baud rate for pacing, and
// the warning. No terminal is opened.
class TstSimLineReading : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    void describesWhatThePeerSet_data();
    void describesWhatThePeerSet();
};

void TstSimLineReading::describesWhatThePeerSet_data()
{
    // The casts in the rows below must match these column types exactly, or QTest stops the run.
    QTest::addColumn<quint32>("speed");
    QTest::addColumn<quint32>("flags");
    QTest::addColumn<QString>("description");
    QTest::addColumn<bool>("suits");
    QTest::addColumn<qint32>("pacing");

    QTest::newRow("the board's settings")
        << quint32(B2400) << quint32(PARODD) << "2400 baud, odd parity, 1 stop bit" << true << 2400;
    // PARENB never shows on a pseudo-terminal: even looks the same as none.
    QTest::newRow("9600 without parity")
        << quint32(B9600) << quint32(0) << "9600 baud, even or no parity, 1 stop bit" << false
        << 9600;
    // Right speed and parity alone are not enough: the extra stop bit makes the line unsuitable,
    // while pacing stays at 2400.
    QTest::newRow("two stop bits") << quint32(B2400) << quint32(PARODD | CSTOPB)
                                   << "2400 baud, odd parity, 2 stop bits" << false << 2400;
    // CMSPAR turns parity into a fixed bit, and PARODD then selects which: with it the parity is
    // mark, without it space.
    QTest::newRow("mark parity") << quint32(B2400) << quint32(PARODD | CMSPAR)
                                 << "2400 baud, mark parity, 1 stop bit" << false << 2400;
    QTest::newRow("space parity") << quint32(B2400) << quint32(CMSPAR)
                                  << "2400 baud, space parity, 1 stop bit" << false << 2400;
    // B460800 is a valid speed, but the reading has no number for it. Pacing still needs one, so
    // it falls back to 2400.
    QTest::newRow("speed outside the table paces at the board's")
        << quint32(B460800) << quint32(PARODD) << "a non-standard speed, odd parity, 1 stop bit"
        << false << 2400;
}

void TstSimLineReading::describesWhatThePeerSet()
{
    QFETCH(quint32, speed);
    QFETCH(quint32, flags);
    QFETCH(QString, description);
    QFETCH(bool, suits);
    QFETCH(qint32, pacing);

    const LineReading line = sim::readLine(lineAt(speed, flags));
    QCOMPARE(sim::describeLine(line), description);
    QCOMPARE(sim::suitsBoard(line), suits);
    QCOMPARE(sim::pacingBaudRate(line), pacing);
    const auto warning = sim::lineWarning(line);
    // A warning exists exactly when the line does not suit the board, so the two answers can never
    // disagree.
    QCOMPARE(warning.has_value(), !suits);
    if (warning) {
        QCOMPARE(*warning, QStringLiteral("line is %1; the board expects 2400 baud, odd parity, "
                                          "1 stop bit")
                               .arg(description));
    }
}

QTEST_GUILESS_MAIN(TstSimLineReading)
#include "tst_sim_line_reading.moc"
