// SPDX-License-Identifier: MIT
#include "serial/port_holder.h"
#include "support/pty_pair.h"
#include "support/simulated_board.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Limits for a process to exit and for a frame or port state to appear. Tests choose relayctl's
// own waits, such as the 120 s listen, to outlast them, so that a wait running out by itself
// cannot pass for the expected behaviour.
constexpr int kFinishMs = 30000;
constexpr int kFrameMs = 10000;

QByteArray frame(const char* hex)
{
    return QByteArray::fromHex(hex);
}

// RELAY_PORT points nowhere unless a test says otherwise, so a run that
// forgets its --port fails instead of opening the machine's own console.
void start(QProcess& process, const QStringList& arguments,
           const QString& relayPort = QStringLiteral("/dev/nonexistent-relay"),
           const QString& program = QStringLiteral(RELAYCTL_PATH))
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("RELAY_PORT"), relayPort);
    process.setProcessEnvironment(env);
    process.start(program, arguments);
}

// Reads the output speed from the pty's current settings; comparing it before and after a run
// shows whether relayctl restored the line.
speed_t lineSpeed(const PtyPair& pty)
{
    const termios line = pty.lineSettings();
    return cfgetospeed(&line);
}

// Holds the line open the way the simulated board does, so what the board
// leaves in it stays there between programs.
struct LineKeeper
{
    int fd = -1;
    // O_NOCTTY keeps the pty from becoming the test's controlling terminal, and O_CLOEXEC keeps
    // the descriptor from being inherited by the relayctl started later. A failed open leaves fd
    // at -1, which the test checks.
    explicit LineKeeper(const QString& device)
        : fd(::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY | O_CLOEXEC))
    {
    }
    ~LineKeeper()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Whether the process has a handler of its own for signalNumber: a signal
// sent before that would end it the system's way, not the program's.
bool catches(qint64 pid, int signalNumber)
{
    // Linux only. A process that is gone or cannot be read gives false, so a polling caller just
    // tries again.
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // SigCgt is a hexadecimal mask of caught signals in which signal n has bit n - 1. SIGTERM
        // is 15, so its bit is 14 and a mask of 4000 gives true. The 7 skips the label and its
        // colon.
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signalNumber - 1)) & 1U;
    }
    return false;
}

} // namespace

// relayctl under stress: a stalled line, stop signals, wrong answers,
// ports in use or forbidden, and arguments a script gets wrong.
class TstCtlStress : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    void stalledLineSendsNoHalfFrameAndSaysHowManyWent();
    void stopSignalFinishesTheFrameAndClosesThePort_data();
    void stopSignalFinishesTheFrameAndClosesThePort();
    void stopSignalEndsTheWaitForThePort_data();
    void stopSignalEndsTheWaitForThePort();
    void answerMustBeTheChannelsFrame_data();
    void answerMustBeTheChannelsFrame();
    void emptyRelayPortIsAUsageError();
    void negativeChannelIsNotAnOption();
    void portInUseNamesTheProgram();
    void forbiddenDeviceGetsTheGroupHint();
    void lineOfAKilledProgramOpensAgain();
};

void TstCtlStress::stalledLineSendsNoHalfFrameAndSaysHowManyWent()
{
    PtyPair pty;
    LineKeeper keeper(pty.devicePath());
    QVERIFY(keeper.fd >= 0);
    // The line is filled before relayctl starts, and keeper holds it open so that the filling
    // stays. The very first frame therefore finds no room.
    const qsizetype filled = pty.fillUntilBlocked();
    QVERIFY(filled > 0);

    QProcess relayctl;
    start(relayctl, {"--port", pty.devicePath(), "--gap", "0", "all", "on"});
    QVERIFY(relayctl.waitForFinished(kFinishMs));
    QCOMPARE(relayctl.exitStatus(), QProcess::NormalExit);
    QCOMPARE(relayctl.exitCode(), 1);
    const QString error = QString::fromLocal8Bit(relayctl.readAllStandardError());
    QCOMPARE(error, QStringLiteral("relayctl: the line on %1 is not taking bytes — frame AA AA 01 "
                                   "AA AB not sent (0 of 16 frames sent)\n")
                        .arg(pty.devicePath()));
    // Draining must give back exactly the bytes that were put in. As every frame begins with AA, a
    // count of zero shows that not even the first byte of one slipped in; this relies on the
    // filling containing no AA.
    const QByteArray line = pty.drain();
    QCOMPARE(line.size(), filled);
    QCOMPARE(line.count(char(0xAA)), 0);
}

