// SPDX-License-Identifier: MIT
#include "support/pty_pair.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

namespace {

// Runs the real relayctl program against a pseudo-terminal that plays the relay board, and checks
// what a user or a script would see. A test usually opens a PtyPair, starts the process with the
// slave's path as its port, then reads frames and writes answers on the master side. Afterwards it
// compares exit code, standard output and standard error. The order matters where a test talks
// with a running process: an answer may be written only after its frame was read, and some checks
// hold only while the port is still open.
constexpr int kFinishMs = 30000;
// Both times are upper limits, not delays: one for a single step in the middle of a run, the
// longer one mainly for a whole run. They are generous so that a slow machine does not fail a
// test.
constexpr int kFrameMs = 10000;
const QString kMissingPort = QStringLiteral("/dev/nonexistent-relay");

QStringList words(const QString& arguments)
{
    return arguments.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// RELAY_PORT points nowhere unless a test says otherwise, so a run that
// forgets its --port fails instead of opening the machine's own console.
QProcessEnvironment environment(const QString& relayPort = kMissingPort)
{
    // The rest of the environment is inherited; insert replaces any RELAY_PORT already set on the
    // machine, so the developer's own setting cannot reach a test.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("RELAY_PORT"), relayPort);
    return env;
}

void start(QProcess& process, const QStringList& arguments,
           const QProcessEnvironment& env = environment())
{
    process.setProcessEnvironment(env);
    // The arguments go to the program as a list without a shell, so a device path stays one word
    // whatever it contains. The call returns before the process is up; callers wait for its
    // effects.
    process.start(QStringLiteral(RELAYCTL_PATH), arguments);
}

// The board is listening: relayctl has opened the slave and set its line.
bool lineIsOpen(const PtyPair& pty)
{
    // Master and slave of a pseudo-terminal share their line settings, so they can be read from
    // the test's side. A new Linux pseudo-terminal starts at another speed, so 2400 baud appears
    // only once relayctl has set it.
    const termios line = pty.lineSettings();
    return cfgetospeed(&line) == B2400;
}

// fromHex skips characters that are not hex digits, so blanks may group the frames in a long
// literal without changing the bytes.
QByteArray frame(const char* hex)
{
    return QByteArray::fromHex(hex);
}

} // namespace

// The slots cover the program as a whole, down to the bytes on the line and the exit status.
// Details of parsing belong to the plan tests, so the tables here take only a few lines of each
// kind.
class TstCtlRelayctl : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    void sendsExactBytes_data();
    void sendsExactBytes();
    void setsBoardLineSettings();
    void printsEachAnswer();
    void missingAnswerExitsOne();
    void exitStatus_data();
    void exitStatus();
    void refusedLineSendsNothing();
    void portComesFromVariableOrOption_data();
    void portComesFromVariableOrOption();
    void scanPrintsAnsweredChannels();
    void scanWithoutAnswerExitsOne();
    void listenPrintsUntilSignal_data();
    void listenPrintsUntilSignal();
    void listenEndsAfterSeconds();
    void listenReportsLostPort();
    void lostPortMidwayExitsOne();
    void waitPortSendsOnceTheDeviceAppears();
    void waitPortSaysOnceWhatItWaitsFor();
    void verbosePrintsEachFrameAsItGoes();
};

