// SPDX-License-Identifier: MIT
// The command lines of every program, run as the real processes: the
// toolkit's options in every spelling Qt accepts, and help, version and
// usage errors that read alike.

#include "support/program_environment.h"
#include "support/program_run.h"
#include "support/pty_pair.h"

#include <QProcess>
#include <QTest>

namespace {

// The xcb platform plugin cannot start without DISPLAY, so a program run in this environment gets
// through only if it answers before it opens a GUI or is told to use another platform.
QProcessEnvironment withoutDisplay()
{
    QProcessEnvironment environment = programEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return environment;
}

QProcessEnvironment offscreen()
{
    QProcessEnvironment environment = programEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return environment;
}

// A name not listed here yields relayctl, without any failure. A new program needs its own branch,
// or its rows would run relayctl instead.
QString programPath(const QString& name)
{
    if (name == u"relay-panel")
        return QStringLiteral(RELAY_PANEL_PATH);
    if (name == u"relay-board-sim")
        return QStringLiteral(RELAY_BOARD_SIM_PATH);
    if (name == u"relay-mqtt")
        return QStringLiteral(RELAY_MQTT_PATH);
    if (name == u"relay-web")
        return QStringLiteral(RELAY_WEB_PATH);
    return QStringLiteral(RELAYCTL_PATH);
}

// The help entry of an option with its description, wrapped lines joined:
// "-p, --port <DEVICE> Open DEVICE instead of ...".
QString helpLine(const QString& help, const QString& option)
{
    const QStringList lines = help.split(QLatin1Char('\n'));
    QString entry;
    for (const QString& line : lines) {
        const QString words = line.simplified();
        // Once the entry has begun, a blank line or the next line starting with a dash ends it.
        // Lines in between are wrapped description and are joined with single spaces, so the
        // result does not depend on column widths.
        if (!entry.isEmpty()) {
            if (words.isEmpty() || words.startsWith(u'-'))
                break;
            // For example "-h, --help Show this help" followed by "and exit." becomes "-h, --help
            // Show this help and exit."
            entry += u' ' + words;
        } else if (words.startsWith(u'-') &&
                   (words.contains(option + u' ') || words.endsWith(option))) {
            // The option must be followed by a space or stand at the end of the line, so a longer
            // option that merely begins with the same letters does not match. The end case covers
            // a description that starts on the next line.
            entry = words;
        }
    }
    // Empty when no line names the option, which callers have to check before they compare two
    // entries with each other.
    return entry;
}

} // namespace

// Qt Test pairs each test slot with the slot of the same name plus _data and runs it once per row,
// so the two must be renamed together. The checks rest on exit status, standard output and
// standard error, or on the line speed a running panel sets on a pseudo-terminal.
class TstAppCommandLine : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    void toolkitOptionsAreTakenAsQtTakesThem_data();
    void toolkitOptionsAreTakenAsQtTakesThem();
    void helpNamesTheProgramAndTheSharedOptions_data();
    void helpNamesTheProgramAndTheSharedOptions();
    void versionAnswersToBothSpellings_data();
    void versionAnswersToBothSpellings();
    void usageErrorsReadAlikeAndExitWith2_data();
    void usageErrorsReadAlikeAndExitWith2();
    void sharedOptionsAreWordedAlike();
    void answersWithoutADisplay_data();
    void answersWithoutADisplay();
};

void TstAppCommandLine::toolkitOptionsAreTakenAsQtTakesThem_data()
{
    QTest::addColumn<QStringList>("toolkit");
    // True for rows that name a platform themselves. Those run without a display, where a panel
    // that ignored the option could not start; the others run on the offscreen platform.
    QTest::addColumn<bool>("choosesThePlatform");
    QTest::newRow("-platform offscreen") << QStringList{"-platform", "offscreen"} << true;
    QTest::newRow("--platform offscreen") << QStringList{"--platform", "offscreen"} << true;
    QTest::newRow("-style=fusion") << QStringList{"-style=fusion"} << false;
    QTest::newRow("-style fusion") << QStringList{"-style", "fusion"} << false;
    QTest::newRow("--style=fusion") << QStringList{"--style=fusion"} << false;
    QTest::newRow("--style fusion") << QStringList{"--style", "fusion"} << false;
    // The test compares this row's name to decide the order of the arguments, so the text must
    // stay the same in both places.
    QTest::newRow("-reverse after --port") << QStringList{"-reverse"} << false;
}