void TstCtlStress::stopSignalFinishesTheFrameAndClosesThePort_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<QString>("name");
    QTest::newRow("SIGINT") << SIGINT << "SIGINT";
    QTest::newRow("SIGTERM") << SIGTERM << "SIGTERM";
    QTest::newRow("SIGHUP") << SIGHUP << "SIGHUP";
}

void TstCtlStress::stopSignalFinishesTheFrameAndClosesThePort()
{
    QFETCH(int, signalNumber);
    QFETCH(QString, name);
    PtyPair pty;
    // Taken before relayctl opens the line, since opening may change the speed; the check at the
    // end needs the untouched value.
    const speed_t before = lineSpeed(pty);
    QProcess relayctl;
    // The long gap holds relayctl between its first and second frame. Reading channel 3's frame
    // before signalling fixes the count at 1 of 3, and the empty read afterwards shows that
    // channels 4 and 5 were never sent.
    start(relayctl, {"--port", pty.devicePath(), "--gap", "30", "on", "3", "4", "5"});
    QCOMPARE(pty.read(5, kFrameMs).toHex(' '), frame("aaaa03aaa9").toHex(' '));
    ::kill(static_cast<pid_t>(relayctl.processId()), signalNumber);

    QVERIFY(relayctl.waitForFinished(kFinishMs));
    QCOMPARE(relayctl.exitStatus(), QProcess::NormalExit);
    QCOMPARE(relayctl.exitCode(), 1);
    QCOMPARE(QString::fromLocal8Bit(relayctl.readAllStandardError()),
             QStringLiteral("relayctl: stopped by %1 (1 of 3 frames sent)\n").arg(name));
    QCOMPARE(pty.readAvailable(), QByteArray());
    // Closed: the line is back as it was and the lock is gone.
    QCOMPARE(lineSpeed(pty), before);
    QVERIFY(!serial::portHolder(pty.devicePath()));
}

void TstCtlStress::stopSignalEndsTheWaitForThePort_data()
{
    // Same signals and column names, so the rows are shared; a signal added there is tested in
    // both places.
    stopSignalFinishesTheFrameAndClosesThePort_data();
}

void TstCtlStress::stopSignalEndsTheWaitForThePort()
{
    QFETCH(int, signalNumber);
    QFETCH(QString, name);
    QTemporaryDir dir;
    // Nothing creates this path in the fresh directory, so the port cannot be opened and relayctl
    // stays in its wait until the signal comes.
    const QString link = dir.filePath(QStringLiteral("relay-board"));
    QProcess relayctl;
    start(relayctl, {"--port", link, "--wait-port", "3600", "on", "3"});
    // processId() is 0 until the process has started, and catches() needs the real pid to find its
    // entry in /proc.
    QVERIFY(relayctl.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(catches(relayctl.processId(), signalNumber), kFinishMs);
    ::kill(static_cast<pid_t>(relayctl.processId()), signalNumber);

    QVERIFY(relayctl.waitForFinished(kFinishMs));
    QCOMPARE(relayctl.exitStatus(), QProcess::NormalExit);
    QCOMPARE(relayctl.exitCode(), 1);
    // The two-argument arg() fills %1 with name and %2 with link by number, not by position, so
    // the path can appear in the first line before the signal name.
    QCOMPARE(QString::fromLocal8Bit(relayctl.readAllStandardError()),
             QStringLiteral("relayctl: waiting up to 3600 s until %2 can be opened\n"
                            "relayctl: stopped by %1 while waiting for %2 (nothing sent)\n")
                 .arg(name, link));
    QCOMPARE(relayctl.readAllStandardOutput(), QByteArray());
}

void TstCtlStress::answerMustBeTheChannelsFrame_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("said");

    // Each bad row breaks one thing. 07 ^ AA is AD, so 00 is a wrong check byte; 08 ^ AA is A2, so
    // the channel 8 frame is well formed but answers for the wrong channel; the last row spoils
    // only the first header byte.
    QTest::newRow("the frame sent back") << frame("aaaa07aaad") << 0 << "";
    QTest::newRow("garbage") << frame("0102030405") << 1 << "(came instead: 01 02 03 04 05)";
    QTest::newRow("a wrong check byte")
        << frame("aaaa07aa00") << 1 << "(came instead: AA AA 07 AA 00)";
    QTest::newRow("another channel's frame")
        << frame("aaaa08aaa2") << 1 << "(came instead: AA AA 08 AA A2)";
    QTest::newRow("a bad header") << frame("abaa07aaad") << 1 << "(came instead: AB AA 07 AA AD)";
}