void TstCtlRelayctl::sendsExactBytes_data()
{
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<QByteArray>("bytes");

    // With no --gap the default pause runs between the frames; the bytes must still arrive
    // complete and in order.
    QTest::newRow("on 3 5 with the usual gap") << "on 3 5" << frame("aaaa03aaa9aaaa05aaaf");
    QTest::newRow("off 16") << "off 16" << frame("aaaa105545");
    QTest::newRow("all on") << "all on --gap 0"
                            << frame("aaaa01aaab aaaa02aaa8 aaaa03aaa9 aaaa04aaae"
                                     "aaaa05aaaf aaaa06aaac aaaa07aaad aaaa08aaa2"
                                     "aaaa09aaa3 aaaa0aaaa0 aaaa0baaa1 aaaa0caaa6"
                                     "aaaa0daaa7 aaaa0eaaa4 aaaa0faaa5 aaaa10aaba");
    QTest::newRow("all off") << "all off --gap 0"
                             << frame("aaaa015554 aaaa025557 aaaa035556 aaaa045551"
                                      "aaaa055550 aaaa065553 aaaa075552 aaaa08555d"
                                      "aaaa09555c aaaa0a555f aaaa0b555e aaaa0c5559"
                                      "aaaa0d5558 aaaa0e555b aaaa0f555a aaaa105545");
    // 9a is not a valid check byte for these values, and the frame has to go out untouched.
    QTest::newRow("send raw") << "send 12 34 56 78 9a" << frame("123456789a");
    QTest::newRow("a list with a range, in capitals") << "ON 1-3,5 --gap 0"
                                                      << frame("aaaa01aaab"
                                                               "aaaa02aaa8"
                                                               "aaaa03aaa9"
                                                               "aaaa05aaaf");
    QTest::newRow("all OFF") << "All OFF --gap 0"
                             << frame("aaaa015554aaaa025557aaaa035556aaaa045551aaaa055550"
                                      "aaaa065553aaaa075552aaaa08555daaaa09555caaaa0a555f"
                                      "aaaa0b555eaaaa0c5559aaaa0d5558aaaa0e555baaaa0f555a"
                                      "aaaa105545");
    // The typed 00 is replaced by 07 XOR 66 = 61 before sending.
    QTest::newRow("send --fix-check") << "send AA AA 07 66 00 --fix-check" << frame("aaaa076661");
}

void TstCtlRelayctl::sendsExactBytes()
{
    QFETCH(QString, arguments);
    QFETCH(QByteArray, bytes);

    PtyPair pty;
    QVERIFY(pty.isValid());
    QProcess relayctl;
    start(relayctl, words(arguments) << QStringLiteral("--port") << pty.devicePath());
    // Returns once the expected number of bytes is there, so the frames are collected while
    // relayctl is still sending them.
    const QByteArray sent = pty.read(bytes.size(), kFinishMs);
    QVERIFY(relayctl.waitForFinished(kFinishMs));
    // Standard error is compared before the exit code, so a failing run shows its own message and
    // not just a number.
    QCOMPARE(relayctl.readAllStandardError(), QByteArray());
    QCOMPARE(relayctl.exitCode(), 0);
    QCOMPARE(sent.toHex(' '), bytes.toHex(' '));
    // The first read stops at the expected length. Whatever is left after the process has ended
    // would be bytes too many.
    QCOMPARE(pty.readAvailable().toHex(' '), QByteArray());
}

void TstCtlRelayctl::setsBoardLineSettings()
{
    PtyPair pty;
    QVERIFY(pty.isValid());
    QProcess relayctl;
    // Waiting for an answer keeps the port open while the line is examined.
    start(relayctl, {"on", "5", "--wait-reply", "30", "--port", pty.devicePath()});
    QCOMPARE(pty.read(5, kFrameMs).toHex(' '), frame("aaaa05aaaf").toHex(' '));

    // Read after the first frame has arrived, which proves that the port is open and set up.
    const termios line = pty.lineSettings();
    QCOMPARE(cfgetospeed(&line), speed_t(B2400));
    QCOMPARE(cfgetispeed(&line), speed_t(B2400));
    // A Linux pseudo-terminal drops PARENB whatever is asked, but keeps
    // PARODD, which only odd parity sets.
    QVERIFY(line.c_cflag & PARODD);
    // CSIZE is a field of several bits, so the masked value is compared as a whole; testing for
    // CS8 with a plain AND would not be exact.
    QCOMPARE(line.c_cflag & CSIZE, tcflag_t(CS8));
    QVERIFY(!(line.c_cflag & CSTOPB));

    // Answering releases relayctl from its 30 s reply wait, which is as long as the test's own
    // limit for the process to finish.
    QVERIFY(pty.write(frame("aaaa05aaaf")));
    QVERIFY(relayctl.waitForFinished(kFinishMs));
    QCOMPARE(relayctl.exitCode(), 0);
}

