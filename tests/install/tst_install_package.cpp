// SPDX-License-Identifier: MIT
#include "run_tool.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

// The Debian package: built by cpack from the install rules, looked at with
// dpkg-deb, and unpacked into a scratch root to run from there.
class TstInstallPackage : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase();
    void packageHolds_data();
    void packageHolds();
    void controlFieldsNameTheLibrariesAndTheFont();
    void descriptionNamesEveryProgram_data();
    void descriptionNamesEveryProgram();
    void postInstallNotesDialoutAndChangesNoGroup();
    void unpackedRelayctlRuns();
    void copyrightFileIsMachineReadable();
    void lintianReportsNoErrorOrWarning();

  private:
    // Asks dpkg-deb for one field of the package's control data, so package_ must be set first.
    QByteArray field(const QString& name);

    // Holds the built package and the folders the tests unpack into, and is removed with its
    // contents when the test object goes.
    QTemporaryDir scratch_;
    // Path of the package file, set once by initTestCase and read by the tests after it.
    QString package_;
    // Output of dpkg-deb -c, kept so that the many packageHolds rows need not run the tool again.
    QString listing_;
};

// Qt Test runs this before the other slots and skips them if it fails, so they can rely on
// package_ and listing_.
void TstInstallPackage::initTestCase()
{
    QVERIFY(scratch_.isValid());
    // cpack reads its configuration from the working directory, hence the build folder. -B sends
    // the package to the scratch folder instead.
    const ToolRun cpack =
        runTool(RELAY_CPACK, {"-G", "DEB", "-B", scratch_.path()}, RELAY_BUILD_DIR);
    QVERIFY2(cpack.succeeded(), cpack.report("cpack -G DEB").constData());
    // The star stands for the architecture, which differs between machines. The name and version
    // before it are fixed.
    const QStringList debs =
        QDir(scratch_.path()).entryList({"relay-panel_" RELAY_VERSION "_*.deb"});
    // Exactly one match is required before first() is used. With none there would be nothing to
    // take, with two the choice would be arbitrary.
    QCOMPARE(debs.size(), 1);
    package_ = QDir(scratch_.path()).filePath(debs.first());

    const ToolRun contents = runTool("dpkg-deb", {"-c", package_});
    QVERIFY2(contents.succeeded(), contents.report("dpkg-deb -c").constData());
    listing_ = QString::fromLocal8Bit(contents.out);
}

void TstInstallPackage::packageHolds_data()
{
    QTest::addColumn<QString>("path");
    // The rows follow the build's own list, so a program left out of the build is not asked for,
    // and a new one needs its manual page at once.
    for (const QString& program : installedPrograms()) {
        QTest::newRow(qPrintable(program)) << "./usr/bin/" + program;
        QTest::newRow(qPrintable(program + " manual page"))
            << "./usr/share/man/man1/" + program + ".1.gz";
    }
    QTest::newRow("menu entry") << "./usr/share/applications/relay-panel.desktop";
    QTest::newRow("simulator menu entry") << "./usr/share/applications/relay-board-sim.desktop";
    QTest::newRow("icon") << "./usr/share/icons/hicolor/scalable/apps/relay-panel.svg";
    QTest::newRow("small icon") << "./usr/share/icons/hicolor/48x48/apps/relay-panel.png";
    QTest::newRow("AppStream data") << "./usr/share/metainfo/" RELAY_APP_ID ".metainfo.xml";
    QTest::newRow("bash completion") << "./usr/share/bash-completion/completions/relayctl";
    QTest::newRow("zsh completion") << "./usr/share/zsh/vendor-completions/_relayctl";
    QTest::newRow("udev example") << "./usr/share/doc/relay-panel/60-relayboard.rules.example";
    QTest::newRow("example broker configuration")
        << "./usr/share/doc/relay-panel/examples/mosquitto/relay-panel.conf";
    QTest::newRow("example broker access list")
        << "./usr/share/doc/relay-panel/examples/mosquitto/relay-panel.acl";
    QTest::newRow("README") << "./usr/share/doc/relay-panel/README.md";
    QTest::newRow("copyright") << "./usr/share/doc/relay-panel/copyright";
    QTest::newRow("changelog") << "./usr/share/doc/relay-panel/changelog.gz";
}

