// SPDX-License-Identifier: MIT
#include "serial/open_failure.h"
#include "serial/port.h"
#include "serial/port_holder.h"
#include "support/pty_pair.h"

#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

using serial::OpenFailure;
using Kind = serial::OpenFailure::Kind;

// Makes the struct known to QVariant's type system, so it can be a column of test data and be
// fetched again with QFETCH.
Q_DECLARE_METATYPE(serial::OpenFailure)

// Why a port does not open, told in words the user can act on.
class TstSerialOpenFailure : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    void messageNamesTheRemedy_data();
    void messageNamesTheRemedy();
    void failureIsToldByKind_data();
    void failureIsToldByKind();
    void portInUseNamesTheProgramHoldingIt();
    void staleLockOfADeadProcessDoesNotBlock();
    void lockNamingNoLiveProcessIsTakenOver_data();
    void lockNamingNoLiveProcessIsTakenOver();
    void liveLockOfAnotherProgramIsHonoured_data();
    void liveLockOfAnotherProgramIsHonoured();
    void holderOfAPortIsFound();
    void lineOfAKilledProgramOpensAgain();
    void newPseudoTerminalIsNeverOneStillLocked();
    void oneDeviceIsOneLockWhateverItsName_data();
    void oneDeviceIsOneLockWhateverItsName();
};

namespace {

// Fills in only what the kinds have in common. Rows whose message names a holder, a lock file, a
// group or a system reason add those fields themselves.
OpenFailure failureOf(Kind kind)
{
    OpenFailure failure;
    failure.kind = kind;
    failure.device = QStringLiteral("/dev/ttyUSB0");
    return failure;
}

// A real relayctl that holds a port open, as a second program would.
struct Holder
{
    QProcess process;

    // Returns once the process runs, which is before its port is open. Callers must then wait,
    // with holds() or for the line's speed, before they rely on the port being taken.
    bool start(const QString& device)
    {
        // The 120 seconds outlast the 30 seconds the tests wait for the lock, so the holder does
        // not run out by itself in the middle of a check.
        process.start(QStringLiteral(RELAYCTL_PATH),
                      {QStringLiteral("--port"), device, QStringLiteral("listen"),
                       QStringLiteral("--seconds"), QStringLiteral("120")});
        return process.waitForStarted();
    }
    // The lock file names it once its port is open.
    bool holds(const QString& device) const
    {
        // The process id is compared too, so a live lock of some other program does not count as
        // this holder's.
        const auto lock = serial::portLock(device);
        return lock && lock->alive && lock->pid == process.processId();
    }
    ~Holder()
    {
        // Stopped, not killed: it takes its lock file with it.
        process.terminate();
        // Waits up to 30 seconds, the QProcess default. Killing is the last resort, since a killed
        // program cannot remove its lock file.
        if (!process.waitForFinished())
            process.kill();
    }
};

// Serves as the sign that a program has opened the line and applied the board's settings.
bool lineAt2400(const PtyPair& board)
{
    const termios line = board.lineSettings();
    return cfgetospeed(&line) == B2400;
}

// Gives a process id that belongs to no running process, for as long as the system does not hand
// the number out again.
qint64 pidOfAnEndedProcess()
{
    QProcess ended;
    ended.start(QStringLiteral("true"), {});
    // Must be read before the wait: QProcess reports 0 once the process has ended.
    const qint64 pid = ended.processId();
    // Waiting also reaps the child. Left as a zombie, it would still hold its process id.
    ended.waitForFinished();
    return pid;
}

} // namespace