void TstCtlRelayctl::printsEachAnswer()
{
    PtyPair pty;
    QVERIFY(pty.isValid());
    QProcess relayctl;
    start(relayctl,
          {"off", "3", "12", "--gap", "0", "--wait-reply", "30", "--port", pty.devicePath()});
    // Answer in two pieces: the reply is five bytes however they arrive.
    QCOMPARE(pty.read(5, kFrameMs).toHex(' '), frame("aaaa035556").toHex(' '));
    // Three bytes and then two: relayctl has to collect them until it has five, and may not take
    // the first piece for a whole answer.
    QVERIFY(pty.write(frame("aaaa03")));
    QVERIFY(pty.write(frame("5556")));
    // The second frame can be read only now, since relayctl waits for the first answer before it
    // goes on.
    QCOMPARE(pty.read(5, kFrameMs).toHex(' '), frame("aaaa0c5559").toHex(' '));
    QVERIFY(pty.write(frame("aaaa0c5559")));

    QVERIFY(relayctl.waitForFinished(kFinishMs));
    QCOMPARE(relayctl.readAllStandardError(), QByteArray());
    QCOMPARE(relayctl.exitCode(), 0);
    // Answers read as every frame a program shows a person.
    QCOMPARE(relayctl.readAllStandardOutput(), QByteArray("AA AA 03 55 56\n"
                                                          "AA AA 0C 55 59\n"));
}

void TstCtlRelayctl::missingAnswerExitsOne()
{
    PtyPair pty;
    QVERIFY(pty.isValid());
    QProcess relayctl;
    start(relayctl, {"on", "5", "7", "--wait-reply", "0.3", "--port", pty.devicePath()});
    QCOMPARE(pty.read(5, kFrameMs).toHex(' '), frame("aaaa05aaaf").toHex(' '));
    // Two of five bytes, so the 0.3 s run out with an incomplete answer. That must count as no
    // answer, with the piece received quoted in the message.
    QVERIFY(pty.write(frame("aaaa")));

    QVERIFY(relayctl.waitForFinished(kFinishMs));
    QCOMPARE(relayctl.exitCode(), 1);
    const QString error = QString::fromLocal8Bit(relayctl.readAllStandardError());
    QVERIFY2(
        error.startsWith(
            QStringLiteral("relayctl: no answer from %1 to AA AA 05 AA AF").arg(pty.devicePath())),
        qPrintable(error));
    QVERIFY2(error.contains(QStringLiteral("(only AA AA)")), qPrintable(error));
    // Without its answer the next channel is not switched.
    QCOMPARE(pty.readAvailable().toHex(' '), QByteArray());
}

void TstCtlRelayctl::exitStatus_data()
{
    // The rows show three outcomes: 0 for success, 1 when the port fails, 2 when the command line
    // is refused.
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error"); // empty: nothing on stderr
    QTest::addColumn<QString>("output");

    // No --port is given and RELAY_PORT names a device that does not exist, so status 0 shows that
    // a dry run opens nothing.
    QTest::newRow("dry run") << "on 5 --dry-run" << 0 << QString() << "AA AA 05 AA AF\n";
    // Only the first frame of the scan is listed, because the output is compared by its beginning.
    QTest::newRow("dry run of a scan needs no port")
        << "scan --dry-run --port /dev/nonexistent-relay" << 0 << QString() << "AA AA 00 55 55\n";
    QTest::newRow("version") << "--version" << 0 << QString() << "relayctl ";
    QTest::newRow("missing port") << "on 3 --port /dev/nonexistent-relay" << 1
                                  << "relayctl: cannot open /dev/nonexistent-relay: " << QString();
    // The path comes from the default environment that start() sets up, not from the row's own
    // arguments.
    QTest::newRow("missing port from RELAY_PORT")
        << "listen" << 1 << "relayctl: cannot open /dev/nonexistent-relay: " << QString();
    QTest::newRow("bad channel") << "on 17" << 2 << "relayctl: bad channel '17'" << QString();
    QTest::newRow("unknown command") << "flip 3" << 2 << "relayctl: unknown command" << QString();
    QTest::newRow("unknown option") << "on 3 --now" << 2 << "relayctl: unknown option" << QString();
    QTest::newRow("missing arguments")
        << "send AA AA" << 2 << "relayctl: send takes exactly" << QString();
    QTest::newRow("bad hex byte") << "send AA AA 05 AA ZZ" << 2 << "relayctl: bad byte 'ZZ'"
                                  << QString();
}