void TstAppCommandLine::toolkitOptionsAreTakenAsQtTakesThem()
{
    QFETCH(QStringList, toolkit);
    QFETCH(bool, choosesThePlatform);
    // Declared before the process, so it is destroyed after it. When a check fails and returns
    // early, the QProcess destructor kills the panel while its device still exists.
    PtyPair board;
    QVERIFY(board.isValid());

    QProcess panel;
    // Without a display the panel only starts if Qt took the platform option.
    panel.setProcessEnvironment(choosesThePlatform ? withoutDisplay() : offscreen());
    const QStringList port = {"--port", board.devicePath()};
    // Toolkit options normally come first. The one special row puts them last, giving --port, the
    // device and then -reverse, to show that they are also taken after the program's own options.
    panel.start(QStringLiteral(RELAY_PANEL_PATH),
                QTest::currentDataTag() == QByteArray("-reverse after --port") ? port + toolkit
                                                                               : toolkit + port);
    QVERIFY(panel.waitForStarted());
    // Running: the panel has put its line settings on the device.
    const auto lineSpeed = [&board] {
        const termios line = board.lineSettings();
        return cfgetospeed(&line);
    };
    // The wait ends on either outcome, so a panel that refuses its options is reported at once
    // instead of after the full 20 seconds.
    QTRY_VERIFY2_WITH_TIMEOUT(lineSpeed() == speed_t(B2400) || panel.state() != QProcess::Running,
                              qPrintable(QString::fromLocal8Bit(panel.readAllStandardError())),
                              20000);
    // The wait above also succeeds when the panel has exited, so this check tells a running panel
    // from one that gave up.
    QVERIFY2(panel.state() == QProcess::Running,
             qPrintable(QString::fromLocal8Bit(panel.readAllStandardError())));
    panel.terminate();
    QVERIFY(panel.waitForFinished(10000));
}

void TstAppCommandLine::helpNamesTheProgramAndTheSharedOptions_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("option");
    // Five programs with two spellings give ten rows, named for example "relayctl -h". The version
    // test uses the same rows.
    for (const char* program :
         {"relay-panel", "relay-board-sim", "relayctl", "relay-mqtt", "relay-web"}) {
        for (const char* option : {"--help", "-h"})
            QTest::addRow("%s %s", program, option) << program << option;
    }
}

void TstAppCommandLine::helpNamesTheProgramAndTheSharedOptions()
{
    QFETCH(QString, program);
    QFETCH(QString, option);
    // Help needs no display.
    const ProgramRun help = runProgram(programPath(program), {option}, withoutDisplay());
    QCOMPARE(help.status, 0);
    QCOMPARE(help.err, QString());
    QVERIFY2(help.out.startsWith(QStringLiteral("Usage: %1 [options]").arg(program)),
             qPrintable(help.out));
    // helpLine has already joined wrapped lines and squeezed spaces, so only the wording is
    // compared and not the layout of the help text.
    QCOMPARE(helpLine(help.out, "--help"), "-h, --help Show this help and exit.");
    QCOMPARE(helpLine(help.out, "--version"), "-V, --version Show the version and exit.");
}

void TstAppCommandLine::versionAnswersToBothSpellings_data()
{
    // Reuses the help rows, so a failing version row is still reported under a name such as
    // "relayctl --help".
    helpNamesTheProgramAndTheSharedOptions_data();
}