void TstInstallPackage::packageHolds()
{
    // The blank before and the line end after make the match a whole path: "./usr/bin/relay-panel"
    // is not satisfied by a longer name that starts the same way.
    QFETCH(QString, path);
    // dpkg-deb -c lists one entry a line, the path last.
    QVERIFY2(listing_.contains(QLatin1Char(' ') + path + QLatin1Char('\n')), qPrintable(listing_));
}

QByteArray TstInstallPackage::field(const QString& name)
{
    const ToolRun run = runTool("dpkg-deb", {"--field", package_, name});
    // On failure the tool's report takes the place of the value, so the comparison in the calling
    // test fails and prints the reason.
    return run.succeeded() ? run.out.trimmed() : run.report("dpkg-deb --field");
}

void TstInstallPackage::controlFieldsNameTheLibrariesAndTheFont()
{
    QCOMPARE(field("Package"), QByteArray("relay-panel"));
    QCOMPARE(field("Version"), QByteArray(RELAY_VERSION));
    const QByteArray depends = field("Depends");
    // Worked out from the binaries, not written by hand.
    for (const char* library : {"libc6", "libqt6core6", "libqt6serialport6", "libqt6widgets6"})
        QVERIFY2(depends.contains(library), depends.constData());
    // Qt loads its platform plugins at run time, so they do not show among the libraries a binary
    // links to and the package has to name them itself.
    QVERIFY2(depends.contains("qt6-qpa-plugins"), depends.constData());
    // Recommended packages may be absent: the programs install without them, so these must not
    // slip into Depends.
    const QByteArray recommends = field("Recommends");
    QVERIFY2(recommends.contains("fonts-wqy-microhei"), recommends.constData());
    QVERIFY2(recommends.contains("bash-completion"), recommends.constData());
    QVERIFY2(recommends.contains("qt6-translations-l10n"), recommends.constData());
}

void TstInstallPackage::descriptionNamesEveryProgram_data()
{
    QTest::addColumn<QString>("program");
    for (const QString& program : installedPrograms())
        QTest::newRow(qPrintable(program)) << program;
}

void TstInstallPackage::descriptionNamesEveryProgram()
{
    QFETCH(QString, program);
    // The star before the name and the colon after it tie the match to a list entry, so a mention
    // of the program elsewhere in the text does not count.
    const QByteArray description = field("Description");
    // Listed one a line, as "* program: what it does".
    QVERIFY2(description.contains("* " + program.toLatin1() + ": "), description.constData());
}

void TstInstallPackage::postInstallNotesDialoutAndChangesNoGroup()
{
    const QString control = scratch_.filePath("control");
    // --control unpacks the maintainer scripts and control files, which -x leaves out.
    const ToolRun extract = runTool("dpkg-deb", {"--control", package_, control});
    QVERIFY2(extract.succeeded(), extract.report("dpkg-deb --control").constData());
    const QString postinst = QDir(control).filePath("postinst");
    // dpkg runs the script directly, and so does this test below, so the executable bit must
    // survive packaging.
    QVERIFY(QFileInfo(postinst).isExecutable());

    // A digest is enough to tell whether the file changed, and a failed comparison then prints two
    // short values instead of the whole group file.
    const auto groupsDigest = [] {
        QFile groups("/etc/group");
        return groups.open(QIODevice::ReadOnly)
                   ? QCryptographicHash::hash(groups.readAll(), QCryptographicHash::Sha256)
                   : QByteArray();
    };
    const QByteArray before = groupsDigest();
    // dpkg passes "configure" after unpacking. The script runs here on the real system, not in the
    // scratch root, so anything added to it takes effect on the machine that runs the tests.
    const ToolRun configure = runTool(postinst, {"configure"});
    QVERIFY2(configure.succeeded(), configure.report("postinst configure").constData());
    // The user must be told both the group and the full command, because the script leaves the
    // change to them.
    QVERIFY2(configure.out.contains("dialout") && configure.out.contains("usermod -a -G dialout"),
             configure.out.constData());
    QCOMPARE(groupsDigest(), before);
}