void TstCtlRelayctl::exitStatus()
{
    QFETCH(QString, arguments);
    QFETCH(int, status);
    QFETCH(QString, error);
    QFETCH(QString, output);

    QProcess relayctl;
    start(relayctl, words(arguments));
    QVERIFY(relayctl.waitForFinished(kFinishMs));
    // Checked first because the exit code has no meaning after a crash.
    QCOMPARE(relayctl.exitStatus(), QProcess::NormalExit);
    QCOMPARE(relayctl.exitCode(), status);
    const QString errorText = QString::fromLocal8Bit(relayctl.readAllStandardError());
    if (error.isEmpty()) {
        QCOMPARE(errorText, QString());
    } else {
        QVERIFY2(errorText.startsWith(error), qPrintable(errorText));
        // Exactly one newline, and that at the end, means one complete line. A script reading
        // standard error can rely on that.
        QCOMPARE(errorText.count(QLatin1Char('\n')), 1);
        QVERIFY(errorText.endsWith(QLatin1Char('\n')));
    }
    const QString outputText = QString::fromLocal8Bit(relayctl.readAllStandardOutput());
    QVERIFY2(outputText.startsWith(output), qPrintable(outputText));
    // Any text starts with an empty string, so the check above cannot notice unexpected output.
    // This one does: a row with an empty expectation requires empty output.
    QCOMPARE(outputText.isEmpty(), output.isEmpty());
}

void TstCtlRelayctl::refusedLineSendsNothing()
{
    PtyPair pty;
    QVERIFY(pty.isValid());
    QProcess relayctl;
    // 3 and 4 are good channels and come before the bad one. The whole line is checked before the
    // first byte goes out, so not even they are switched.
    start(relayctl, {"on", "3", "4", "40", "--port", pty.devicePath()});
    QVERIFY(relayctl.waitForFinished(kFinishMs));
    QCOMPARE(relayctl.exitCode(), 2);
    QCOMPARE(pty.readAvailable().toHex(' '), QByteArray());
}

void TstCtlRelayctl::portComesFromVariableOrOption_data()
{
    QTest::addColumn<bool>("portInVariable");
    QTest::addColumn<bool>("portAsOption");

    QTest::newRow("RELAY_PORT") << true << false;
    // The variable holds the missing port in this row, so bytes reaching the pseudo-terminal prove
    // that the option was used.
    QTest::newRow("--port wins over RELAY_PORT") << false << true;
}

void TstCtlRelayctl::portComesFromVariableOrOption()
{
    QFETCH(bool, portInVariable);
    QFETCH(bool, portAsOption);

    PtyPair pty;
    QVERIFY(pty.isValid());
    QStringList arguments{"on", "9"};
    if (portAsOption)
        arguments << "--port" << pty.devicePath();
    QProcess relayctl;
    // Exactly one of the two ways leads to the pseudo-terminal in each row; the other is absent or
    // points at the missing port.
    start(relayctl, arguments, environment(portInVariable ? pty.devicePath() : kMissingPort));
    const QByteArray sent = pty.read(5, kFinishMs);
    QVERIFY(relayctl.waitForFinished(kFinishMs));
    QCOMPARE(relayctl.readAllStandardError(), QByteArray());
    QCOMPARE(relayctl.exitCode(), 0);
    QCOMPARE(sent.toHex(' '), frame("aaaa09aaa3").toHex(' '));
}

