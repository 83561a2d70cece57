// SPDX-License-Identifier: MIT
#include "app/command_line.h"
#include "app/startup_failure.h"
#include "serial/port_memory.h"
#include "support/han_text.h"
#include "support/program_environment.h"
#include "support/pty_pair.h"
#include "window/form1.h"
#include "window/port_chooser.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using Action = app::PanelOptions::Action;

// Checks the panel from three sides: its argument parsers called as plain functions, its start-up
// failure handling inside this process, and the built program run as a child process. The parser
// tests are table driven, and a helper folds each parse result into one word that a row can state.
// Tests of the built program judge it by exit status, standard error and the line speed seen on a
// pseudo-terminal that stands in for the board. Where a modal dialog blocks the calling code, a
// timer queued beforehand drives the dialog from within its own event loop.
class TstAppPanel : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase();
    void parsesTheCommandLine_data();
    void parsesTheCommandLine();
    void informationNeedsNoToolkit_data();
    void informationNeedsNoToolkit();
    void startupFailureShowsADialogAndExitsWith1();
    void usageErrorExitsWith2();
    void missingDeviceIsNamedOnStandardError();
    void startupFailureSpeaksTheSystemLanguage_data();
    void startupFailureSpeaksTheSystemLanguage();
    void noDisplayIsOneLineAndExitStatus1();
    void lostBoardLeavesThePanelIdleAndAlive();
    void panelOpensTheFirstPortNamed_data();
    void panelOpensTheFirstPortNamed();
    void failedStartUpPortOffersTheChooserAndReturnQuits();
    void portPickedAtStartUpIsOpenedAndRemembered();
};

// QTest calls this once before the first test. Test mode holds for this process alone; a child
// program has to be pointed elsewhere through its environment, as panelOpensTheFirstPortNamed does
// with XDG_CONFIG_HOME.
void TstAppPanel::initTestCase()
{
    // The ports this test picks are remembered in a private folder.
    QStandardPaths::setTestModeEnabled(true);
}

namespace {

// What a parsed line comes to, in a word a table can hold.
QString outcome(const cli::Parsed<app::PanelOptions>& parsed)
{
    // Help and version both arrive as Information, so the text tells them apart: one that begins
    // with the usage line is help, and other information counts as version.
    if (const auto* information = std::get_if<cli::Information>(&parsed))
        return information->text.startsWith(u"Usage: relay-panel [options]") ? "help" : "version";
    if (std::holds_alternative<cli::UsageError>(parsed))
        return QStringLiteral("usage error");
    // Only the options are left by now. std::get would throw on the two alternatives that the
    // checks above have already taken.
    return std::get<app::PanelOptions>(parsed).action == Action::ListPorts ? "list ports" : "run";
}

} // namespace

// A row holds the words after the program name and the outcome they must give. The device and
// simulate columns are compared for rows that end in "run"; elsewhere they are fillers.
void TstAppPanel::parsesTheCommandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QString>("device");
    QTest::addColumn<bool>("simulate");
    QTest::newRow("nothing opens port 1") << QStringList{} << "run"
                                          << "" << false;
    QTest::newRow("--port") << QStringList{"--port", "/dev/ttyUSB0"} << "run"
                            << "/dev/ttyUSB0" << false;
    QTest::newRow("-p=") << QStringList{"-p", "COM3"} << "run"
                         << "COM3" << false;
    QTest::newRow("--simulate") << QStringList{"--simulate"} << "run"
                                << "" << true;
    QTest::newRow("--list-ports") << QStringList{"--list-ports"} << "list ports"
                                  << "" << false;
    QTest::newRow("--help") << QStringList{"--help"} << "help"
                            << "" << false;
    QTest::newRow("--version") << QStringList{"--version"} << "version"
                               << "" << false;
    QTest::newRow("unknown option") << QStringList{"--bogus"} << "usage error"
                                    << "" << false;
    QTest::newRow("stray argument") << QStringList{"/dev/ttyUSB0"} << "usage error"
                                    << "" << false;
    QTest::newRow("--port without device") << QStringList{"--port"} << "usage error"
                                           << "" << false;
    // An empty device in the options means that no port was named, as in the first row, so an
    // empty name given on purpose has to be refused rather than taken for the default.
    QTest::newRow("--port empty") << QStringList{"--port", ""} << "usage error"
                                  << "" << false;
    // The full parser knows no toolkit options and calls this a mistake, while
    // answerBeforeToolkit, tested further down, passes over them.
    QTest::newRow("-platform=offscreen is no toolkit spelling")
        << QStringList{"-platform=offscreen"} << "usage error"
        << "" << false;
    // A simulated board and a named device exclude each other, although either alone is a line to
    // run.
    QTest::newRow("--simulate with --port")
        << QStringList{"--simulate", "--port", "/dev/ttyUSB0"} << "usage error"
        << "" << false;
}

