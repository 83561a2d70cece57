// SPDX-License-Identifier: MIT
#include "run_tool.h"
#include "serial/port_rule.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

// cmake --install into a scratch prefix, then the installed tree as a user meets it.
class TstInstallTree : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase();
    void everythingLandsUnderThePrefix();
    void binHoldsTheProgramsAndNoTests();
    void programsRunAndTellTheirVersion_data();
    void programsRunAndTellTheirVersion();
    void simulateStartsTheInstalledSimulator();
    void desktopEntriesValidate_data();
    void desktopEntriesValidate();
    void metainfoValidatesAndNamesThisRelease();
    void iconsComeInEverySize_data();
    void iconsComeInEverySize();
    void manPagesRenderWithoutWarnings_data();
    void manPagesRenderWithoutWarnings();
    void manPagesHaveTheSectionsUsersLookFor_data();
    void manPagesHaveTheSectionsUsersLookFor();
    void helpAndManPageStateTheWholePortRule_data();
    void helpAndManPageStateTheWholePortRule();
    void bashCompletes_data();
    void bashCompletes();
    void completionsKnowEveryOption_data();
    void completionsKnowEveryOption();
    void zshCompletionsParse_data();
    void zshCompletionsParse();
    void udevExampleIsInTheDocFolderOnly();
    void systemdUnitsVerify_data();
    void systemdUnitsVerify();

  private:
    // Turns a path below the prefix into a full one: "bin/relayctl" becomes that file in the
    // scratch tree.
    QString installed(const QString& relative) const
    {
        return QDir(prefix_.path()).filePath(relative);
    }
    // What bash offers for the last word of a command line.
    QStringList bashComplete(const QString& line);

    // The scratch prefix, filled once by initTestCase and shared by the tests after it. They read
    // the tree and put their own files elsewhere, so their order does not matter. It is deleted
    // with the test object.
    QTemporaryDir prefix_;
};

// Runs before the other slots, which Qt Test skips if the install fails, so none of them meets a
// half-filled tree.
void TstInstallTree::initTestCase()
{
    QVERIFY(prefix_.isValid());
    const ToolRun install = runTool(QStringLiteral(RELAY_CMAKE),
                                    {"--install", RELAY_BUILD_DIR, "--prefix", prefix_.path()});
    QVERIFY2(install.succeeded(), install.report("cmake --install").constData());
}