void TstCtlRelayctl::scanPrintsAnsweredChannels()
{
    PtyPair pty;
    QVERIFY(pty.isValid());
    QProcess relayctl;
    start(relayctl, {"scan", "--gap", "0.05", "--port", pty.devicePath()});
    // This board has relays on channels 3 and 16 only, and a noisy line.
    QByteArray scanned;
    // Reads the 17 frames of the scan one by one, from address 0, and answers while the scan is
    // running, as a board would.
    for (int channel = 0; channel <= 16; ++channel) {
        const QByteArray bytes = pty.read(5, kFrameMs);
        scanned += bytes;
        // A stray byte in front shifts the answer by one, so relayctl has to find the frame inside
        // the incoming bytes and cannot just cut them into fives.
        if (channel == 3)
            QVERIFY(pty.write(QByteArray("\x07", 1) + bytes));
        // 16 is the last frame sent, so this answer is seen only if relayctl goes on reading after
        // its final frame.
        if (channel == 16)
            QVERIFY(pty.write(bytes));
    }
    QVERIFY(relayctl.waitForFinished(kFinishMs));
    QCOMPARE(relayctl.readAllStandardError(), QByteArray());
    QCOMPARE(relayctl.exitCode(), 0);
    QCOMPARE(relayctl.readAllStandardOutput(), QByteArray("answered: 3 16\n"));
    QCOMPARE(scanned.toHex(' '), frame("aaaa005555 aaaa015554 aaaa025557 aaaa035556 aaaa045551"
                                       "aaaa055550 aaaa065553 aaaa075552 aaaa08555d aaaa09555c"
                                       "aaaa0a555f aaaa0b555e aaaa0c5559 aaaa0d5558 aaaa0e555b"
                                       "aaaa0f555a aaaa105545")
                                     .toHex(' '));
}

void TstCtlRelayctl::scanWithoutAnswerExitsOne()
{
    PtyPair pty;
    QVERIFY(pty.isValid());
    QProcess relayctl;
    start(relayctl, {"scan", "--gap", "0", "--port", pty.devicePath()});
    // A frame with a wrong check byte is no answer.
    QCOMPARE(pty.read(5, kFrameMs).toHex(' '), frame("aaaa005555").toHex(' '));
    // 01 XOR 55 is 54, so the 00 at the end makes this frame invalid although its first four bytes
    // look right.
    QVERIFY(pty.write(frame("aaaa015500")));
    QVERIFY(relayctl.waitForFinished(kFinishMs));
    // The board's silence is an error for a script: status 1, with the reason on standard error
    // and nothing on standard output.
    QCOMPARE(relayctl.exitCode(), 1);
    QCOMPARE(relayctl.readAllStandardOutput(), QByteArray());
    QCOMPARE(QString::fromLocal8Bit(relayctl.readAllStandardError()),
             QStringLiteral("relayctl: no channel answered on %1\n").arg(pty.devicePath()));
}

void TstCtlRelayctl::listenPrintsUntilSignal_data()
{
    QTest::addColumn<int>("signalNumber");

    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGTERM") << SIGTERM;
}

void TstCtlRelayctl::listenPrintsUntilSignal()
{
    QFETCH(int, signalNumber);

    PtyPair pty;
    QVERIFY(pty.isValid());
    QProcess relayctl;
    start(relayctl, {"listen", "--port", pty.devicePath()});
    // Bytes written before relayctl has opened the port and set the line could be changed or
    // dropped by the terminal's initial settings, so the test waits for the 2400 baud to appear.
    QTRY_VERIFY_WITH_TIMEOUT(lineIsOpen(pty), kFrameMs);

    QByteArray output;
    QVERIFY(pty.write(frame("01ab0a")));
    // Each piece shows up as it comes, before listening ends.
    QTRY_VERIFY_WITH_TIMEOUT((output += relayctl.readAllStandardOutput()) == "1  AB  A", kFrameMs);
    QVERIFY(pty.write(frame("00ff")));
    QTRY_VERIFY_WITH_TIMEOUT((output += relayctl.readAllStandardOutput()) == "1  AB  A  0  FF",
                             kFrameMs);

    QCOMPARE(::kill(pid_t(relayctl.processId()), signalNumber), 0);
    QVERIFY(relayctl.waitForFinished(kFinishMs));
    // A process killed by an unhandled signal would be reported as CrashExit, so this proves that
    // relayctl caught the signal and ended by itself.
    QCOMPARE(relayctl.exitStatus(), QProcess::NormalExit);
    QCOMPARE(relayctl.exitCode(), 0);
    // The closing newline is the only thing added at the end; until then the line stays open for
    // more bytes.
    QCOMPARE(output + relayctl.readAllStandardOutput(), QByteArray("1  AB  A  0  FF\n"));
    QCOMPARE(relayctl.readAllStandardError(), QByteArray());
}