void TstSerialOpenFailure::messageNamesTheRemedy_data()
{
    QTest::addColumn<OpenFailure>("failure");
    QTest::addColumn<QString>("message");

    // The rows hold the complete text, so a changed word or space in a message fails the test.
    QTest::newRow("missing") << failureOf(Kind::Missing)
                             << "Cannot open /dev/ttyUSB0: no such device. Name another device "
                                "with --port, or list the known ports with --list-ports.";
    QTest::newRow("directory") << failureOf(Kind::Directory)
                               << "Cannot open /dev/ttyUSB0: it is a directory, not a serial "
                                  "port. Name another device with --port, or list the known "
                                  "ports with --list-ports.";
    QTest::newRow("not a terminal")
        << failureOf(Kind::NotATerminal)
        << "Cannot open /dev/ttyUSB0: it is not a serial port (not a terminal device). Name "
           "another device with --port, or list the known ports with --list-ports.";
    // Id and name both go into the message, as "minicom (4242)".
    OpenFailure held = failureOf(Kind::InUse);
    held.holder = serial::PortHolder{4242, QStringLiteral("minicom")};
    QTest::newRow("held by a live program")
        << held
        << "Cannot open /dev/ttyUSB0: the port is in use by minicom (4242). Close that program, "
           "or name another device with --port.";
    // No holder is set here, so the text falls back to "another program".
    QTest::newRow("held by a program nobody names")
        << failureOf(Kind::InUse)
        << "Cannot open /dev/ttyUSB0: the port is in use by another program. Close it, or name "
           "another device with --port.";
    // This message is for a dead owner's lock that cannot be removed. One that can be removed does
    // not stop the port from opening, as staleLockOfADeadProcessDoesNotBlock() shows.
    OpenFailure stale = failureOf(Kind::StaleLock);
    stale.lockFile = QStringLiteral("/var/lock/LCK..ttyUSB0");
    stale.lockPid = 77;
    QTest::newRow("stale lock of a dead process")
        << stale
        << "Cannot open /dev/ttyUSB0: its lock file /var/lock/LCK..ttyUSB0 belongs to process "
           "77, which no longer runs, and cannot be removed. Remove /var/lock/LCK..ttyUSB0 and "
           "try again.";
    // The group comes from the failure itself, so the advice names whatever group is given there.
    OpenFailure denied = failureOf(Kind::NoPermission);
    denied.systemReason = QStringLiteral("Permission denied");
    denied.group = QStringLiteral("dialout");
    QTest::newRow("EACCES") << denied
                            << "Cannot open /dev/ttyUSB0: Permission denied. Add your account to "
                               "the group that owns the device (dialout) and log in again.";
    // With no known remedy the message is the system's reason alone, without advice and without a
    // full stop.
    OpenFailure other = failureOf(Kind::Other);
    other.systemReason = QStringLiteral("Input/output error");
    QTest::newRow("anything else") << other << "Cannot open /dev/ttyUSB0: Input/output error";
}

void TstSerialOpenFailure::messageNamesTheRemedy()
{
    QFETCH(OpenFailure, failure);
    QFETCH(QString, message);
    // The text is built from the struct alone. No device is opened, so /dev/ttyUSB0 need not
    // exist.
    QCOMPARE(serial::openFailureMessage(failure), message);
}

void TstSerialOpenFailure::failureIsToldByKind_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("said");

    // Static, because the rows hold only paths and the test function uses them after this one has
    // returned. A local directory would be deleted by then, and its rows would meet a missing
    // device.
    static QTemporaryDir dir;
    QFile plain(dir.filePath(QStringLiteral("plain-file")));
    // Opening for writing creates the file. It stays on disk when the QFile goes out of scope.
    plain.open(QIODevice::WriteOnly);
    QTest::newRow("missing") << "/dev/relay-panel-no-such-device"
                             << "no such device";
    QTest::newRow("a directory") << dir.path() << "it is a directory";
    QTest::newRow("a plain file") << plain.fileName() << "not a terminal device";
    // A character device like a serial port, but no terminal, so looking at the file type alone
    // would not tell the two apart.
    QTest::newRow("a device that is no terminal") << "/dev/null"
                                                  << "not a terminal device";
}

void TstSerialOpenFailure::failureIsToldByKind()
{
    QFETCH(QString, device);
    QFETCH(QString, said);
    serial::Port port;
    port.setDeviceName(device);
    port.setSettings(serial::boardLineSettings());
    QVERIFY(!port.open());
    // Checks the fixed start and then only the part that tells the kind. The full wording is
    // covered by messageNamesTheRemedy().
    QVERIFY2(port.errorString().startsWith(QStringLiteral("Cannot open ") + device +
                                           QStringLiteral(": ")),
             qPrintable(port.errorString()));
    QVERIFY2(port.errorString().contains(said), qPrintable(port.errorString()));
}