void TstInstallTree::everythingLandsUnderThePrefix()
{
    // CMake writes the path of each installed file to this manifest in the build folder, and a new
    // install replaces it. It therefore speaks for the install done in initTestCase as long as no
    // other one ran from the same folder since.
    QFile manifest(QDir(RELAY_BUILD_DIR).filePath("install_manifest.txt"));
    QVERIFY(manifest.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList files =
        QString::fromLocal8Bit(manifest.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // With an empty list the loop below would check nothing and the test would still pass.
    QVERIFY(!files.isEmpty());
    for (const QString& file : files) {
        // The slash matters: without it a prefix /tmp/ab would also accept /tmp/abc/file.
        QVERIFY2(file.startsWith(prefix_.path() + QLatin1Char('/')), qPrintable(file));
        QVERIFY2(QFileInfo::exists(file), qPrintable(file));
    }
}

void TstInstallTree::binHoldsTheProgramsAndNoTests()
{
    QStringList inBin = QDir(installed("bin")).entryList(QDir::Files);
    QStringList expected = installedPrograms();
    // Both lists are sorted because their order means nothing. A missing program and an extra one
    // both make them differ.
    inBin.sort();
    expected.sort();
    QCOMPARE(inBin, expected);

    // No test, benchmark or build library anywhere in the tree.
    QDirIterator it(prefix_.path(), QDir::Files, QDirIterator::Subdirectories);
    // The walk covers the whole tree, so a stray file is found in lib or share as well as in bin.
    while (it.hasNext()) {
        const QString name = QFileInfo(it.next()).fileName();
        for (const char* built : {"tst_", "test_", "bench_"})
            QVERIFY2(!name.startsWith(QLatin1String(built)), qPrintable(it.filePath()));
        QVERIFY2(!name.endsWith(QLatin1String(".a")), qPrintable(it.filePath()));
    }
}

void TstInstallTree::programsRunAndTellTheirVersion_data()
{
    QTest::addColumn<QString>("program");
    for (const QString& program : installedPrograms())
        QTest::newRow(qPrintable(program)) << program;
}

void TstInstallTree::programsRunAndTellTheirVersion()
{
    QFETCH(QString, program);
    // The program is started by its installed path, so a copy elsewhere in PATH cannot answer for
    // it.
    const ToolRun version = runTool(installed("bin/" + program), {"--version"});
    QVERIFY2(version.succeeded(), version.report(program).constData());
    // The first line names the program and this version, as GNU tools do.
    QCOMPARE(version.out.split('\n').first(),
             (program + QLatin1Char(' ') + RELAY_VERSION).toLatin1());
}

namespace {

// The processes whose parent is pid, from /proc.
QList<qint64> childrenOf(qint64 pid)
{
    QList<qint64> children;
    // Folders in /proc with a number for a name are processes. The others fail the conversion and
    // are passed over.
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool isNumber = false;
        const qint64 candidate = entry.toLongLong(&isNumber);
        if (!isNumber)
            continue;
        QFile stat("/proc/" + entry + "/stat");
        // A process may end between the listing and this open, so a file that cannot be opened is
        // no error.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // pid (comm) state ppid ...: the name may hold spaces, so read after its ')'.
        const QByteArray line = stat.readAll();
        // The name may itself hold a bracket, so the last one is taken. The 2 steps over it and
        // the blank: "12 (a b) S 7" leaves "S" and "7", and the parent is field 1.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        // The size check covers a read that gave nothing or too little.
        if (fields.size() > 1 && fields.at(1).toLongLong() == pid)
            children << candidate;
    }
    return children;
}

} // namespace

void TstInstallTree::simulateStartsTheInstalledSimulator()
{
    QProcess panel;
    // The offscreen platform lets the panel run on a machine without a display.
    panel.start(installed("bin/relay-panel"), {"-platform", "offscreen", "--simulate"});
    QVERIFY2(panel.waitForStarted(), qPrintable(panel.errorString()));

    // The simulator the panel started is the one installed beside it, not the build's.
    const auto simulatorExe = [&panel] {
        // The process list is read anew at each call, since the simulator appears some time after
        // the panel has started. An empty string means it is not there yet.
        const QList<qint64> children = childrenOf(panel.processId());
        return children.isEmpty() ? QString()
                                  : QFileInfo("/proc/" + QString::number(children.first()) + "/exe")
                                        .symLinkTarget();
    };
    // Checks again until the simulator shows up, for at most ten seconds, and keeps the event loop
    // running meanwhile.
    QTRY_VERIFY_WITH_TIMEOUT(!simulatorExe().isEmpty(), 10000);
    // The exe link in /proc names the real file, so the expected path must have its symbolic links
    // resolved too, or a linked temporary folder would make equal files look different.
    QCOMPARE(simulatorExe(), QFileInfo(installed("bin/relay-board-sim")).canonicalFilePath());
    // And the panel opened the simulator's terminal: it is still running, not in a failure dialog.
    QVERIFY2(!panel.readAllStandardError().contains("relay-panel:"),
             "the panel reported a failure");
    QCOMPARE(panel.state(), QProcess::Running);
    // Asks the panel to end and waits for it. A QProcess destroyed while its program runs would
    // kill it instead.
    panel.terminate();
    QVERIFY(panel.waitForFinished(10000));
}

void TstInstallTree::desktopEntriesValidate_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("program");
    // Each entry file is paired with the program its Exec line must start.
    QTest::newRow("the panel") << "relay-panel.desktop"
                               << "relay-panel";
    QTest::newRow("the simulated board") << "relay-board-sim.desktop"
                                         << "relay-board-sim";
}