void TstCtlRelayctl::listenEndsAfterSeconds()
{
    PtyPair pty;
    QVERIFY(pty.isValid());
    QProcess relayctl;
    start(relayctl, {"listen", "--seconds", "0.3", "--port", pty.devicePath()});
    // Nothing is written to the port and no signal is sent: the 0.3 s alone must end the process,
    // and a silent line is no error.
    QVERIFY(relayctl.waitForFinished(kFinishMs));
    QCOMPARE(relayctl.exitStatus(), QProcess::NormalExit);
    QCOMPARE(relayctl.exitCode(), 0);
    QCOMPARE(relayctl.readAllStandardError(), QByteArray());
}

void TstCtlRelayctl::listenReportsLostPort()
{
    PtyPair pty;
    QVERIFY(pty.isValid());
    QProcess relayctl;
    start(relayctl, {"listen", "--port", pty.devicePath()});
    QTRY_VERIFY_WITH_TIMEOUT(lineIsOpen(pty), kFrameMs);
    // Closing the master hangs up the slave, much as pulling out the adapter would. It comes after
    // the line is open, because otherwise the failure would be one of opening the port and not of
    // losing it.
    pty.closeMaster();

    QVERIFY(relayctl.waitForFinished(kFinishMs));
    QCOMPARE(relayctl.exitCode(), 1);
    const QString error = QString::fromLocal8Bit(relayctl.readAllStandardError());
    QVERIFY2(error.startsWith(QStringLiteral("relayctl: ")), qPrintable(error));
    QVERIFY2(error.contains(QStringLiteral("lost")), qPrintable(error));
}

void TstCtlRelayctl::lostPortMidwayExitsOne()
{
    PtyPair pty;
    QVERIFY(pty.isValid());
    QProcess relayctl;
    // The gap of 60 s is longer than the 30 s the test allows for finishing. The test therefore
    // passes only if the loss is noticed during the pause, not at the next write.
    start(relayctl, {"off", "1", "2", "--gap", "60", "--port", pty.devicePath()});
    QCOMPARE(pty.read(5, kFrameMs).toHex(' '), frame("aaaa015554").toHex(' '));
    pty.closeMaster();

    QVERIFY(relayctl.waitForFinished(kFinishMs));
    QCOMPARE(relayctl.exitCode(), 1);
    const QString error = QString::fromLocal8Bit(relayctl.readAllStandardError());
    QVERIFY2(error.startsWith(QStringLiteral("relayctl: ")), qPrintable(error));
    QVERIFY2(error.contains(QStringLiteral("lost")), qPrintable(error));
    // The count tells the user how far the line got: channel 1 was switched, channel 2 was not.
    QVERIFY2(error.contains(QStringLiteral("(1 of 2 frames sent)")), qPrintable(error));
}

