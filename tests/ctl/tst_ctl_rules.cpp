// SPDX-License-Identifier: MIT
#include "support/pty_pair.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

// relayctl under a board's rules, on a pseudo-terminal that plays the board:
// a pulse's OFF, a stop during a pulse, a board file's port, names and
// interlock, and a board file that cannot work.
namespace {

// Upper limits, not delays: a wait ends as soon as the process exits or the five bytes arrive, so
// large values only slow down a failing run.
constexpr int kFinishMs = 30000;
constexpr int kFrameMs = 10000;

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

// Returns without waiting for the process to be up; callers synchronise by reading its first frame
// or waiting for its exit. The environment has to be set before start(), since the child gets its
// copy at launch.
void start(QProcess& process, const QStringList& arguments)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A run that forgets its port fails rather than opening the console.
    env.insert(QStringLiteral("RELAY_PORT"), QStringLiteral("/dev/nonexistent-relay"));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(RELAYCTL_PATH), arguments);
}

// Gives back an empty path when opening or writing fails. The QFile is closed as the function
// returns, so the text is flushed before the caller hands the path to relayctl. The directory must
// outlive that run, because QTemporaryDir deletes its contents when destroyed.
QString writeFile(const QTemporaryDir& dir, const QByteArray& text)
{
    const QString path = dir.filePath(QStringLiteral("boards.toml"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        return {};
    return path;
}

} // namespace

// Frames here are five bytes: AA AA, the channel, AA for on or 55 for off, and the XOR of channel
// and state. Channel 3 on ends in 03 ^ AA = A9, channel 3 off in 03 ^ 55 = 56. Each test declares
// its PtyPair before its QProcess, so when a failed check returns early the child is killed before
// its line goes away.
class TstCtlRules : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    void pulseSwitchesOffAfterItsTime();
    void stopDuringPulseStillSendsTheOff_data();
    void stopDuringPulseStillSendsTheOff();
    void boardFileGivesPortNamesAndInterlock();
    void boardFileThatCannotWorkSendsNothing();
};

void TstCtlRules::pulseSwitchesOffAfterItsTime()
{
    PtyPair pty;
    QVERIFY(pty.isValid());
    QProcess relayctl;
    start(relayctl, {"pulse", "3", "0.7", "--port", pty.devicePath()});
    QCOMPARE(pty.read(5, kFrameMs).toHex(' '), hex("aaaa03aaa9").toHex(' '));
    // The clock starts once the ON has been read here, slightly after it was sent, so the measured
    // time can fall a little under 700 ms. The 690 limit below allows 10 ms for that.
    QElapsedTimer sinceOn;
    sinceOn.start();
    QCOMPARE(pty.read(5, kFrameMs).toHex(' '), hex("aaaa035556").toHex(' '));
    const qint64 onFor = sinceOn.elapsed();
    qInfo("the relay was on for %lld ms of a 700 ms pulse", onFor);
    // Never shorter than asked; the line's own delay can only add.
    QVERIFY2(onFor >= 690, qPrintable(QString::number(onFor)));
    QVERIFY(relayctl.waitForFinished(kFinishMs));
    QCOMPARE(relayctl.exitCode(), 0);
    QCOMPARE(relayctl.readAllStandardError(), QByteArray());
    QCOMPARE(pty.strayBytes(), QByteArray());
}

void TstCtlRules::stopDuringPulseStillSendsTheOff_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<QByteArray>("name");

    QTest::newRow("SIGTERM") << SIGTERM << QByteArray("SIGTERM");
    QTest::newRow("SIGINT") << SIGINT << QByteArray("SIGINT");
}