void TstInstallTree::desktopEntriesValidate()
{
    QFETCH(QString, entry);
    QFETCH(QString, program);
    const QString path = installed("share/applications/" + entry);
    QVERIFY2(QFileInfo::exists(path), qPrintable(path));
    const ToolRun validate = runTool("desktop-file-validate", {path});
    // Any output counts as a failure, since a remark from the validator need not change its exit
    // status.
    QVERIFY2(validate.succeeded() && validate.out.isEmpty() && validate.err.isEmpty(),
             validate.report("desktop-file-validate").constData());

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
    const QString text = QString::fromUtf8(file.readAll());
    // The line ends on both sides make this the whole Exec line: the plain program name, without a
    // path or arguments.
    QVERIFY(text.contains("\nExec=" + program + QLatin1Char('\n')));
    // The Exec name is then looked up in this tree, so an entry cannot point to a program the
    // install leaves out.
    QVERIFY(QFileInfo(installed("bin/" + program)).isExecutable());
    QVERIFY(text.contains("\nIcon=relay-panel\n"));
    // The menu speaks the window's language too.
    for (const char* key : {"Name", "GenericName", "Comment"}) {
        // For "Name" this looks for a line starting "Name[zh_CN]=" with something other than a
        // blank after it, so an empty translation fails.
        const QRegularExpression translated(QStringLiteral("\n%1\\[zh_CN\\]=\\S").arg(key));
        QVERIFY2(text.contains(translated), key);
    }
}

void TstInstallTree::metainfoValidatesAndNamesThisRelease()
{
    const QString path = installed("share/metainfo/" RELAY_APP_ID ".metainfo.xml");
    QVERIFY2(QFileInfo::exists(path), qPrintable(path));
    // --no-net keeps the validator from fetching the links in the file, so the result does not
    // depend on a connection.
    const ToolRun validate = runTool("appstreamcli", {"validate", "--no-net", path});
    QVERIFY2(validate.succeeded(), validate.report("appstreamcli validate").constData());

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
    const QString text = QString::fromUtf8(file.readAll());
    // The match stops after the version's closing quote, which leaves room for further attributes
    // in the same tag.
    QVERIFY2(text.contains("<release version=\"" RELAY_VERSION "\""),
             "the metainfo has no release notes for this version");
    QVERIFY(text.contains("<launchable type=\"desktop-id\">relay-panel.desktop</launchable>"));
    QVERIFY(text.contains("<screenshot type=\"default\">"));
    // Software centres find the package by any of its programs.
    for (const QString& program : installedPrograms())
        QVERIFY2(text.contains("<binary>" + program + "</binary>"), qPrintable(program));
}

void TstInstallTree::iconsComeInEverySize_data()
{
    QTest::addColumn<int>("size");
    // One row per size, and a size dropped from the install rules fails under its own name.
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        QTest::newRow(qPrintable(QStringLiteral("%1 pixels").arg(size))) << size;
}

void TstInstallTree::iconsComeInEverySize()
{
    QFETCH(int, size);
    QVERIFY(QFileInfo::exists(installed("share/icons/hicolor/scalable/apps/relay-panel.svg")));
    // %1 stands in the path twice and arg fills both places, so 48 gives "48x48".
    const QString path =
        installed(QStringLiteral("share/icons/hicolor/%1x%1/apps/relay-panel.png").arg(size));
    QFile png(path);
    QVERIFY2(png.open(QIODevice::ReadOnly), qPrintable(path));
    // A PNG starts with its signature and the IHDR chunk: width and height, big-endian.
    const QByteArray head = png.read(24);
    // The escape \x89 ends before the P, which is no hexadecimal digit. The signature is checked
    // first, so the numbers below come from a PNG header.
    QVERIFY(head.startsWith("\x89PNG\r\n\x1a\n"));
    // char may be signed, so each byte goes through quint8 before it is widened, or a byte from 80
    // up would fill the higher bits with ones. The bytes 00 00 01 00 give 256.
    const auto bigEndian = [&head](int at) {
        return (quint32(quint8(head[at])) << 24) | (quint32(quint8(head[at + 1])) << 16) |
               (quint32(quint8(head[at + 2])) << 8) | quint32(quint8(head[at + 3]));
    };
    // The signature takes 8 bytes, the chunk's length and type 4 each, so the width starts at 16
    // and the height at 20. That makes the 24 bytes read.
    QCOMPARE(bigEndian(16), quint32(size));
    QCOMPARE(bigEndian(20), quint32(size));
}

void TstInstallTree::manPagesRenderWithoutWarnings_data()
{
    QTest::addColumn<QString>("program");
    for (const QString& program : installedPrograms())
        QTest::newRow(qPrintable(program)) << program;
}