void TstCtlStress::answerMustBeTheChannelsFrame()
{
    QFETCH(QByteArray, answer);
    QFETCH(int, status);
    QFETCH(QString, said);
    PtyPair pty;
    QProcess relayctl;
    start(relayctl, {"--port", pty.devicePath(), "--wait-reply", "1", "on", "7"});
    // The answer goes out only after the request has been read, so it cannot arrive before
    // relayctl has sent anything to be answered.
    QCOMPARE(pty.read(5, kFrameMs).toHex(' '), frame("aaaa07aaad").toHex(' '));
    QVERIFY(pty.write(answer));
    QVERIFY(relayctl.waitForFinished(kFinishMs));
    QCOMPARE(relayctl.exitCode(), status);
    const QString error = QString::fromLocal8Bit(relayctl.readAllStandardError());
    if (status == 0) {
        QCOMPARE(error, QString());
        QCOMPARE(relayctl.readAllStandardOutput(), QByteArray("AA AA 07 AA AD\n"));
    } else {
        // Only the start of the message and the quoted bytes are checked; the wording between them
        // is free to change.
        QVERIFY2(error.startsWith(QStringLiteral("relayctl: no answer from ") + pty.devicePath()),
                 qPrintable(error));
        QVERIFY2(error.contains(said), qPrintable(error));
    }
}

void TstCtlStress::emptyRelayPortIsAUsageError()
{
    // --dry-run: should the variable be ignored, nothing is opened either.
    QProcess relayctl;
    start(relayctl, {"--dry-run", "on", "1"}, QStringLiteral(""));
    QVERIFY(relayctl.waitForFinished(kFinishMs));
    // Status 2 marks a mistake in how the program was called, as with the bad channel below;
    // failures while running, such as a busy port, give 1.
    QCOMPARE(relayctl.exitCode(), 2);
    QCOMPARE(relayctl.readAllStandardOutput(), QByteArray());
    QVERIFY(relayctl.readAllStandardError().startsWith("relayctl: RELAY_PORT is set but empty"));
}

void TstCtlStress::negativeChannelIsNotAnOption()
{
    QProcess relayctl;
    start(relayctl, {"--dry-run", "on", "-1"});
    QVERIFY(relayctl.waitForFinished(kFinishMs));
    QCOMPARE(relayctl.exitCode(), 2);
    const QByteArray error = relayctl.readAllStandardError();
    QVERIFY2(error.startsWith("relayctl: -1 is not a channel: channels are 1 to 16"),
             error.constData());
    // One newline means one line of error: no usage text may follow it.
    QCOMPARE(error.count('\n'), 1);
}

void TstCtlStress::portInUseNamesTheProgram()
{
    PtyPair pty;
    QProcess holder;
    // The 120 s outlast the 10 s wait for the lock and the 30 s limit on the second program
    // together, so the port is still held when the second one tries it.
    start(holder, {"--port", pty.devicePath(), "listen", "--seconds", "120"});
    // start() does not wait, so without this poll the second program could take the port first.
    QTRY_VERIFY_WITH_TIMEOUT(serial::portHolder(pty.devicePath()), kFrameMs);
    QProcess second;
    start(second, {"--port", pty.devicePath(), "on", "1"});
    QVERIFY(second.waitForFinished(kFinishMs));
    QCOMPARE(second.exitCode(), 1);
    QCOMPARE(QString::fromLocal8Bit(second.readAllStandardError()),
             QStringLiteral("relayctl: cannot open %1: the port is in use by relayctl (%2). Close "
                            "that program, or name another device with --port\n")
                 .arg(pty.devicePath())
                 .arg(holder.processId()));
    holder.terminate();
    QVERIFY(holder.waitForFinished(kFinishMs));
}

