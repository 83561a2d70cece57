// SPDX-License-Identifier: MIT
#include "serial/line_settings.h"
#include "serial/port.h"
#include "support/simulated_board.h"

#include <QSignalSpy>
#include <QTest>
#include <csignal>
#include <memory>

namespace {

// The panel's side of the line: a port that gathers whatever the board sends.
class PanelEnd
{
  public:
    // The lambda captures this, so the object has to stay at one address while the port lives.
    // Bytes gather in received only when readyRead is delivered, which is why the tests wait with
    // QTRY macros instead of reading once.
    explicit PanelEnd(const QString& device)
    {
        port.setDeviceName(device);
        QObject::connect(&port, &serial::Port::readyRead, [this] { received += port.readAll(); });
    }

    // False covers both settings text that does not parse and a port that will not open. The
    // settings are handed over before the port opens, and a second call after port.close() opens
    // the same device again.
    bool open(const QString& settings)
    {
        const auto parsed = serial::parseLineSettings(settings);
        if (!parsed)
            return false;
        port.setSettings(*parsed);
        return port.open();
    }

    serial::Port port;
    QByteArray received;
};

// The last byte is the exclusive or of the channel and the AA before it: 05 xor AA is AF, and 06
// xor AA is AC.
const QByteArray kRelay5On = QByteArray::fromHex("AAAA05AAAF");
const QByteArray kRelay6On = QByteArray::fromHex("AAAA06AAAC");

} // namespace

// Runs the simulated board as a separate process and talks to it over its pseudo-terminal as the
// panel would. Each test row gets a new board and panel from init(), opens the line, writes frames
// and then checks the bytes that came back, the board's log or its exit status.
class TstSimBoardProcess : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    void init();
    void cleanup();

    void answersFrameWithTheSameBytes();
    void refusedFrameGetsNoAnswer_data();
    void refusedFrameGetsNoAnswer();
    void warnsAboutLineSettings_data();
    void warnsAboutLineSettings();
    void answersAgainAfterPanelReopens();
    void endsCleanlyOnSignal_data();
    void endsCleanlyOnSignal();

  private:
    std::unique_ptr<SimulatedBoard> board_;
    std::unique_ptr<PanelEnd> panel_;
};

// The board has to start first, because the panel needs its device path. The panel is only pointed
// at the device here; each test opens it with the settings it wants.
void TstSimBoardProcess::init()
{
    board_ = std::make_unique<SimulatedBoard>();
    QVERIFY2(board_->start(), qPrintable(board_->errorString()));
    QVERIFY2(board_->devicePath().startsWith(QStringLiteral("/dev/pts/")),
             qPrintable(board_->devicePath()));
    panel_ = std::make_unique<PanelEnd>(board_->devicePath());
}

// The panel goes first, so its port is closed while the board still holds the other end of the
// line.
void TstSimBoardProcess::cleanup()
{
    panel_.reset();
    board_.reset();
}

void TstSimBoardProcess::answersFrameWithTheSameBytes()
{
    QVERIFY2(panel_->open(QString::fromLatin1(serial::kBoardSettings)),
             qPrintable(panel_->port.errorString()));
    QVERIFY(panel_->port.write(kRelay5On));

    // Comparing as spaced hex makes a mismatch readable in the test output.
    QTRY_COMPARE(panel_->received.toHex(' '), kRelay5On.toHex(' '));
    QVERIFY(board_->waitForLine(QStringLiteral("  AA AA 05 AA AF  accepted: relay 5 on")));
}

void TstSimBoardProcess::refusedFrameGetsNoAnswer_data()
{
    QTest::addColumn<QByteArray>("refused");
    QTest::addColumn<QString>("reason");

    // 05 xor AA is AF, so the 00 at the end is the only thing wrong with this frame.
    QTest::newRow("wrong check byte") << QByteArray::fromHex("AAAA05AA00")
                                      << "AA AA 05 AA 00  refused: wrong check byte, expected AF";
    // The check byte fits (00 xor AA is AA), so the refusal can only come from the channel.
    QTest::newRow("channel 0") << QByteArray::fromHex("AAAA00AAAA")
                               << "AA AA 00 AA AA  refused: channel 0 has no relay";
    // Hex 11 is 17, one past the last relay, and its check byte is right too: 11 xor AA is BB.
    QTest::newRow("channel 17") << QByteArray::fromHex("AAAA11AABB")
                                << "AA AA 11 AA BB  refused: channel 17 (hex 11) has no relay";
}

