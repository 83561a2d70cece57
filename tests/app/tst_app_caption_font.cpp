// SPDX-License-Identifier: MIT
// Without a font for the Chinese captions the panel says so once on standard
// error, naming the package to install. Each case gives the panel a fontconfig
// set-up of its own that shows it only the fonts the case names.

#include "app/caption_font.h"
#include "support/pty_pair.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

namespace {

constexpr int kWaitMs = 30000;

// A fontconfig file that knows the given font folders and nothing else.
bool writeFontConfig(const QTemporaryDir& folder, const QStringList& fontFolders)
{
    QByteArray text = "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
                      "<fontconfig>\n";
    for (const QString& fontFolder : fontFolders)
        text += "  <dir>" + fontFolder.toUtf8() + "</dir>\n";
    text += "  <cachedir>" + folder.filePath(QStringLiteral("cache")).toUtf8() + "</cachedir>\n";
    text += "</fontconfig>\n";
    QFile file(folder.filePath(QStringLiteral("fonts.conf")));
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

} // namespace

class TstAppCaptionFont : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    void panelSaysOnceWhenNoFontShowsTheCaptions_data();
    void panelSaysOnceWhenNoFontShowsTheCaptions();
    void setUpInstallsTheNamedPackage();
};

void TstAppCaptionFont::panelSaysOnceWhenNoFontShowsTheCaptions_data()
{
    QTest::addColumn<QStringList>("fontFolders");
    QTest::addColumn<int>("warnings");
    const QString latin = QStringLiteral("/usr/share/fonts/truetype/dejavu");
    const QString chinese = QStringLiteral("/usr/share/fonts/truetype/wqy");
    QTest::newRow("Latin fonts only") << QStringList{latin} << 1;
    QTest::newRow("no fonts at all") << QStringList{} << 1;
    if (QDir(chinese).exists())
        QTest::newRow("with WenQuanYi") << QStringList{latin, chinese} << 0;
}

void TstAppCaptionFont::panelSaysOnceWhenNoFontShowsTheCaptions()
{
    QFETCH(QStringList, fontFolders);
    QFETCH(int, warnings);
    QTemporaryDir folder;
    QVERIFY(writeFontConfig(folder, fontFolders));
    PtyPair board;

    QProcess panel;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("FONTCONFIG_FILE"), folder.filePath(QStringLiteral("fonts.conf")));
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    env.remove(QStringLiteral("LC_ALL"));
    env.remove(QStringLiteral("LC_MESSAGES"));
    panel.setProcessEnvironment(env);
    panel.start(QStringLiteral(RELAY_PANEL_PATH), {QStringLiteral("--port"), board.devicePath()});
    // The window is up once the port has its line settings; the font was
    // looked for before that.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            const termios line = board.lineSettings();
            return cfgetospeed(&line) == B2400;
        }(),
        kWaitMs);
    ::kill(static_cast<pid_t>(panel.processId()), SIGTERM);
    QVERIFY(panel.waitForFinished(kWaitMs));
    QCOMPARE(panel.exitCode(), 0);

    const QString errors = QString::fromLocal8Bit(panel.readAllStandardError());
    QCOMPARE(errors.count(QLatin1String(app::kCaptionFontPackage)), warnings);
    if (warnings > 0)
        QVERIFY2(errors.contains(QStringLiteral("relay-panel: no installed font shows the "
                                                "window's Chinese captions")),
                 qPrintable(errors));
}

void TstAppCaptionFont::setUpInstallsTheNamedPackage()
{
    QFile setUp(QStringLiteral(RELAY_SOURCE_DIR "/scripts/setup-debian.sh"));
    QVERIFY(setUp.open(QIODevice::ReadOnly));
    const QByteArray text = setUp.readAll();
    QVERIFY2(text.contains(QByteArray(" ") + app::kCaptionFontPackage + "\n"),
             "scripts/setup-debian.sh does not install the font the panel asks for");
}

QTEST_GUILESS_MAIN(TstAppCaptionFont)
#include "tst_app_caption_font.moc"
