// SPDX-License-Identifier: MIT
#include "run_tool.h"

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
    void bashCompletesRelayctl_data();
    void bashCompletesRelayctl();
    void zshCompletionParses();
    void udevExampleIsInTheDocFolderOnly();

  private:
    QString installed(const QString& relative) const
    {
        return QDir(prefix_.path()).filePath(relative);
    }
    QStringList bashComplete(const QStringList& words);

    QTemporaryDir prefix_;
};

void TstInstallTree::initTestCase()
{
    QVERIFY(prefix_.isValid());
    const ToolRun install = runTool(QStringLiteral(RELAY_CMAKE),
                                    {"--install", RELAY_BUILD_DIR, "--prefix", prefix_.path()});
    QVERIFY2(install.succeeded(), install.report("cmake --install").constData());
}

void TstInstallTree::everythingLandsUnderThePrefix()
{
    QFile manifest(QDir(RELAY_BUILD_DIR).filePath("install_manifest.txt"));
    QVERIFY(manifest.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList files =
        QString::fromLocal8Bit(manifest.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY(!files.isEmpty());
    for (const QString& file : files) {
        QVERIFY2(file.startsWith(prefix_.path() + QLatin1Char('/')), qPrintable(file));
        QVERIFY2(QFileInfo::exists(file), qPrintable(file));
    }
}

void TstInstallTree::binHoldsTheProgramsAndNoTests()
{
    QStringList inBin = QDir(installed("bin")).entryList(QDir::Files);
    QStringList expected = installedPrograms();
    inBin.sort();
    expected.sort();
    QCOMPARE(inBin, expected);

    // No test, benchmark or build library anywhere in the tree.
    QDirIterator it(prefix_.path(), QDir::Files, QDirIterator::Subdirectories);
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
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool isNumber = false;
        const qint64 candidate = entry.toLongLong(&isNumber);
        if (!isNumber)
            continue;
        QFile stat("/proc/" + entry + "/stat");
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // pid (comm) state ppid ...: the name may hold spaces, so read after its ')'.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields.at(1).toLongLong() == pid)
            children << candidate;
    }
    return children;
}

} // namespace

void TstInstallTree::simulateStartsTheInstalledSimulator()
{
    QProcess panel;
    panel.start(installed("bin/relay-panel"), {"-platform", "offscreen", "--simulate"});
    QVERIFY2(panel.waitForStarted(), qPrintable(panel.errorString()));

    // The simulator the panel started is the one installed beside it, not the build's.
    const auto simulatorExe = [&panel] {
        const QList<qint64> children = childrenOf(panel.processId());
        return children.isEmpty() ? QString()
                                  : QFileInfo("/proc/" + QString::number(children.first()) + "/exe")
                                        .symLinkTarget();
    };
    QTRY_VERIFY_WITH_TIMEOUT(!simulatorExe().isEmpty(), 10000);
    QCOMPARE(simulatorExe(), QFileInfo(installed("bin/relay-board-sim")).canonicalFilePath());
    // And the panel opened the simulator's terminal: it is still running, not in a failure dialog.
    QVERIFY2(!panel.readAllStandardError().contains("relay-panel:"),
             "the panel reported a failure");
    QCOMPARE(panel.state(), QProcess::Running);
    panel.terminate();
    QVERIFY(panel.waitForFinished(10000));
}

void TstInstallTree::desktopEntriesValidate_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("program");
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
    QVERIFY2(validate.succeeded() && validate.out.isEmpty() && validate.err.isEmpty(),
             validate.report("desktop-file-validate").constData());

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
    const QString text = QString::fromUtf8(file.readAll());
    QVERIFY(text.contains("\nExec=" + program + QLatin1Char('\n')));
    QVERIFY(QFileInfo(installed("bin/" + program)).isExecutable());
    QVERIFY(text.contains("\nIcon=relay-panel\n"));
    // The menu speaks the window's language too.
    for (const char* key : {"Name", "GenericName", "Comment"}) {
        const QRegularExpression translated(QStringLiteral("\n%1\\[zh_CN\\]=\\S").arg(key));
        QVERIFY2(text.contains(translated), key);
    }
}

void TstInstallTree::metainfoValidatesAndNamesThisRelease()
{
    const QString path = installed("share/metainfo/" RELAY_APP_ID ".metainfo.xml");
    QVERIFY2(QFileInfo::exists(path), qPrintable(path));
    const ToolRun validate = runTool("appstreamcli", {"validate", "--no-net", path});
    QVERIFY2(validate.succeeded(), validate.report("appstreamcli validate").constData());

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
    const QString text = QString::fromUtf8(file.readAll());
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
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        QTest::newRow(qPrintable(QStringLiteral("%1 pixels").arg(size))) << size;
}

