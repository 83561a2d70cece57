// SPDX-License-Identifier: MIT
// The panel, relayctl and relay-mqtt take their port by one rule: --port,
// else RELAY_PORT (set but blank is a usage error), else the port last
// chosen in the panel, else serial port 1; --list-ports marks it.

#include "serial/port_names.h"
#include "support/program_run.h"
#include "support/pty_pair.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Runs the three built programs with --list-ports and reads from the marked line which port each
// would take. Every row writes its own settings file and environment, so the port remembered on
// this machine and its RELAY_PORT have no influence. Rows with a blank variable must end in a
// usage error, and rows with an unusable setting must fall back to port 1 and say so.
class TstAppPortRule : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    void everyProgramTakesThePortByOneRule_data();
    void everyProgramTakesThePortByOneRule();
};

namespace {

const char kMark[] = "<- this program's port";

// The line of --list-ports that names device, or an empty string.
QString lineFor(const QString& listing, const QString& device)
{
    const QStringList lines = listing.split(u'\n');
    for (const QString& line : lines) {
        // The whole first word is compared, so /dev/pts/1 does not match the line for /dev/pts/12
        // as a plain prefix test would.
        if (line.section(u' ', 0, 0) == device)
            return line;
    }
    return {};
}

} // namespace

void TstAppPortRule::everyProgramTakesThePortByOneRule_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("situation");
    const QList<std::pair<const char*, QString>> programs{
        {"relay-panel", QStringLiteral(RELAY_PANEL_PATH)},
        {"relayctl", QStringLiteral(RELAYCTL_PATH)},
        {"relay-mqtt", QStringLiteral(RELAY_MQTT_PATH)},
    };
    // Three programs in seven situations give 21 rows, so a failure names both the program and the
    // case.
    for (const auto& [name, path] : programs) {
        for (const char* situation :
             {"RELAY_PORT empty", "RELAY_PORT blank", "remembered port",
              "RELAY_PORT over the remembered port", "unreadable remembered port",
              "a variant of junk remembered", "binary garbage remembered"})
            QTest::addRow("%s, %s", name, situation) << path << QString::fromLatin1(situation);
    }
}

void TstAppPortRule::everyProgramTakesThePortByOneRule()
{
    QFETCH(QString, program);
    QFETCH(QString, situation);
    PtyPair remembered;
    PtyPair named;
    QTemporaryDir config;
    QVERIFY(QDir(config.path()).mkpath(QStringLiteral("relay-panel")));
    QFile settings(config.filePath(QStringLiteral("relay-panel/relay-panel.conf")));
    QVERIFY(settings.open(QIODevice::WriteOnly));
    // True for the three situations whose setting holds no usable device; they share the fallback
    // and the warning checked at the end.
    const bool unreadable = situation.contains(u"unreadable") || situation.contains(u"junk") ||
                            situation.contains(u"garbage");
    // The first setting names two devices in one entry, which is not one device path.
    if (situation == u"unreadable remembered port")
        settings.write("[port]\ndevice=/dev/ttyUSB0, /dev/ttyUSB1\n");
    else if (situation == u"a variant of junk remembered")
        settings.write("[port]\ndevice=@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\x5junk\\xff)\n");
    else if (situation == u"binary garbage remembered")
        settings.write("[port]\ndevice=" + QByteArray::fromHex("00ff13a5c40e27") + "\n");
    else
        settings.write("[port]\ndevice=" + remembered.devicePath().toLocal8Bit() + "\n");
    settings.close();

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    // Lets the panel run without a display; the other two programs get the same environment.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // An inherited value would turn the "remembered port" row into another case. Removed and set
    // to nothing are different situations here.
    environment.remove(QStringLiteral("RELAY_PORT"));
    if (situation == u"RELAY_PORT empty")
        environment.insert(QStringLiteral("RELAY_PORT"), QString());
    else if (situation == u"RELAY_PORT blank")
        environment.insert(QStringLiteral("RELAY_PORT"), QStringLiteral("  "));
    else if (situation == u"RELAY_PORT over the remembered port")
        environment.insert(QStringLiteral("RELAY_PORT"), named.devicePath());

    const ProgramRun run = runProgram(program, {QStringLiteral("--list-ports")}, environment);
    // Excluding "over" leaves the empty and the blank variable. A usable port is remembered in
    // both, yet the program must stop with status 2 instead of falling through to it.
    if (situation.startsWith(u"RELAY_PORT") && !situation.contains(u"over")) {
        QCOMPARE(run.status, 2);
        QVERIFY2(run.err.contains(u"RELAY_PORT"), qPrintable(run.err));
        // trimmed() drops the final newline, so no newline left means that the message is a single
        // line.
        QCOMPARE(run.err.trimmed().count(u'\n'), 0);
        QCOMPARE(run.out, QString());
        return;
    }
    QVERIFY2(run.status == 0, qPrintable(run.err));
    // The remembered and the named port are used where they apply; the three unusable settings end
    // at serial port 1.
    QString taken;
    if (situation == u"remembered port")
        taken = remembered.devicePath();
    else if (situation == u"RELAY_PORT over the remembered port")
        taken = named.devicePath();
    else
        taken = serial::devicePathForPortNumber(1);
    const QString line = lineFor(run.out, taken);
    QVERIFY2(line.endsWith(QLatin1String(kMark)), qPrintable(run.out));
    // Exactly one mark shows that no second port is claimed besides the expected one.
    QCOMPARE(run.out.count(QLatin1String(kMark)), 1);
    if (unreadable) {
        // Port 1 is taken visibly: what was found, where, and what is used instead.
        QVERIFY2(run.err.contains(u"not one device path") &&
                     run.err.contains(settings.fileName()) && run.err.contains(taken),
                 qPrintable(run.err));
    } else {
        // A port taken from a usable source is taken without a word on standard error.
        QCOMPARE(run.err, QString());
    }
}

// The programs run as child processes, so this test needs no GUI application of its own.
QTEST_GUILESS_MAIN(TstAppPortRule)
#include "tst_app_port_rule.moc"