void TstSimBoardProcess::refusedFrameGetsNoAnswer()
{
    QFETCH(QByteArray, refused);
    QFETCH(QString, reason);

    QVERIFY(panel_->open(QString::fromLatin1(serial::kBoardSettings)));
    // The board answers in order, so once the good frame's answer is in,
    // any answer to the refused one would have come before it.
    QVERIFY(panel_->port.write(refused + kRelay6On));

    // One frame's length is expected although two frames were written. Had the refused one been
    // answered, its five bytes would stand first or the size would reach ten.
    QTRY_COMPARE(panel_->received.size(), kRelay6On.size());
    QCOMPARE(panel_->received.toHex(' '), kRelay6On.toHex(' '));
    QVERIFY(board_->waitForLine(reason));
}

void TstSimBoardProcess::warnsAboutLineSettings_data()
{
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QString>("warning");

    // The line asks for no parity, but the warning says "even or no" because the two look the same
    // on a pseudo-terminal.
    QTest::newRow("9600 without parity")
        << "9600,n,8,1"
        << "warning: line is 9600 baud, even or no parity, 1 stop bit; the board expects 2400 "
           "baud, odd parity, 1 stop bit";
    QTest::newRow("2400 odd with two stop bits")
        << "2400,o,8,2"
        << "warning: line is 2400 baud, odd parity, 2 stop bits; the board expects 2400 baud, "
           "odd parity, 1 stop bit";
    // An empty warning stands for a line the board must not complain about.
    QTest::newRow("the board's own settings")
        << QString::fromLatin1(serial::kBoardSettings) << QString();
}

void TstSimBoardProcess::warnsAboutLineSettings()
{
    QFETCH(QString, settings);
    QFETCH(QString, warning);

    QVERIFY2(panel_->open(settings), qPrintable(panel_->port.errorString()));
    QVERIFY(panel_->port.write(kRelay5On));
    // The warning is logged before the frame it came with.
    QVERIFY(board_->waitForLine(QStringLiteral("accepted: relay 5 on")));

    // By now the frame's own log line is in, so a missing warning is really missing and not just
    // late.
    const QStringList warnings = board_->lines().filter(QStringLiteral("warning:"));
    if (warning.isEmpty()) {
        QCOMPARE(warnings, QStringList());
    } else {
        // Exactly one warning may be logged for the one frame written. The text is matched at the
        // end of the line, which leaves room for whatever the log puts before it.
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(warnings.front().endsWith(warning), qPrintable(warnings.front()));
    }
}

void TstSimBoardProcess::answersAgainAfterPanelReopens()
{
    QVERIFY(panel_->open(QString::fromLatin1(serial::kBoardSettings)));
    QVERIFY(panel_->port.write(kRelay5On));
    QTRY_COMPARE(panel_->received.toHex(' '), kRelay5On.toHex(' '));

    panel_->port.close();
    // Without this the first answer would still be in the buffer and the comparison below could
    // not succeed.
    panel_->received.clear();
    QVERIFY(panel_->open(QString::fromLatin1(serial::kBoardSettings)));
    // A different relay than before, so a late repeat of the first answer cannot pass for the new
    // one.
    QVERIFY(panel_->port.write(kRelay6On));

    QTRY_COMPARE(panel_->received.toHex(' '), kRelay6On.toHex(' '));
    QVERIFY(board_->isRunning());
}

void TstSimBoardProcess::endsCleanlyOnSignal_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
}

void TstSimBoardProcess::endsCleanlyOnSignal()
{
    QFETCH(int, signal);

    // The line is open when the signal arrives, so the board has to end while a panel is
    // connected.
    QVERIFY(panel_->open(QString::fromLatin1(serial::kBoardSettings)));
    // The spy is in place before the signal goes out, so the exit cannot slip past it.
    QSignalSpy exited(board_.get(), &SimulatedBoard::exited);
    QCOMPARE(::kill(static_cast<pid_t>(board_->processId()), signal), 0);

    QVERIFY(exited.wait(5000));
    // Exit code 0 with NormalExit means the board handled the signal and left by itself. A process
    // ended by the signal's default action would be reported as CrashExit.
    QCOMPARE(exited.first().at(0).toInt(), 0);
    QCOMPARE(exited.first().at(1).value<QProcess::ExitStatus>(), QProcess::NormalExit);
}

QTEST_GUILESS_MAIN(TstSimBoardProcess)
#include "tst_sim_board_process.moc"