void TstInstallTree::iconsComeInEverySize()
{
    QFETCH(int, size);
    QVERIFY(QFileInfo::exists(installed("share/icons/hicolor/scalable/apps/relay-panel.svg")));
    const QString path =
        installed(QStringLiteral("share/icons/hicolor/%1x%1/apps/relay-panel.png").arg(size));
    QFile png(path);
    QVERIFY2(png.open(QIODevice::ReadOnly), qPrintable(path));
    // A PNG starts with its signature and the IHDR chunk: width and height, big-endian.
    const QByteArray head = png.read(24);
    QVERIFY(head.startsWith("\x89PNG\r\n\x1a\n"));
    const auto bigEndian = [&head](int at) {
        return (quint32(quint8(head[at])) << 24) | (quint32(quint8(head[at + 1])) << 16) |
               (quint32(quint8(head[at + 2])) << 8) | quint32(quint8(head[at + 3]));
    };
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
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("MANWIDTH", "80");
    environment.insert("LC_ALL", "C.UTF-8");
    const ToolRun man = runTool("man", {"--warnings", "-l", page}, {}, environment);
    QVERIFY2(man.succeeded() && man.err.isEmpty(), man.report("man --warnings -l").constData());
    // The page follows the program's own --help: its name, options and version.
    const QString text = QString::fromUtf8(man.out);
    const QRegularExpression nameLine("\\n\\s+" + QRegularExpression::escape(program) +
                                      "\\s+-\\s+\\w");
    QVERIFY2(text.contains("NAME") && text.contains(nameLine), man.out.constData());
    QVERIFY2(text.contains("--help") && text.contains("--version"), man.out.constData());
    QVERIFY2(text.contains(program + " " RELAY_VERSION), man.out.constData());
}

QStringList TstInstallTree::bashComplete(const QStringList& words)
{
    // Load the installed file as bash-completion would, find the function it
    // registered for the command, and ask it about the last word.
    const QString script = QStringLiteral(
        "source \"$1\"; shift; COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1));"
        "spec=$(complete -p \"${1##*/}\") || exit 3; fn=${spec#*-F }; fn=${fn%% *};"
        "\"$fn\" \"$1\" \"${COMP_WORDS[COMP_CWORD]}\" \"${COMP_WORDS[COMP_CWORD - 1]}\";"
        "printf '%s\\n' \"${COMPREPLY[@]}\"");
    const ToolRun bash =
        runTool("bash", QStringList{"--norc", "--noprofile", "-c", script, "bash",
                                    installed("share/bash-completion/completions/relayctl")} +
                            words);
    if (!bash.succeeded())
        return {QStringLiteral("<failed: %1>").arg(QString::fromLocal8Bit(bash.report("bash")))};
    QStringList offered =
        QString::fromLocal8Bit(bash.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    offered.sort();
    return offered;
}

void TstInstallTree::bashCompletesRelayctl_data()
{
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<QStringList>("offered");

    const QString relayctl = installed("bin/relayctl");
    QStringList channels;
    for (int channel = 1; channel <= 16; ++channel)
        channels << QString::number(channel);
    channels.sort();

    QTest::newRow("the verbs") << QStringList{relayctl, ""}
                               << QStringList{"all", "listen", "off", "on", "scan", "send"};
    QTest::newRow("verbs after an option and its value")
        << QStringList{relayctl, "--gap", "0.5", "o"} << QStringList{"off", "on"};
    QTest::newRow("channels after on") << QStringList{relayctl, "on", ""} << channels;
    QTest::newRow("more channels after off 3")
        << QStringList{relayctl, "off", "3", "1"}
        << QStringList{"1", "10", "11", "12", "13", "14", "15", "16"};
    QTest::newRow("all takes on or off")
        << QStringList{relayctl, "all", ""} << QStringList{"off", "on"};
    QTest::newRow("options") << QStringList{relayctl, "--d"} << QStringList{"--dry-run"};
    QTest::newRow("scan commands")
        << QStringList{relayctl, "scan", "--command", ""} << QStringList{"55", "66", "AA"};
    QTest::newRow("nothing to offer for a number of seconds")
        << QStringList{relayctl, "--gap", ""} << QStringList{};

    // The ports are the ones relayctl itself lists.
    QStringList ports;
    for (const QByteArray& line : runTool(relayctl, {"--list-ports"}).out.split('\n')) {
        if (!line.trimmed().isEmpty())
            ports << QString::fromLocal8Bit(line.trimmed().split(' ').first());
    }
    ports.sort();
    QTest::newRow("--port offers the system's serial ports")
        << QStringList{relayctl, "--port", ""} << ports;
    QStringList withOption;
    for (const QString& port : ports)
        withOption << "--port=" + port;
    QTest::newRow("--port= offers them too") << QStringList{relayctl, "--port="} << withOption;
}

void TstInstallTree::bashCompletesRelayctl()
{
    QFETCH(QStringList, words);
    QFETCH(QStringList, offered);
    QCOMPARE(bashComplete(words), offered);
}

void TstInstallTree::zshCompletionParses()
{
    const QString file = installed("share/zsh/vendor-completions/_relayctl");
    QVERIFY2(QFileInfo::exists(file), qPrintable(file));
    if (QStandardPaths::findExecutable("zsh").isEmpty())
        QSKIP("zsh is not installed");
    const ToolRun zsh = runTool("zsh", {"-n", file});
    QVERIFY2(zsh.succeeded() && zsh.err.isEmpty(), zsh.report("zsh -n").constData());
}

void TstInstallTree::udevExampleIsInTheDocFolderOnly()
{
    const QString example = installed("share/doc/relay-panel/60-relayboard.rules.example");
    QVERIFY2(QFileInfo::exists(example), qPrintable(example));
    QFile file(example);
    QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
    QVERIFY(file.readAll().contains("SYMLINK+=\"relayboard\""));
    QDirIterator it(prefix_.path(), {"*.rules"}, QDir::Files, QDirIterator::Subdirectories);
    QVERIFY2(!it.hasNext(), "a udev rule would be active where it is installed");
}

QTEST_GUILESS_MAIN(TstInstallTree)
#include "tst_install_tree.moc"