void TstInstallTree::manPagesRenderWithoutWarnings()
{
    QFETCH(QString, program);
    const QString page = installed("share/man/man1/" + program + ".1.gz");
    QVERIFY2(QFileInfo::exists(page), qPrintable(page));
    // Width and locale are fixed so that the rendered text does not change with the terminal or
    // the language of whoever runs the tests.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("MANWIDTH", "80");
    environment.insert("LC_ALL", "C.UTF-8");
    const ToolRun man = runTool("man", {"--warnings", "-l", page}, {}, environment);
    // A formatting warning goes to the error output and may leave the exit status at 0, so that
    // output has to be empty as well.
    QVERIFY2(man.succeeded() && man.err.isEmpty(), man.report("man --warnings -l").constData());
    // The page follows the program's own --help: its name, options and version.
    const QString text = QString::fromUtf8(man.out);
    // The NAME section has the form "relayctl - what it does". The name is escaped because it goes
    // into a pattern, and a word must follow the dash.
    const QRegularExpression nameLine("\\n\\s+" + QRegularExpression::escape(program) +
                                      "\\s+-\\s+\\w");
    QVERIFY2(text.contains("NAME") && text.contains(nameLine), man.out.constData());
    QVERIFY2(text.contains("--help") && text.contains("--version"), man.out.constData());
    QVERIFY2(text.contains(program + " " RELAY_VERSION), man.out.constData());
}

namespace {

// The words bash makes of a command line for its completion functions: split
// at blanks, and = and : (in COMP_WORDBREAKS) are words of their own.
QStringList bashWords(const QString& line)
{
    // "--gap=0.5" becomes the three words "--gap", "=" and "0.5", because the pattern takes runs
    // of break characters and runs of anything else in turn.
    QStringList words;
    for (const QString& blankWord : line.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        static const QRegularExpression piece("[=:]+|[^=:]+");
        for (auto it = piece.globalMatch(blankWord); it.hasNext();)
            words << it.next().captured();
    }
    // A blank at the end means a new word has begun. The empty word stands for it: "relayctl on "
    // completes a channel, while "relayctl on" would complete the verb itself.
    if (line.isEmpty() || line.endsWith(QLatin1Char(' ')))
        words << QString();
    return words;
}

} // namespace

void TstInstallTree::manPagesHaveTheSectionsUsersLookFor_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("mentions");
    // These variables are expected in the pages of relay-panel and relay-board-sim, the two rows
    // that add this list.
    const QStringList language{"LANG", "LC_ALL", "LC_MESSAGES", "LANGUAGE"};
    QTest::newRow("relay-panel") << "relay-panel"
                                 << QStringList{"RELAY_PORT",
                                                "~/.config/relay-panel/relay-panel.conf",
                                                "XDG_CONFIG_HOME"} +
                                        language;
    QTest::newRow("relayctl") << "relayctl"
                              << QStringList{"RELAY_PORT", "/run/lock/LCK..",
                                             "~/.config/relay-panel/relay-panel.conf",
                                             "switches channels 1 to 16 off"};
    QTest::newRow("relay-mqtt") << "relay-mqtt"
                                << QStringList{"RELAY_PORT", "RELAY_MQTT_PASSWORD",
                                               "~/.config/relay-panel/relay-panel.conf",
                                               "/etc/relay-mqtt/<instance>.env",
                                               "/etc/relay-mqtt/default.env"};
    QTest::newRow("relay-board-sim") << "relay-board-sim" << language;
}

void TstInstallTree::manPagesHaveTheSectionsUsersLookFor()
{
    QFETCH(QString, program);
    QFETCH(QStringList, mentions);
    // The table names its programs outright, so a build that leaves one out skips its row instead
    // of failing.
    if (!installedPrograms().contains(program))
        QSKIP("not built here");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Wide lines keep man from breaking a long path or phrase in two, which would hide it from
    // contains.
    environment.insert("MANWIDTH", "200");
    environment.insert("LC_ALL", "C.UTF-8");
    const ToolRun man =
        runTool("man", {"-l", installed("share/man/man1/" + program + ".1.gz")}, {}, environment);
    QVERIFY2(man.succeeded(), man.report("man -l").constData());
    const QString text = QString::fromUtf8(man.out);
    // A heading stands alone on its line without indentation, so the line ends around it keep a
    // mention inside a sentence from counting.
    for (const char* section : {"ENVIRONMENT", "FILES", "EXIT STATUS", "SEE ALSO"})
        QVERIFY2(text.contains(QLatin1Char('\n') + QLatin1String(section) + QLatin1Char('\n')),
                 section);
    for (const QString& mention : mentions)
        QVERIFY2(text.contains(mention), qPrintable(mention));
    // The exit statuses, one a paragraph: the status, then what it means.
    const QString exitStatus = text.mid(text.indexOf("\nEXIT STATUS\n"));
    // The loop above has made sure that the heading exists, so the search starts there and not at
    // the top of the page.
    for (const char* status : {"0", "1", "2"}) {
        // Asks for the status at the start of an indented line with a word after it, so a 1 in the
        // middle of a sentence does not pass.
        const QRegularExpression paragraph(QStringLiteral("\n +%1 +\\w").arg(status));
        QVERIFY2(exitStatus.contains(paragraph), status);
    }
    // SEE ALSO links every other program of the package, written to be copied.
    const QString seeAlso = text.mid(text.indexOf("\nSEE ALSO\n"));
    for (const QString& other : installedPrograms()) {
        // A page need not refer to itself.
        if (other != program)
            QVERIFY2(seeAlso.contains(other + "(1)"), qPrintable(other));
    }
}