void TstCtlStress::forbiddenDeviceGetsTheGroupHint()
{
    PtyPair pty;
    // A lock left on this device name by an earlier, killed program would
    // be told instead, and rightly so.
    if (const auto lock = serial::portLock(pty.devicePath()); lock && !lock->alive)
        QFile::remove(lock->path);
    QVERIFY(::chmod(QFile::encodeName(pty.devicePath()).constData(), 0600) == 0);
    QProcess relayctl;
    QString program = QStringLiteral(RELAYCTL_PATH);
    QTemporaryDir readable;
    if (::geteuid() == 0) {
        // root opens anything: the account without the right is nobody's.
        // Nobody may not reach the build folder (a checkout in a private
        // folder), so it runs a copy from a folder everyone can read.
        QVERIFY(readable.isValid());
        // QTemporaryDir creates its folder for the owner alone. Others need read and execute
        // rights on it, or the child could not start the copy after changing its user.
        QVERIFY(QFile::setPermissions(readable.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                           QFile::ExeOwner | QFile::ReadOther |
                                                           QFile::ExeOther));
        program = readable.filePath(QStringLiteral("relayctl"));
        QVERIFY(QFile::copy(QStringLiteral(RELAYCTL_PATH), program));
        // Runs in the child between fork and exec. The group has to change first, because after
        // setuid() the process no longer has the right to call setgid(). _exit() skips the exit
        // handlers inherited from the test, and 99 cannot be mistaken for the expected status 1.
        relayctl.setChildProcessModifier([] {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(99);
        });
    } else {
        // An ordinary user owns the pty, and mode 0600 would still let the owner in, so every
        // permission bit is cleared. For root this would change nothing, hence the other branch.
        QVERIFY(::chmod(QFile::encodeName(pty.devicePath()).constData(), 0) == 0);
    }
    start(relayctl, {"--port", pty.devicePath(), "on", "1"},
          QStringLiteral("/dev/nonexistent-relay"), program);
    QVERIFY2(relayctl.waitForFinished(kFinishMs), qPrintable(relayctl.errorString()));
    QCOMPARE(relayctl.exitCode(), 1);
    const QString error = QString::fromLocal8Bit(relayctl.readAllStandardError());
    QVERIFY2(error.startsWith(QStringLiteral("relayctl: cannot open %1: Permission denied. Add "
                                             "your account to the group that owns the device (")
                                  .arg(pty.devicePath())),
             qPrintable(error));
    QVERIFY(!error.contains(u"in use"));
}

void TstCtlStress::lineOfAKilledProgramOpensAgain()
{
    // Held by pointer so that the board can be ended before the last check instead of at the end
    // of the scope.
    auto board = std::make_unique<SimulatedBoard>();
    QVERIFY2(board->start(), qPrintable(board->errorString()));
    const QString device = board->devicePath();
    QVERIFY(device.startsWith(u"/dev/"));

    QProcess listener;
    start(listener, {"--port", device, "listen"});
    // The listener must hold the port before it is killed. SIGKILL cannot be caught, so it gets no
    // chance to restore the line or remove its lock.
    QTRY_VERIFY_WITH_TIMEOUT(serial::portHolder(device), kFrameMs);
    ::kill(static_cast<pid_t>(listener.processId()), SIGKILL);
    QVERIFY(listener.waitForFinished(kFinishMs));

    // The first pass meets what the killed listener left behind, the second what a normal run
    // leaves. Both must get channel 2's echo, whose check byte is 02 ^ AA = A8, with nothing on
    // standard error.
    for (int attempt = 0; attempt < 2; ++attempt) {
        QProcess relayctl;
        start(relayctl, {"--port", device, "--wait-reply", "10", "on", "2"});
        QVERIFY(relayctl.waitForFinished(kFinishMs));
        QCOMPARE(relayctl.readAllStandardError(), QByteArray());
        QCOMPARE(relayctl.exitCode(), 0);
        QCOMPARE(relayctl.readAllStandardOutput(), QByteArray("AA AA 02 AA A8\n"));
    }
    board.reset();
    QVERIFY(!serial::portHolder(device));
}

QTEST_GUILESS_MAIN(TstCtlStress)
#include "tst_ctl_stress.moc"