void TstSerialOpenFailure::portInUseNamesTheProgramHoldingIt()
{
    // Declared before the holder, so the holder is stopped before its pseudo-terminal goes away.
    PtyPair board;
    Holder holder;
    QVERIFY(holder.start(board.devicePath()));
    // Until the lock names relayctl, the open below could come first and succeed.
    QTRY_VERIFY_WITH_TIMEOUT(holder.holds(board.devicePath()), 30000);

    serial::Port port;
    port.setDeviceName(board.devicePath());
    port.setSettings(serial::boardLineSettings());
    QVERIFY(!port.open());
    QCOMPARE(port.errorString(),
             QStringLiteral("Cannot open %1: the port is in use by relayctl (%2). Close that "
                            "program, or name another device with --port.")
                 .arg(board.devicePath())
                 .arg(holder.process.processId()));
}

// Writes a lock by hand for a process that has ended, checks that both lookups see nobody alive,
// then opens the port over it.
void TstSerialOpenFailure::staleLockOfADeadProcessDoesNotBlock()
{
    PtyPair board;
    const QString lockPath = serial::lockFilePath(board.devicePath());
    QVERIFY(!lockPath.isEmpty());
    const qint64 deadPid = pidOfAnEndedProcess();
    {
        // The inner scope closes the file, so its content is on disk before the lookups read it.
        QFile lock(lockPath);
        QVERIFY(lock.open(QIODevice::WriteOnly | QIODevice::Truncate));
        lock.write(QByteArray::number(deadPid) + "\nrelay-panel\n\n");
    }
    QVERIFY(!serial::portLock(board.devicePath())->alive);
    // The lock file is there, but a dead owner does not count as a holder.
    QVERIFY(!serial::portHolder(board.devicePath()));

    serial::Port port;
    port.setDeviceName(board.devicePath());
    port.setSettings(serial::boardLineSettings());
    QVERIFY2(port.open(), qPrintable(port.errorString()));
    // The lock now carries this process's id: it was taken over, not merely ignored.
    QCOMPARE(serial::portLock(board.devicePath())->pid, QCoreApplication::applicationPid());
}

// What a power cut or a crash leaves in the lock directory names no live
// process: the next program takes the port over.
void TstSerialOpenFailure::lockNamingNoLiveProcessIsTakenOver_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("an empty lock file") << QByteArray();
    QTest::newRow("garbage") << QByteArray("\x93\x01zz\xff\n\n");
    // A signal to process 0 goes to the caller's own process group, so probing for life with
    // kill() would succeed and 0 needs a check of its own.
    QTest::newRow("process 0") << QByteArray("0\n");
    // The id is padded on the left to ten places: 4321 becomes six spaces and the four digits.
    QTest::newRow("a process id alone, of a process that ended")
        << QString::asprintf("%10lld\n", pidOfAnEndedProcess()).toLatin1();
}

void TstSerialOpenFailure::lockNamingNoLiveProcessIsTakenOver()
{
    QFETCH(QByteArray, content);
    PtyPair board;
    const QString lockPath = serial::lockFilePath(board.devicePath());
    QVERIFY(!lockPath.isEmpty());
    // Runs on an early return from a failed QVERIFY too. It stands before the port, so the port is
    // closed before the file is removed.
    const auto removeLock = qScopeGuard([&] { QFile::remove(lockPath); });
    {
        QFile lock(lockPath);
        // NewOnly fails if the file already exists, so the port meets exactly the content of this
        // row.
        QVERIFY(lock.open(QIODevice::WriteOnly | QIODevice::NewOnly));
        QCOMPARE(lock.write(content), content.size());
        // Flushed before the time is set: bytes still in the buffer would be written on closing
        // and move the modification time back to now.
        QVERIFY(lock.flush());
        // Written moments before the power went, as a clock restored at
        // boot tells it (boards without a clock of their own), and not being
        // written this instant.
        QVERIFY(lock.setFileTime(QDateTime::currentDateTime().addSecs(-5),
                                 QFileDevice::FileModificationTime));
    }

    serial::Port port;
    port.setDeviceName(board.devicePath());
    port.setSettings(serial::boardLineSettings());
    QVERIFY2(port.open(), qPrintable(port.errorString()));
    QCOMPARE(serial::portLock(board.devicePath())->pid, QCoreApplication::applicationPid());
}

// Other serial programs write their lock as the process id alone, padded to
// ten places (UUCP style); the port stays theirs while they run.
void TstSerialOpenFailure::liveLockOfAnotherProgramIsHonoured_data()
{
    QTest::addColumn<QString>("format");
    // Each format has one %lld, which must match the 64-bit process id passed to asprintf() later.
    QTest::newRow("UUCP style, padded") << "%10lld\n";
    QTest::newRow("the process id alone") << "%lld\n";
}