// Takes the command line up to the cursor and returns the offers sorted. It starts a new bash for
// each call, so one completion cannot affect the next.
QStringList TstInstallTree::bashComplete(const QString& line)
{
    // Load the installed file bash-completion would load for the command, find
    // the function it registered with complete, and call it as bash does.
    const QStringList words = bashWords(line);
    const QString program = QFileInfo(words.first()).fileName();
    // The script gets the completion file, the line and then the words. After shift 2 the words
    // alone remain and fill COMP_WORDS, with the cursor in the last one. complete -p prints the
    // registration, and the two cuts leave the name after -F. That function gets the command, the
    // current word and the one before, as bash passes them. Status 3 means that nothing was
    // registered under the program's name.
    const QString script = QStringLiteral(
        "source \"$1\"; COMP_LINE=$2; COMP_POINT=${#COMP_LINE}; shift 2;"
        "COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1));"
        "spec=$(complete -p \"${1##*/}\") || exit 3; fn=${spec#*-F }; fn=${fn%% *};"
        "\"$fn\" \"$1\" \"${COMP_WORDS[COMP_CWORD]}\" \"${COMP_WORDS[COMP_CWORD - 1]}\";"
        "printf '%s\\n' \"${COMPREPLY[@]}\"");
    // The second "bash" becomes $0 of the script, so the file that follows is $1. The two --no
    // options keep the user's own startup files out of the result.
    const ToolRun bash = runTool(
        "bash", QStringList{"--norc", "--noprofile", "-c", script, "bash",
                            installed("share/bash-completion/completions/" + program), line} +
                    words);
    // A failed run returns its report as the one offer. It matches no expected list, so the
    // calling test fails and can show the reason.
    if (!bash.succeeded())
        return {QStringLiteral("<failed: %1>").arg(QString::fromLocal8Bit(bash.report("bash")))};
    // With no offers printf still prints one empty line. Dropping empty parts turns that into the
    // empty list.
    QStringList offered =
        QString::fromLocal8Bit(bash.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Sorted as text, so expected lists must be in the same order, with "10" before "2".
    offered.sort();
    return offered;
}

void TstInstallTree::helpAndManPageStateTheWholePortRule_data()
{
    QTest::addColumn<QString>("program");
    // These are the programs that open a port. relay-board-sim is not among them and needs no row.
    for (const char* program : {"relay-panel", "relayctl", "relay-mqtt"})
        QTest::newRow(program) << QString::fromLatin1(program);
}

void TstInstallTree::helpAndManPageStateTheWholePortRule()
{
    QFETCH(QString, program);
    if (!installedPrograms().contains(program))
        QSKIP("not built here");
    // One text, whole, in every program that opens a port: its help and
    // the manual page made from it.
    const QString rule = serial::portRuleHelp();
    // man wraps and indents the text in its own way, so runs of blanks and line ends are reduced
    // to single blanks on both sides before comparing.
    const auto words = [](const QString& text) { return text.simplified(); };
    const ToolRun help = runTool(installed("bin/" + program), {"--help"});
    QVERIFY2(help.succeeded(), help.report(program).constData());
    // The help must hold the rule exactly as portRuleHelp returns it, line breaks included. The
    // looser comparison is for the manual page.
    QVERIFY2(QString::fromUtf8(help.out).contains(rule), help.out.constData());

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("MANWIDTH", "200");
    environment.insert("LC_ALL", "C.UTF-8");
    const ToolRun man =
        runTool("man", {"-l", installed("share/man/man1/" + program + ".1.gz")}, {}, environment);
    QVERIFY2(man.succeeded(), man.report("man -l").constData());
    // man writes hyphens and quotes as it likes: compare the words in plain ASCII.
    QString page = QString::fromUtf8(man.out);
    // These are the Unicode hyphen and minus sign, which man may print where the source has a
    // plain hyphen, as in an option's dashes.
    page.replace(QChar(0x2010), u'-').replace(QChar(0x2212), u'-');
    QVERIFY2(words(page).contains(words(rule)), qPrintable(words(page)));
}

void TstInstallTree::bashCompletes_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("offered");

    // The lines start with the full installed path. bashComplete takes the file name from it to
    // find the completion file, and the script does the same to find the registered function.
    const QString relayctl = installed("bin/relayctl");
    QStringList channels;
    for (int channel = 1; channel <= 16; ++channel)
        channels << QString::number(channel);
    // Text order puts 10 to 16 right after 1, which is how bashComplete returns them.
    channels.sort();

    QTest::newRow("the verbs") << relayctl + " " << QStringList{"all",   "listen", "off", "on",
                                                                "pulse", "scan",   "send"};
    // 0.5 belongs to --gap, so the completion must not take it for the verb and must still offer
    // one.
    QTest::newRow("verbs after an option and its value")
        << relayctl + " --gap 0.5 o" << QStringList{"off", "on"};
    // Here the option reaches the function as three words, "--gap", "=" and "0.5", and has to be
    // skipped as a whole.
    QTest::newRow("verbs after --opt=value")
        << relayctl + " --gap=0.5 s" << QStringList{"scan", "send"};
    QTest::newRow("channels after on") << relayctl + " on " << channels;
    // 3 is a finished channel and 1 is half typed, so what is offered starts with 1.
    QTest::newRow("more channels after off 3")
        << relayctl + " off 3 1" << QStringList{"1", "10", "11", "12", "13", "14", "15", "16"};
    QTest::newRow("all takes on or off") << relayctl + " all " << QStringList{"off", "on"};
    QTest::newRow("options") << relayctl + " --d" << QStringList{"--dry-run"};
    QTest::newRow("the wait options")
        << relayctl + " --wait" << QStringList{"--wait-port", "--wait-reply"};
    QTest::newRow("scan commands")
        << relayctl + " scan --command " << QStringList{"55", "66", "AA"};
    // The line ends in "=" without a blank, so the word to complete is the "=" itself and not an
    // empty one. The full list is still due.
    QTest::newRow("scan commands after --command=")
        << relayctl + " scan --command=" << QStringList{"55", "66", "AA"};
    // The word to complete is "A" here, with "=" before it and the option one further back.
    QTest::newRow("scan commands after --command=A")
        << relayctl + " scan --command=A" << QStringList{"AA"};
    // A number cannot be guessed, and an empty list also shows that the verbs are not offered too
    // early.
    QTest::newRow("nothing to offer for a number of seconds")
        << relayctl + " --gap " << QStringList{};
    QTest::newRow("relay-panel's options")
        << installed("bin/relay-panel") + " --s" << QStringList{"--simulate"};
    QTest::newRow("relay-mqtt's options")
        << installed("bin/relay-mqtt") + " --no" << QStringList{"--no-discovery"};
    QTest::newRow("relay-mqtt's brokers")
        << installed("bin/relay-mqtt") + " --broker=mqtts" << QStringList{"mqtts://"};
    QTest::newRow("relay-board-sim's options")
        << installed("bin/relay-board-sim") + " --he" << QStringList{"--headless", "--help"};

    // The ports are the ones relayctl itself lists.
    QStringList ports;
    for (const QByteArray& line : runTool(relayctl, {"--list-ports"}).out.split('\n')) {
        // The port is the first word of its line; what follows it is cut off.
        if (!line.trimmed().isEmpty())
            ports << QString::fromLocal8Bit(line.trimmed().split(' ').first());
    }
    // bashComplete sorts its offers, so the expected ports are sorted the same way.
    ports.sort();
    // The rows below need a port, and ports.first() needs a list that is not empty, so on a system
    // without serial ports the test fails here.
    QVERIFY(!ports.isEmpty());
    QTest::newRow("--port offers the system's serial ports") << relayctl + " --port " << ports;
    // After = bash goes on in a word of its own: the ports alone complete it.
    QTest::newRow("--port= offers them too") << relayctl + " --port=" << ports;
    QTest::newRow("relay-panel's --port= offers them")
        << installed("bin/relay-panel") + " --port=" << ports;
    QTest::newRow("relay-mqtt's -p offers them") << installed("bin/relay-mqtt") + " -p " << ports;
    // A port typed in part, up to a colon as in /dev/serial/by-path names:
    // what follows the last break character completes it.
    const QString first = ports.first();
    // Half of the first port's name serves as the part already typed: of "/dev/ttyS0" that is
    // "/dev/".
    const qsizetype cut = first.size() / 2;
    const QString typed = first.left(cut);
    // Without a colon this is -1, and mid(0) below gives the whole name. With "a:b" typed it is 1,
    // and the offer starts again at the "b".
    const qsizetype lastBreak = qMax(typed.lastIndexOf(QLatin1Char(':')), qsizetype(-1));
    QStringList rest;
    for (const QString& port : ports) {
        // Other ports may share the typed half, so all that start with it are expected and not
        // just the first.
        if (port.startsWith(typed))
            rest << port.mid(lastBreak + 1);
    }
    QTest::newRow("--port=/part of a port") << relayctl + " --port=" + typed << rest;
}