void TstCtlRules::stopDuringPulseStillSendsTheOff()
{
    QFETCH(int, signalNumber);
    QFETCH(QByteArray, name);

    PtyPair pty;
    QVERIFY(pty.isValid());
    QProcess relayctl;
    // With an hour to run, an OFF that arrives within the 10 s read limit can only come from the
    // signal. Reading the ON first makes sure the signal lands inside the pulse.
    start(relayctl, {"pulse", "9", "1h", "--port", pty.devicePath()});
    QCOMPARE(pty.read(5, kFrameMs).toHex(' '), hex("aaaa09aaa3").toHex(' '));
    QCOMPARE(::kill(pid_t(relayctl.processId()), signalNumber), 0);
    QCOMPARE(pty.read(5, kFrameMs).toHex(' '), hex("aaaa09555c").toHex(' '));
    QVERIFY(relayctl.waitForFinished(kFinishMs));
    QCOMPARE(relayctl.exitStatus(), QProcess::NormalExit);
    QCOMPARE(relayctl.exitCode(), 1);
    // The count covers both the ON and the early OFF, hence 2 of 2, yet the exit status is 1
    // because the pulse was cut short.
    QCOMPARE(relayctl.readAllStandardError(),
             "relayctl: stopped by " + name + "; the pulse ended early (2 of 2 frames sent)\n");
    QCOMPARE(pty.strayBytes(), QByteArray());
}

void TstCtlRules::boardFileGivesPortNamesAndInterlock()
{
    PtyPair pty;
    QVERIFY(pty.isValid());
    QTemporaryDir dir;
    const QString file =
        writeFile(dir, "[[board]]\nid = \"greenhouse\"\nport = \"" + pty.devicePath().toUtf8() +
                           "\"\nnames = { 5 = \"Pump up\", 6 = \"Pump down\" }\n"
                           "interlock = [[5, 6]]\ndead-time = \"0.6s\"\n");
    QVERIFY(!file.isEmpty());
    QProcess relayctl;
    // No --port is given and RELAY_PORT points nowhere, so frames can reach the pty only through
    // the board file's port. The lower-case name must still match "Pump down", channel 6. The zero
    // gap leaves the dead time as the only reason for a pause between the frames.
    start(relayctl, {"--config", file, "on", "pump down", "--gap", "0"});
    // The other direction goes off first, and the ON waits the dead time.
    QCOMPARE(pty.read(5, kFrameMs).toHex(' '), hex("aaaa055550").toHex(' '));
    QElapsedTimer sinceOff;
    sinceOff.start();
    QCOMPARE(pty.read(5, kFrameMs).toHex(' '), hex("aaaa06aaac").toHex(' '));
    const qint64 dead = sinceOff.elapsed();
    qInfo("ON %lld ms after the group's OFF, dead time 600 ms", dead);
    QVERIFY2(dead >= 590, qPrintable(QString::number(dead)));
    QVERIFY(relayctl.waitForFinished(kFinishMs));
    QCOMPARE(relayctl.readAllStandardError(), QByteArray());
    QCOMPARE(relayctl.exitCode(), 0);
}

void TstCtlRules::boardFileThatCannotWorkSendsNothing()
{
    PtyPair pty;
    QVERIFY(pty.isValid());
    QTemporaryDir dir;
    const QString file =
        writeFile(dir, "[[board]]\nid = \"b1\"\nport = \"" + pty.devicePath().toUtf8() +
                           "\"\ninterlock = [[5, 6], [6, 7]]\n");
    QProcess relayctl;
    start(relayctl, {"--config", file, "on", "5"});
    QVERIFY(relayctl.waitForFinished(kFinishMs));
    QCOMPARE(relayctl.exitCode(), 2);
    QCOMPARE(QString::fromUtf8(relayctl.readAllStandardError()),
             QStringLiteral("relayctl: %1:4:23: channel 6 is already in an interlock group at "
                            "4:18. Try 'relayctl --help'.\n")
                 .arg(file));
    // The file names this pty as its port, so a frame sent despite the error would show up here.
    QCOMPARE(pty.strayBytes(), QByteArray());
}

QTEST_GUILESS_MAIN(TstCtlRules)
#include "tst_ctl_rules.moc"