void TstSerialOpenFailure::liveLockOfAnotherProgramIsHonoured()
{
    QFETCH(QString, format);
    PtyPair board;
    QProcess other;
    // sleep never touches the port, so the lock file is the only thing that can make the open
    // below fail.
    other.start(QStringLiteral("sleep"), {QStringLiteral("600")});
    QVERIFY(other.waitForStarted());
    // Guards run in reverse order: the lock file goes first and then the process it names, also
    // after a failed check.
    const auto stop = qScopeGuard([&] {
        other.kill();
        other.waitForFinished();
    });
    const QString lockPath = serial::lockFilePath(board.devicePath());
    QVERIFY(!lockPath.isEmpty());
    const auto removeLock = qScopeGuard([&] { QFile::remove(lockPath); });
    {
        QFile lock(lockPath);
        QVERIFY(lock.open(QIODevice::WriteOnly | QIODevice::NewOnly));
        lock.write(QString::asprintf(qPrintable(format), other.processId()).toLatin1());
    }

    serial::Port port;
    port.setDeviceName(board.devicePath());
    port.setSettings(serial::boardLineSettings());
    QVERIFY(!port.open());
    // The lock holds only a number, so the name "sleep" has to be looked up from the running
    // process.
    QCOMPARE(port.errorString(),
             QStringLiteral("Cannot open %1: the port is in use by sleep (%2). Close that "
                            "program, or name another device with --port.")
                 .arg(board.devicePath())
                 .arg(other.processId()));
    // A refused open must leave the other program's lock in place.
    QVERIFY(QFile::exists(lockPath));
}

void TstSerialOpenFailure::holderOfAPortIsFound()
{
    PtyPair board;
    // With nobody on the line there is no holder, so the one found later is the relayctl started
    // here.
    QVERIFY(!serial::portHolder(board.devicePath()));
    Holder holder;
    QVERIFY(holder.start(board.devicePath()));
    QTRY_VERIFY_WITH_TIMEOUT(holder.holds(board.devicePath()), 30000);
    const auto found = serial::portHolder(board.devicePath());
    QVERIFY(found);
    QCOMPARE(found->pid, holder.process.processId());
    QCOMPARE(found->name, QStringLiteral("relayctl"));
    // The same program seen through its open descriptors.
    QVERIFY(serial::processesUsing(board.devicePath()).contains(*found));
}