void TstAppPanel::parsesTheCommandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, outcome);
    QFETCH(QString, device);
    QFETCH(bool, simulate);
    // Qt would otherwise use the name of the test executable, while the outcome helper recognises
    // help by the words relay-panel.
    QCoreApplication::setApplicationName(QStringLiteral("relay-panel"));
    const auto parsed = app::parsePanelArguments(QStringList{"relay-panel"} + arguments);
    // The leading :: reaches the helper function, because QFETCH has just declared a local string
    // of the same name that hides it.
    QCOMPARE(::outcome(parsed), outcome);
    // The other outcomes are settled by the word alone, and std::get would throw for help, version
    // and usage errors.
    if (outcome == u"run") {
        const app::PanelOptions& options = std::get<app::PanelOptions>(parsed);
        QCOMPARE(options.device, device);
        QCOMPARE(options.simulate, simulate);
    }
}

// Before the toolkit starts, its options are still on the command line:
// they are passed over, and only help, version and the port list answered,
// or a mistake in a line that holds none of them.
void TstAppPanel::informationNeedsNoToolkit_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("outcome");
    // An empty outcome stands for no early answer. The port is named correctly here, so there is
    // neither information to print nor a mistake to report.
    QTest::newRow("toolkit options are left to the toolkit")
        << QStringList{"-platform", "offscreen", "--port", "/dev/ttyUSB1", "-reverse"} << "";
    QTest::newRow("--help after a toolkit option")
        << QStringList{"-platform", "offscreen", "--help"} << "help";
    QTest::newRow("-V") << QStringList{"-V"} << "version";
    QTest::newRow("--list-ports") << QStringList{"--list-ports"} << "list ports";
    QTest::newRow("--list-ports after a toolkit option")
        << QStringList{"-style", "fusion", "--list-ports"} << "list ports";
    QTest::newRow("a line to run waits for the toolkit")
        << QStringList{"--port", "/dev/ttyUSB1"} << "";
    // The full parser calls this same word a usage error. Here it gives no answer, since the
    // toolkit has not yet taken its own words off the line.
    QTest::newRow("an unknown word may be the toolkit's") << QStringList{"--bogus"} << "";
    // Both options belong to the panel, so the contradiction is certain whatever the toolkit would
    // accept.
    QTest::newRow("a mistake in the panel's own words needs no toolkit")
        << QStringList{"--simulate", "--port", "/dev/ttyUSB1"} << "usage error";
}

void TstAppPanel::informationNeedsNoToolkit()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, outcome);
    QCoreApplication::setApplicationName(QStringLiteral("relay-panel"));
    const auto early = app::answerBeforeToolkit(QStringList{"relay-panel"} + arguments);
    // A result without a value becomes an empty string, which is how the table writes "no early
    // answer".
    QCOMPARE(early ? ::outcome(*early) : QString(), outcome);
}

void TstAppPanel::startupFailureShowsADialogAndExitsWith1()
{
    QString shown;
    // The box blocks reportStartupFailure until it closes, so its user is queued first. The zero
    // timer fires in the box's own event loop, when the box is the active modal widget, and
    // accept() lets the call below return.
    QTimer::singleShot(0, this, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box);
        shown = box->text();
        box->accept();
    });
    // The return value is the exit status: 1 for a failed start, against 2 for a usage error.
    QCOMPARE(app::reportStartupFailure("Cannot open /dev/ttyUSB9: No such file or directory"), 1);
    QCOMPARE(shown, "Cannot open /dev/ttyUSB9: No such file or directory");
}