void TstCtlRelayctl::waitPortSendsOnceTheDeviceAppears()
{
    QTemporaryDir dir;
    // Only a name so far; the link is created further down, so the first attempts to open it must
    // fail.
    const QString link = dir.filePath(QStringLiteral("relay-board"));
    QProcess relayctl;
    start(relayctl, words(QStringLiteral("on 4 --wait-port 20 --port ")) << link);
    QVERIFY(relayctl.waitForStarted());
    // Once relayctl says it waits, the adapter is plugged in.
    const QByteArray waiting =
        QStringLiteral("relayctl: waiting up to 20 s until %1 can be opened\n")
            .arg(link)
            .toLocal8Bit();
    QByteArray said;
    // The wait also ends when the process does, so an early exit fails at once in the comparison
    // below and does not use up the whole time. The message may come in pieces, hence the adding
    // up.
    QVERIFY(QTest::qWaitFor(
        [&] {
            said += relayctl.readAllStandardError();
            return said.endsWith('\n') || relayctl.state() == QProcess::NotRunning;
        },
        kFinishMs));
    QCOMPARE(said, waiting);
    // Created only after the message was seen. Had the device been there from the start, there
    // would have been nothing to wait for and no message.
    PtyPair pty;
    QVERIFY(QFile::link(pty.devicePath(), link));
    QCOMPARE(pty.read(5, kFinishMs), frame("aaaa04aaae"));
    QVERIFY(relayctl.waitForFinished(kFinishMs));
    // The earlier message was already taken out of the buffer, so empty here means that it was not
    // repeated and nothing else went wrong.
    QCOMPARE(relayctl.readAllStandardError(), QByteArray());
    QCOMPARE(relayctl.exitCode(), 0);
}

void TstCtlRelayctl::waitPortSaysOnceWhatItWaitsFor()
{
    QProcess relayctl;
    // canReadLine, readLine and waitForReadyRead work on the current read channel, which is
    // standard output unless it is changed.
    relayctl.setReadChannel(QProcess::StandardError);
    start(relayctl, words(QStringLiteral("on 3 --wait-port 0.6 --port ")) << kMissingPort);
    // Said as the wait begins, not when it is over.
    QVERIFY(relayctl.waitForReadyRead(kFinishMs));
    // The first data may be only part of the line, so the test goes on until a whole line is there
    // or the process has ended.
    QTRY_VERIFY_WITH_TIMEOUT(relayctl.canReadLine() || relayctl.state() == QProcess::NotRunning,
                             kFinishMs);
    QCOMPARE(relayctl.readLine(),
             QByteArray("relayctl: waiting up to 0.6 s until /dev/nonexistent-relay can be "
                        "opened\n"));
    QVERIFY(relayctl.waitForFinished(kFinishMs));
    QCOMPARE(relayctl.exitCode(), 1);
    // The port that never came is named after the wait, once.
    const QString rest = QString::fromLocal8Bit(relayctl.readAllStandardError());
    QVERIFY2(rest.startsWith(QStringLiteral("relayctl: cannot open /dev/nonexistent-relay: ")),
             qPrintable(rest));
    // One line after the wait and no more: repeated attempts to open the port must not each leave
    // a message.
    QCOMPARE(rest.count(QLatin1Char('\n')), 1);
}

void TstCtlRelayctl::verbosePrintsEachFrameAsItGoes()
{
    PtyPair pty;
    QVERIFY(pty.isValid());
    QProcess relayctl;
    relayctl.setReadChannel(QProcess::StandardOutput);
    // The 3 s gap leaves time to look at the output between the two frames.
    start(relayctl, words(QStringLiteral("-v on 1-2 --gap 3 --port ")) << pty.devicePath());
    QCOMPARE(pty.read(5, kFrameMs), frame("aaaa01aaab"));
    // The first frame is told while the gap before the second runs.
    QTRY_VERIFY_WITH_TIMEOUT(relayctl.canReadLine(), kFrameMs);
    QCOMPARE(relayctl.readLine(), QByteArray("sent AA AA 01 AA AB\n"));
    // If the output were held back until the end, the line would have become readable only with
    // the process finished. Still running means that it was written at once.
    QCOMPARE(relayctl.state(), QProcess::Running);
    QCOMPARE(pty.read(5, kFinishMs), frame("aaaa02aaa8"));
    QVERIFY(relayctl.waitForFinished(kFinishMs));
    QCOMPARE(relayctl.exitCode(), 0);
    // The first line was already consumed, so only the second frame's line may remain.
    QCOMPARE(relayctl.readAllStandardOutput(), QByteArray("sent AA AA 02 AA A8\n"));
    QCOMPARE(relayctl.readAllStandardError(), QByteArray());
}

// The processes and timed waits above need Qt's event handling, which the QCoreApplication made by
// this macro provides; no display is required.
QTEST_GUILESS_MAIN(TstCtlRelayctl)
#include "tst_ctl_relayctl.moc"