void TstAppCommandLine::versionAnswersToBothSpellings()
{
    QFETCH(QString, program);
    QFETCH(QString, option);
    // Turns the help spelling of the row into the matching version spelling: --help becomes
    // --version, and -h becomes -V.
    option = option == u"--help" ? QStringLiteral("--version") : QStringLiteral("-V");
    const ProgramRun version = runProgram(programPath(program), {option}, withoutDisplay());
    QCOMPARE(version.status, 0);
    QCOMPARE(version.err, QString());
    // The whole output is compared, so anything printed besides the name, the version and one line
    // end fails the row.
    QCOMPARE(version.out, QStringLiteral("%1 %2\n").arg(program, RELAY_VERSION));
}

// Every program's usage errors in one form: "program: message. Try
// 'program --help'." on one line, the message in lower case unless it starts
// with a name, and the same words for the same mistake in every program.
void TstAppCommandLine::usageErrorsReadAlikeAndExitWith2_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    const QStringList all = {"relay-panel", "relay-board-sim", "relayctl", "relay-mqtt",
                             "relay-web"};
    for (const QString& program : all) {
        const QByteArray name = program.toLatin1();
        QTest::addRow("%s: unknown option", name.constData())
            << program << QStringList{"--no-such-option"} << "unknown option 'no-such-option'";
        // Qt takes -platform with its value as a separate argument. Joined with an equals sign the
        // option is refused, and the message names it without its dash and value.
        QTest::addRow("%s: -platform=offscreen is no Qt spelling", name.constData())
            << program << QStringList{"-platform=offscreen"} << "unknown option 'platform'";
    }
    // relayctl is left out because it takes plain words as commands, such as "on 1".
    for (const QString program : {"relay-panel", "relay-board-sim", "relay-mqtt", "relay-web"}) {
        QTest::addRow("%s: stray argument", program.toLatin1().constData())
            << program << QStringList{"now"} << "unexpected argument 'now'";
    }
    for (const QString program : {"relay-panel", "relayctl", "relay-mqtt"}) {
        const QByteArray name = program.toLatin1();
        QTest::addRow("%s: --port without its value", name.constData())
            << program << QStringList{"--port"} << "missing value after '--port'";
        // relay-panel and relayctl answer --list-ports alone with status 0, so these rows show
        // that the empty device is refused before the list is printed.
        QTest::addRow("%s: --port=", name.constData())
            << program << QStringList{"--port=", "--list-ports"}
            << "--port needs a device, for example --port /dev/ttyUSB0";
        // A blank device falls through to no other port (RELAY_PORT, the remembered one).
        QTest::addRow("%s: --port blank", name.constData())
            << program << QStringList{"--port", " ", "--list-ports"}
            << "--port needs a device, for example --port /dev/ttyUSB0";
    }
    for (const QString program : {"relayctl", "relay-mqtt"}) {
        QStringList arguments{"--gap", "61"};
        // relayctl gets a whole command, so that the gap is the only mistake in its line. The
        // value 61 is the first whole second past the limit of 60.
        if (program == u"relayctl")
            arguments << "on"
                      << "1";
        QTest::addRow("%s: a gap past a minute", program.toLatin1().constData())
            << program << arguments << "bad --gap '61': give seconds from 0 to 60";
        // Index 1 is the value after --gap, so the same list is used again with only that value
        // changed: "--gap 61 on 1" becomes "--gap ' ' on 1".
        arguments[1] = " ";
        QTest::addRow("%s: a blank gap", program.toLatin1().constData())
            << program << arguments << "bad --gap ' ': give seconds from 0 to 60";
    }
    for (const QString program : {"relay-mqtt", "relay-web"}) {
        const QByteArray name = program.toLatin1();
        // The expected message does not repeat the password that was given.
        QTest::addRow("%s: a password on the command line", name.constData())
            << program << QStringList{"--username", "u", "--password", "x"}
            << "--password is not taken: others can read the command line; use --password-file "
               "or RELAY_MQTT_PASSWORD";
        QTest::addRow("%s: --username=", name.constData())
            << program << QStringList{"--username="}
            << "--username needs a name, for example --username relays";
    }
    QTest::newRow("relay-web: --users=")
        << "relay-web" << QStringList{"--users="}
        << "--users needs a file, for example --users /etc/relay-web/users";
    QTest::newRow("relay-web: adding and removing a user")
        << "relay-web" << QStringList{"--users", "u", "--add-user", "a", "--remove-user", "b"}
        << "--add-user and --remove-user cannot be used together";
    // 17 is the first number above the highest channel, 16.
    QTest::newRow("relayctl: bad channel")
        << "relayctl" << QStringList{"on", "17"}
        << "bad channel '17': channels are 1 to 16, as 5, 1-4 or 1-4,7";
    QTest::newRow("relay-board-sim: bad replug time")
        << "relay-board-sim" << QStringList{"--restart-after", "x"}
        << "bad --restart-after 'x': give seconds from 0 to 86400";
    QTest::newRow("relay-panel: two ways to a board")
        << "relay-panel" << QStringList{"--simulate", "--port", "/dev/ttyUSB0"}
        << "--simulate and --port cannot be used together";
    QTest::newRow("relay-mqtt: two ways to leave out discovery")
        << "relay-mqtt" << QStringList{"--no-discovery", "--discovery-prefix", "ha"}
        << "--discovery-prefix and --no-discovery cannot be used together";
}