void TstInstallTree::bashCompletes()
{
    QFETCH(QString, line);
    QFETCH(QStringList, offered);
    // The lists are compared whole, so an offer too many fails as much as a missing one.
    QCOMPARE(bashComplete(line), offered);
}

void TstInstallTree::completionsKnowEveryOption_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("option");
    // Each long option of the options table its --help prints.
    static const QRegularExpression optionLine("^\\s+(?:-\\w, )?(--[a-z][a-z0-9-]*)");
    // The pattern above takes an option from the start of a help line, with or without a short
    // form before it: "  -p, --port" gives "--port". An option named inside a description is not
    // picked up.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The graphical programs are started for their help too, and this lets them do so without a
    // display.
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    for (const QString& program : installedPrograms()) {
        const ToolRun help = runTool(installed("bin/" + program), {"--help"}, {}, environment);
        QVERIFY2(help.succeeded(), help.report(program).constData());
        int options = 0;
        for (const QString& line : QString::fromLocal8Bit(help.out).split(QLatin1Char('\n'))) {
            const QRegularExpressionMatch match = optionLine.match(line);
            if (match.hasMatch()) {
                QTest::addRow("%s %s", qPrintable(program), qPrintable(match.captured(1)))
                    << program << match.captured(1);
                ++options;
            }
        }
        // Guards the pattern as well: if the layout of the help changed, too few rows would be
        // made and options would go unchecked unnoticed.
        QVERIFY2(options >= 2, help.out.constData()); // --help and --version at least
    }
}