void TstInstallPackage::unpackedRelayctlRuns()
{
    const QString root = scratch_.filePath("root");
    // -x just unpacks the files: nothing is registered with dpkg and no maintainer script runs, so
    // the test needs no root rights.
    const ToolRun unpack = runTool("dpkg-deb", {"-x", package_, root});
    QVERIFY2(unpack.succeeded(), unpack.report("dpkg-deb -x").constData());
    // A dry run prints the frame instead of sending it. Channel 01 with the on command AA gives
    // the check byte AB, as 01 exclusive-or AA.
    const ToolRun dryRun =
        runTool(QDir(root).filePath("usr/bin/relayctl"), {"--dry-run", "on", "1"});
    QVERIFY2(dryRun.succeeded(), dryRun.report("relayctl --dry-run on 1").constData());
    QCOMPARE(dryRun.out, QByteArray("AA AA 01 AA AB\n"));
}

void TstInstallPackage::copyrightFileIsMachineReadable()
{
    // This folder is separate from the one unpackedRelayctlRuns uses, so either test can run
    // alone.
    const QString root = scratch_.filePath("copyright-root");
    const ToolRun unpack = runTool("dpkg-deb", {"-x", package_, root});
    QVERIFY2(unpack.succeeded(), unpack.report("dpkg-deb -x").constData());
    QFile copyright(QDir(root).filePath("usr/share/doc/relay-panel/copyright"));
    QVERIFY(copyright.open(QIODevice::ReadOnly | QIODevice::Text));
    const QString text = QString::fromUtf8(copyright.readAll());
    // The Format field has to open the file, hence startsWith and not contains.
    QVERIFY2(
        text.startsWith("Format: "
                        "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"),
        qPrintable(text));
    QVERIFY2(
        text.contains("\nFiles: *\nCopyright: 2026 The Relay Panel developers\nLicense: Expat\n"),
        qPrintable(text));
    // The licence's whole text, its paragraphs parted by a lone full stop.
    QVERIFY2(text.contains("\nLicense: Expat\n Permission is hereby granted"), qPrintable(text));
    // An empty line would end the paragraph in this format, so a blank inside the licence is
    // written as a blank and a full stop.
    QVERIFY2(text.contains("conditions:\n .\n The above copyright notice"), qPrintable(text));
    // The last words of the licence close the file, which shows that the text was not cut short.
    QVERIFY2(text.endsWith(" SOFTWARE.\n"), qPrintable(text));
    // Every line is a field, a continuation or the empty line between two paragraphs.
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        // The empty alternative also covers the empty string split leaves after the last line end.
        // A continuation has exactly one blank before its text, so a line with two fails.
        static const QRegularExpression wellFormed("^$|^[A-Z][A-Za-z-]*: |^ \\S|^ \\.$");
        QVERIFY2(wellFormed.match(line).hasMatch(), qPrintable(line));
    }
}

void TstInstallPackage::lintianReportsNoErrorOrWarning()
{
    // An absent lintian skips the test, because it is a tool of the build machine and not part of
    // the package.
    if (QStandardPaths::findExecutable("lintian").isEmpty())
        QSKIP("lintian is not installed (scripts/setup-debian.sh installs it)");
    // lintian gets ten minutes in place of the usual two. The environment is spelled out just to
    // reach the last parameter.
    const ToolRun lintian = runTool("lintian", {"--fail-on", "error,warning", package_}, {},
                                    QProcessEnvironment::systemEnvironment(), 600000);
    // Only the end of the run is checked first. With --fail-on a bad tag also makes the exit code
    // non-zero, and the loop below should get to show the tags.
    QVERIFY2(lintian.finished, lintian.report("lintian").constData());
    // One tag a line, its kind first: E error, W warning.
    for (const QByteArray& line : lintian.out.split('\n'))
        QVERIFY2(!line.startsWith("E:") && !line.startsWith("W:"), lintian.out.constData());
    // Catches a run that failed without printing a tag.
    QVERIFY2(lintian.exitCode == 0, lintian.report("lintian").constData());
}

QTEST_GUILESS_MAIN(TstInstallPackage)
#include "tst_install_package.moc"