void TstAppCommandLine::usageErrorsReadAlikeAndExitWith2()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    const ProgramRun refused = runProgram(programPath(program), arguments, offscreen());
    QCOMPARE(refused.status, 2);
    QCOMPARE(refused.out, QString());
    // Both places marked %1 take the program name. For the bad channel row the line ends "or
    // 1-4,7. Try 'relayctl --help'." and a line break; the full stop comes from this pattern and
    // not from the message.
    QCOMPARE(refused.err, QStringLiteral("%1: %2. Try '%1 --help'.\n").arg(program, message));
    // The message starts in lower case or with a name, and ends without a full stop.
    QVERIFY2(!message.at(0).isUpper() && !message.endsWith(u'.'), qPrintable(message));
}

void TstAppCommandLine::sharedOptionsAreWordedAlike()
{
    const QString panel = runProgram(programPath("relay-panel"), {"--help"}, withoutDisplay()).out;
    const QString relayctl = runProgram(programPath("relayctl"), {"--help"}, withoutDisplay()).out;
    for (const char* option : {"--port", "--list-ports"}) {
        // helpLine gives an empty string for an option it cannot find, and two empty strings would
        // compare equal. This check keeps an option missing from both programs from passing.
        QVERIFY2(!helpLine(panel, option).isEmpty(), option);
        QCOMPARE(helpLine(relayctl, option), helpLine(panel, option));
    }
}

// What needs no window is answered where there is no display: the port list,
// and a mistake in a line that holds none of the toolkit's options.
void TstAppCommandLine::answersWithoutADisplay_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("err");
    // An empty err column stands for a list with at least one port; the test itself allows for a
    // machine that has none.
    for (const char* program : {"relay-panel", "relay-board-sim", "relayctl"}) {
        QTest::addRow("%s --list-ports", program)
            << program << QStringList{"--list-ports"} << 0 << QString();
    }
    QTest::newRow("relay-board-sim: a bad replug time")
        << "relay-board-sim" << QStringList{"--away", "x"} << 2
        << "relay-board-sim: bad --away 'x': give seconds from 0 to 86400. Try "
           "'relay-board-sim --help'.\n";
}

void TstAppCommandLine::answersWithoutADisplay()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, err);
    const ProgramRun answered = runProgram(programPath(program), arguments, withoutDisplay());
    // Checked first, so that a program that stopped for want of a display fails with its own error
    // text and not just with a differing status.
    QVERIFY2(!answered.err.contains(u"display"), qPrintable(answered.err));
    QCOMPARE(answered.status, status);
    // A machine may know no serial port; then the list is empty and says so.
    if (status == 0 && answered.out.isEmpty())
        QCOMPARE(answered.err, program + QStringLiteral(": the system knows no serial ports\n"));
    else
        QCOMPARE(answered.err, err);
}

QTEST_MAIN(TstAppCommandLine)
#include "tst_app_command_line.moc"