void TstInstallTree::completionsKnowEveryOption()
{
    QFETCH(QString, program);
    QFETCH(QString, option);
    // "--" alone asks for the long options. contains on a list wants an equal entry, so
    // "--wait-port" does not stand in for "--wait".
    QVERIFY2(bashComplete(installed("bin/" + program) + " --").contains(option),
             "bash does not complete it");

    const QString file = installed("share/zsh/vendor-completions/_" + program);
    QFile zsh(file);
    QVERIFY2(zsh.open(QIODevice::ReadOnly | QIODevice::Text), qPrintable(file));
    const QString text = QString::fromUtf8(zsh.readAll());
    // zsh finds the command a file completes from this tag, which must be on the first line.
    QVERIFY2(text.startsWith("#compdef " + program + QLatin1Char('\n')), qPrintable(file));
    // An _arguments spec: '--opt[...]', '(exclusions)--opt[...]', a repeatable
    // '*--opt=', --opt= or {-o,--opt}.
    const QRegularExpression spec("[\\s'{,)*]" + QRegularExpression::escape(option) + "[=+\\[,'}]");
    // The pattern wants a delimiter on both sides of the option. A hyphen is not one of them, so
    // "--wait-port" does not count as "--wait".
    QVERIFY2(text.contains(spec), "zsh does not complete it");
}