void TstAppPanel::usageErrorExitsWith2()
{
    QProcess panel;
    panel.setProcessEnvironment(programEnvironment());
    panel.start(RELAY_PANEL_PATH, {"--no-such-option"});
    // A panel that took the line and opened a window would never finish by itself; after ten
    // seconds this fails instead of hanging the test.
    QVERIFY(panel.waitForFinished(10000));
    QCOMPARE(panel.exitCode(), 2);
    QVERIFY(panel.readAllStandardError().startsWith("relay-panel: unknown option"));
}

void TstAppPanel::missingDeviceIsNamedOnStandardError()
{
    QProcess panel;
    panel.start(RELAY_PANEL_PATH, {"-platform", "offscreen", "--port", "/dev/relay-test-missing"});
    QVERIFY(panel.waitForStarted());
    // The dialog that follows waits for a user; the line on standard error comes first.
    QByteArray error;
    // Output can arrive in pieces and each read empties the buffer, so every poll appends to error
    // and searches the whole text. A message split into "relay-panel: can" and "not open ..." is
    // still found.
    QTRY_VERIFY_WITH_TIMEOUT((error += panel.readAllStandardError())
                                 .contains("relay-panel: cannot open /dev/relay-test-missing"),
                             10000);
    // The dialog is still open, so the program has to be stopped from outside. Waiting afterwards
    // keeps QProcess from being destroyed while its child still runs.
    panel.kill();
    panel.waitForFinished();
}

void TstAppPanel::startupFailureSpeaksTheSystemLanguage_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<bool>("chinese");
    QTest::newRow("LANG=zh_CN.UTF-8") << "zh_CN.UTF-8" << true;
    QTest::newRow("LANG=C") << "C" << false;
}

void TstAppPanel::startupFailureSpeaksTheSystemLanguage()
{
    QFETCH(QString, lang);
    QFETCH(bool, chinese);
    QProcessEnvironment environment = programEnvironment();
    // These variables outrank LANG, so a value inherited from the machine running the test would
    // decide the language in place of the row.
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"})
        environment.remove(QString::fromLatin1(name));
    environment.insert("LANG", lang);
    QProcess panel;
    panel.setProcessEnvironment(environment);
    panel.start(RELAY_PANEL_PATH, {"-platform", "offscreen", "--port", "/dev/relay-test-missing"});
    QVERIFY(panel.waitForStarted());
    // The dialog that follows waits for a user; the line on standard error comes first.
    QByteArray error;
    // Finds the first finished line with the panel's prefix and skips what others write to
    // standard error. The bound i + 1 leaves out the piece after the last newline: "a\nrelay-pan"
    // splits into two items and only "a" is looked at. An empty result means that the line is not
    // complete yet.
    const auto ourLine = [&error] {
        const QStringList lines = QString::fromUtf8(error).split(u'\n');
        for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
            if (lines[i].startsWith(u"relay-panel: "))
                return lines[i];
        }
        return QString();
    };
    // The comma operator adds new output first and then yields the test; the outer parentheses
    // keep both in one macro argument. Waiting for a whole line matters because the checks below
    // read it to its end.
    QTRY_VERIFY_WITH_TIMEOUT((error += panel.readAllStandardError(), !ourLine().isEmpty()), 10000);
    panel.kill();
    panel.waitForFinished();
    const QString line = ourLine();
    QVERIFY2(line.contains(u"/dev/relay-test-missing"), qPrintable(line));
    // The comparison works both ways: the Chinese row needs at least one Han character, and the C
    // row must have none.
    QVERIFY2(containsHan(line) == chinese, qPrintable(line));
}