void TstSerialOpenFailure::lineOfAKilledProgramOpensAgain()
{
    PtyPair board;
    // Like the simulated board, the test keeps the line itself open, so the
    // settings the killed program left stay on it.
    const int keep =
        ::open(QFile::encodeName(board.devicePath()).constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    // O_NOCTTY keeps the line from becoming the test's controlling terminal, and O_CLOEXEC keeps
    // the descriptor out of the relayctl started below.
    QVERIFY(keep >= 0);
    {
        Holder holder;
        QVERIFY(holder.start(board.devicePath()));
        QTRY_VERIFY_WITH_TIMEOUT(holder.holds(board.devicePath()), 30000);
        // The lock can appear before the line is configured. Waiting for the speed as well makes
        // sure the killed program leaves its settings behind.
        QTRY_VERIFY(lineAt2400(board));
        ::kill(static_cast<pid_t>(holder.process.processId()), SIGKILL);
        // Reaps the process, so the id in its lock names nobody alive when the port is opened
        // below.
        QVERIFY(holder.process.waitForFinished());
        // CrashExit means ended by a signal, so relayctl had no chance to clean up after itself.
        QCOMPARE(holder.process.exitStatus(), QProcess::CrashExit);
    }
    // The first round meets what the killed program left, the second what an ordinary close
    // leaves, as the port is destroyed at the end of each round.
    for (int attempt = 0; attempt < 2; ++attempt) {
        serial::Port port;
        port.setDeviceName(board.devicePath());
        port.setSettings(serial::boardLineSettings());
        QVERIFY2(port.open(), qPrintable(port.errorString()));
        const termios settings = board.lineSettings();
        QCOMPARE(cfgetospeed(&settings), speed_t(B2400));
    }
    ::close(keep);
}

void TstSerialOpenFailure::newPseudoTerminalIsNeverOneStillLocked()
{
    // A program closing its line takes its lock file away only after the device: for a
    // moment the number of a closed pseudo-terminal is free while its lock still stands.
    auto closing = std::make_unique<PtyPair>();
    // Kept as a copy, since the pair is destroyed before the path is compared.
    const QString lockedPath = closing->devicePath();
    const QString lockPath = serial::lockFilePath(lockedPath);
    QVERIFY(!lockPath.isEmpty());
    {
        QFile lock(lockPath);
        QVERIFY(lock.open(QIODevice::WriteOnly | QIODevice::NewOnly));
        // The lock names this test process, which is alive, so it cannot pass for a stale one.
        lock.write(QByteArray::number(QCoreApplication::applicationPid()) + '\n' +
                   QCoreApplication::applicationName().toLocal8Bit() + "\n\n");
    }
    const auto removeLock = qScopeGuard([&] { QFile::remove(lockPath); });
    serial::Port refused;
    refused.setDeviceName(lockedPath);
    refused.setSettings(serial::boardLineSettings());
    // Shows that the lock really blocks the device, even though it carries the id of the process
    // that asks.
    QVERIFY(!refused.open());
    // Frees the number of the pseudo-terminal while the lock file stays.
    closing.reset();

    PtyPair board;
    QVERIFY(board.isValid());
    // The system may give the freed number to the next pseudo-terminal at once. PtyPair has to
    // pass over it while the lock stands, or the open below would be refused.
    QVERIFY2(board.devicePath() != lockedPath, qPrintable(lockedPath));
    serial::Port port;
    port.setDeviceName(board.devicePath());
    port.setSettings(serial::boardLineSettings());
    QVERIFY2(port.open(), qPrintable(port.errorString()));
}

void TstSerialOpenFailure::oneDeviceIsOneLockWhateverItsName_data()
{
    // How the first program names the device, and how the second one does.
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::newRow("the device, then a link to it") << "device"
                                                   << "link";
    QTest::newRow("a link, then the device") << "link"
                                             << "device";
    // Neither name is the device's own and the two differ, so a lock named after the given path
    // would not be shared.
    QTest::newRow("two links to one device") << "link"
                                             << "other link";
    QTest::newRow("the device twice") << "device"
                                      << "device";
}

// Starts one relayctl under the first name and a second under the other, and expects the second to
// be refused with the first one's process id.
void TstSerialOpenFailure::oneDeviceIsOneLockWhateverItsName()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    PtyPair board;
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("relay-board"));
    const QString otherLink = dir.filePath(QStringLiteral("by-id-relay-board"));
    QVERIFY(QFile::link(board.devicePath(), link));
    QVERIFY(QFile::link(board.devicePath(), otherLink));
    // Any name other than "device" and "link" means the other link, so new rows must keep to these
    // spellings.
    const auto pathOf = [&](const QString& name) {
        return name == u"device" ? board.devicePath() : name == u"link" ? link : otherLink;
    };

    Holder holder;
    QVERIFY(holder.start(pathOf(first)));
    // Waits for the line's speed and not for the lock, so the wait does not depend on the lock
    // naming that is being tested.
    QTRY_VERIFY_WITH_TIMEOUT(lineAt2400(board), 10000);

    // The second program runs as root here as well: the lock holds all the same.
    QProcess relayctl;
    relayctl.start(QStringLiteral(RELAYCTL_PATH), {QStringLiteral("--port"), pathOf(second),
                                                   QStringLiteral("on"), QStringLiteral("1")});
    QVERIFY(relayctl.waitForFinished(20000));
    const QString err = QString::fromLocal8Bit(relayctl.readAllStandardError());
    QVERIFY2(relayctl.exitCode() != 0, qPrintable(err));
    const QString holderText =
        QStringLiteral("in use by relayctl (%1)").arg(holder.process.processId());
    QVERIFY2(err.contains(holderText), qPrintable(err));
    // Nothing arrived at the board, so the refused program sent no part of its command.
    QCOMPARE(board.read(1, 200), QByteArray());
}

// QProcess and the polling macros need an application object. A QCoreApplication is enough, so no
// display is required.
QTEST_GUILESS_MAIN(TstSerialOpenFailure)
#include "tst_serial_open_failure.moc"