void TstInstallTree::zshCompletionsParse_data()
{
    QTest::addColumn<QString>("file");
    for (const QString& program : installedPrograms())
        QTest::newRow(qPrintable(program)) << "_" + program;
    // The helper is not named after a program, so the list above does not cover it.
    QTest::newRow("the ports helper") << "_relay_ports";
}

void TstInstallTree::zshCompletionsParse()
{
    QFETCH(QString, file);
    const QString path = installed("share/zsh/vendor-completions/" + file);
    // Checked before zsh is looked for, so a missing file fails even where the rest is skipped.
    QVERIFY2(QFileInfo::exists(path), qPrintable(path));
    if (QStandardPaths::findExecutable("zsh").isEmpty())
        QSKIP("zsh is not installed");
    // -n reads the file and checks its syntax without running any of it.
    const ToolRun zsh = runTool("zsh", {"-n", path});
    QVERIFY2(zsh.succeeded() && zsh.err.isEmpty(), zsh.report("zsh -n").constData());
}

void TstInstallTree::udevExampleIsInTheDocFolderOnly()
{
    const QString example = installed("share/doc/relay-panel/60-relayboard.rules.example");
    QVERIFY2(QFileInfo::exists(example), qPrintable(example));
    QFile file(example);
    QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
    QVERIFY(file.readAll().contains("SYMLINK+=\"relayboard\""));
    // The filter wants names that end in .rules, so the example with its further ending does not
    // match and any hit is a live rule.
    QDirIterator it(prefix_.path(), {"*.rules"}, QDir::Files, QDirIterator::Subdirectories);
    QVERIFY2(!it.hasNext(), "a udev rule would be active where it is installed");
}

void TstInstallTree::systemdUnitsVerify_data()
{
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("command");
    // The @ marks a template. systemd puts the unescaped instance name in place of %I, so an
    // instance ttyUSB0 would use /dev/ttyUSB0.
    QTest::newRow("one bridge per board") << "relay-mqtt@.service"
                                          << "relay-mqtt --port /dev/%I --wait";
    QTest::newRow("every board of the board file")
        << "relay-mqtt.service"
        << "relay-mqtt --config /etc/relay-mqtt/boards.toml --wait";
    QTest::newRow("relay-web") << "relay-web.service"
                               << "relay-web --wait";
}

void TstInstallTree::systemdUnitsVerify()
{
    QFETCH(QString, unit);
    QFETCH(QString, command);
    QFile file(installed("lib/systemd/system/" + unit));
    QVERIFY2(file.open(QIODevice::ReadOnly | QIODevice::Text), qPrintable(file.fileName()));
    QString text = QString::fromUtf8(file.readAll());
    // The unit runs the program where the package puts it; here it checks
    // against this tree's copy, which systemd-analyze wants to find.
    const QRegularExpression execStart(QStringLiteral("\\nExecStart=(/\\S*/)bin/") +
                                       QRegularExpression::escape(command));
    // Captures the folder above bin: ExecStart=/usr/bin/relay-mqtt gives "/usr/". The command is
    // escaped, so its dots count as plain characters, and its arguments must match too.
    const QRegularExpressionMatch match = execStart.match(text);
    QVERIFY2(match.hasMatch(), qPrintable(text));
    // The first word of the command is the program; the rest are its arguments.
    const QString program = command.section(u' ', 0, 0);
    QVERIFY(QFileInfo(installed("bin/" + program)).isExecutable());
    // Each place that names the packaged bin folder now names this tree's, so
    // "/usr/bin/relay-mqtt" becomes the copy just checked. The installed unit itself is left as it
    // is.
    text.replace(match.captured(1) + "bin/", installed("bin/"));

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The copy keeps the unit's file name, because systemd reads the kind of unit from its ending
    // and a template from its @.
    QFile copy(dir.filePath(unit));
    QVERIFY(copy.open(QIODevice::WriteOnly | QIODevice::Text));
    copy.write(text.toUtf8());
    // Closing writes out what is still buffered, so systemd-analyze reads the whole unit.
    copy.close();
    // Unknown keys and bad values are only warned about: nothing may be said.
    const ToolRun verify = runTool("systemd-analyze", {"verify", "--man=no", copy.fileName()});
    QVERIFY2(verify.succeeded() && verify.out.isEmpty() && verify.err.isEmpty(),
             verify.report("systemd-analyze verify").constData());
}

QTEST_GUILESS_MAIN(TstInstallTree)
#include "tst_install_tree.moc"