void TstAppPanel::noDisplayIsOneLineAndExitStatus1()
{
    QProcess panel;
    panel.setProcessEnvironment(noDisplayEnvironment());
    // The device named on the line exists, so a missing port cannot be the reason for the failure.
    PtyPair board;
    panel.start(RELAY_PANEL_PATH, {"--port", board.devicePath()});
    QVERIFY(panel.waitForFinished(10000));
    // The exit code means something only after a normal exit. Qt by itself aborts when it finds no
    // usable display, and that would count as a crash here.
    QCOMPARE(panel.exitStatus(), QProcess::NormalExit);
    QCOMPARE(panel.exitCode(), 1);
    const QByteArray error = panel.readAllStandardError();
    QVERIFY2(error.startsWith("relay-panel: cannot open the display"), error.constData());
    // A single newline shows that the panel's message is the entire output, with no complaint from
    // the toolkit around it.
    QCOMPARE(error.count('\n'), 1);
}

void TstAppPanel::lostBoardLeavesThePanelIdleAndAlive()
{
    PtyPair board;
    QProcess panel;
    panel.start(RELAY_PANEL_PATH, {"-platform", "offscreen", "--port", board.devicePath()});
    QVERIFY(panel.waitForStarted());
    // Wait until the panel has put its line settings on the device.
    const auto lineSpeed = [&board] {
        const termios line = board.lineSettings();
        return cfgetospeed(&line);
    };
    // This speed shows that the panel has opened and configured the device. Closing the master any
    // earlier would test a failed open instead of a lost board.
    QTRY_VERIFY_WITH_TIMEOUT(lineSpeed() == speed_t(B2400), 10000);
    // Closing the master end hangs up the line under the panel, much as a pulled adapter does.
    board.closeMaster();
    // Gives the panel time to meet the loss. qWait also runs the event loop here, through which
    // QProcess learns whether its child has ended.
    QTest::qWait(300);
    QCOMPARE(panel.state(), QProcess::Running);
    panel.terminate();
    QVERIFY(panel.waitForFinished(5000));
}

void TstAppPanel::panelOpensTheFirstPortNamed_data()
{
    // The rows take away one source at a time, strongest first. The remembered port is present in
    // all three, because the test writes it each time.
    QTest::addColumn<bool>("argument");
    QTest::addColumn<bool>("variable");
    QTest::addColumn<int>("opened"); // 0 the argument's, 1 the variable's, 2 the remembered one
    QTest::newRow("--port over RELAY_PORT and the remembered port") << true << true << 0;
    QTest::newRow("RELAY_PORT over the remembered port") << false << true << 1;
    QTest::newRow("the remembered port when nothing is named") << false << false << 2;
    // With nothing at all the panel would open serial port 1, the machine's
    // console here: that row is checked without opening anything in
    // tst_serial_port_choice.
}

void TstAppPanel::panelOpensTheFirstPortNamed()
{
    QFETCH(bool, argument);
    QFETCH(bool, variable);
    QFETCH(int, opened);
    // One board for each source, in the numbering of the "opened" column, so the board that gets
    // configured tells which source won.
    PtyPair boards[3];
    QTemporaryDir config;
    QVERIFY(QDir(config.path()).mkpath("relay-panel"));
    QFile settings(config.filePath("relay-panel/relay-panel.conf"));
    QVERIFY(settings.open(QIODevice::WriteOnly));
    settings.write("[port]\ndevice=" + boards[2].devicePath().toLocal8Bit() + "\n");
    // The text has to be on disk before the child process reads it.
    settings.close();

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_CONFIG_HOME", config.path());
    // A RELAY_PORT set on the machine would outrank the remembered port in the last row, so it
    // goes first and comes back only where the row asks for it.
    environment.remove("RELAY_PORT");
    if (variable)
        environment.insert("RELAY_PORT", boards[1].devicePath());
    QStringList arguments{"-platform", "offscreen"};
    if (argument)
        arguments << "--port" << boards[0].devicePath();
    QProcess panel;
    panel.setProcessEnvironment(environment);
    panel.start(RELAY_PANEL_PATH, arguments);
    QVERIFY(panel.waitForStarted());
    // A new pseudo-terminal does not start at 2400 baud, so this speed is the trace the panel
    // leaves on a line it has opened.
    const auto atBoardSpeed = [&boards](int i) {
        const termios line = boards[i].lineSettings();
        return cfgetospeed(&line) == speed_t(B2400);
    };
    // The expected board is awaited before the others are looked at. Checked too early, they would
    // be untouched merely because the panel had not opened anything yet.
    QTRY_VERIFY_WITH_TIMEOUT(atBoardSpeed(opened), 10000);
    for (int i = 0; i < 3; ++i) {
        if (i != opened)
            QVERIFY2(!atBoardSpeed(i), qPrintable(QString::number(i)));
    }
    QCOMPARE(panel.state(), QProcess::Running);
    panel.terminate();
    QVERIFY(panel.waitForFinished(5000));
}

void TstAppPanel::failedStartUpPortOffersTheChooserAndReturnQuits()
{
    PtyPair board;
    window::Form1 window(QStringLiteral("/dev/relay-test-missing"));
    QVERIFY(!window.Load());
    QString problem;
    QString failedEntry;
    // Runs inside the chooser's event loop while offerAnotherPort blocks. The texts are copied out
    // so that they can be checked after the chooser has closed.
    QTimer::singleShot(0, this, [&] {
        auto* chooser = qobject_cast<window::PortChooser*>(QApplication::activeModalWidget());
        QVERIFY(chooser);
        problem = chooser->problem();
        failedEntry = chooser->portList()->item(0)->text();
        // With nothing typed or picked, the close button is the default, and that is what makes
        // the Return below quit.
        QVERIFY(chooser->closeButton()->isDefault());
        QCOMPARE(chooser->closeButton()->text(), "Quit");
        QTest::keyClick(chooser, Qt::Key_Return);
    });
    QVERIFY(!app::offerAnotherPort(window));
    QVERIFY2(problem.startsWith(u"Cannot open /dev/relay-test-missing"), qPrintable(problem));
    QVERIFY(failedEntry.startsWith(u"/dev/relay-test-missing"));
    QVERIFY(!window.port().portOpen());
    QCOMPARE(board.strayBytes(), QByteArray());
}

void TstAppPanel::portPickedAtStartUpIsOpenedAndRemembered()
{
    PtyPair board;
    window::Form1 window(QStringLiteral("/dev/relay-test-missing"));
    QVERIFY(!window.Load());
    QString secondProblem;
    // Two timers, one inside the other, make two attempts. The first name fails and leaves the
    // chooser's loop running, and the second timer fires in that loop. The locals captured by
    // reference stay alive because offerAnotherPort has not returned yet.
    QTimer::singleShot(0, this, [&] {
        auto* chooser = qobject_cast<window::PortChooser*>(QApplication::activeModalWidget());
        QVERIFY(chooser);
        // A name that does not work either: the chooser stays and says why.
        QTest::keyClicks(chooser->otherDevice(), "/dev/relay-test-missing-too");
        QTest::mouseClick(chooser->openButton(), Qt::LeftButton);
        QTimer::singleShot(0, this, [&] {
            auto* again = qobject_cast<window::PortChooser*>(QApplication::activeModalWidget());
            QVERIFY(again);
            secondProblem = again->problem();
            // keyClicks adds to whatever the field holds, so a refused name left there would
            // become part of the next one.
            again->otherDevice()->clear();
            QTest::keyClicks(again->otherDevice(), board.devicePath());
            QTest::mouseClick(again->openButton(), Qt::LeftButton);
        });
    });
    QVERIFY(app::offerAnotherPort(window));
    QVERIFY(secondProblem.contains(u"/dev/relay-test-missing-too"));
    QVERIFY(window.port().portOpen());
    QCOMPARE(window.port().deviceName(), board.devicePath());
    // The name that failed must not be remembered, only the one that opened.
    QCOMPARE(serial::rememberedPort(), board.devicePath());
    // Opening a port sends nothing. This has to be checked before the click below, which puts a
    // frame on the line.
    QCOMPARE(board.strayBytes(), QByteArray());
    window.channelBox(2)->click();
    // The third byte is the channel, and the last equals the XOR of the four before it: AA ^ AA ^
    // 02 ^ AA = A8.
    QCOMPARE(board.read(5), QByteArray::fromHex("aaaa02aaa8"));
}

QTEST_MAIN(TstAppPanel)
#include "tst_app_panel.moc"
