// SPDX-License-Identifier: MIT
#include "language/language.h"
#include "language_probe_run.h"
#include "support/han_text.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTest>

namespace {

// Checks which message catalogue language::Translations picks and that its texts reach the
// program. A locale handed in directly is tested in this process, while preferences given as
// environment variables go to a probe run as a child, which answers in named lines. The remaining
// cases install a Translations object and read through QCoreApplication::translate, or ask the
// object itself without installing it.
const QLocale kChinese(QLocale::Chinese, QLocale::China);
const QLocale kEnglish(QLocale::English);

} // namespace

class TstLanguageChoice : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    void localeChoosesTheCatalogue_data();
    void localeChoosesTheCatalogue();
    void preferencesChooseTheCatalogue_data();
    void preferencesChooseTheCatalogue();
    void chineseTranslatesOurMessagesWithTheirPlaceholders();
    void englishLeavesOurMessagesAsWritten();
    void qtTranslationsComeFromTheSystemDirectory();
    void translatesBeforeTheApplicationIsInstalled();
};

void TstLanguageChoice::localeChoosesTheCatalogue_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("catalogue");
    QTest::newRow("zh_CN is Chinese") << "zh_CN"
                                      << "zh_CN";
    QTest::newRow("zh_SG is Chinese") << "zh_SG"
                                      << "zh_CN";
    QTest::newRow("plain zh is Chinese") << "zh"
                                         << "zh_CN";
    QTest::newRow("zh_Hans_CN is Chinese") << "zh_Hans_CN"
                                           << "zh_CN";
    QTest::newRow("zh_TW reads Traditional: English") << "zh_TW"
                                                      << "en";
    QTest::newRow("zh_HK reads Traditional: English") << "zh_HK"
                                                      << "en";
    QTest::newRow("en_US is English") << "en_US"
                                      << "en";
    QTest::newRow("de_DE, with no German catalogue, is English") << "de_DE"
                                                                 << "en";
    QTest::newRow("C is English") << "C"
                                  << "en";
}

void TstLanguageChoice::localeChoosesTheCatalogue()
{
    QFETCH(QString, locale);
    QFETCH(QString, catalogue);
    const language::Translations translations{QLocale(locale)};
    // Holds for the English rows too: English must come from a catalogue of the program's own, not
    // from having found none.
    QVERIFY(translations.hasOwn());
    QCOMPARE(translations.language(), catalogue);
}

void TstLanguageChoice::preferencesChooseTheCatalogue_data()
{
    QTest::addColumn<QStringList>("variables");
    QTest::addColumn<QString>("catalogue");
    QTest::newRow("nothing is English") << QStringList{} << "en";
    QTest::newRow("German, then Chinese: Chinese")
        << QStringList{"LANG=de_DE.UTF-8", "LANGUAGE=de_DE:zh_CN"} << "zh_CN";
    // en_GB is met first, so zh_CN behind it must not be reached even though it has a catalogue.
    QTest::newRow("English before Chinese: English")
        << QStringList{"LANG=en_GB.UTF-8", "LANGUAGE=en_GB:zh_CN"} << "en";
    // zh_TW alone gives en in localeChoosesTheCatalogue; in a list it must be passed over, so that
    // zh_CN behind it is reached.
    QTest::newRow("Traditional, then Simplified: Chinese")
        << QStringList{"LANG=zh_TW.UTF-8", "LANGUAGE=zh_TW:zh_CN"} << "zh_CN";
    // LANGUAGE outranks LANG here: fr_FR plays no part, and zh_SG comes down to the zh_CN
    // catalogue.
    QTest::newRow("Singapore, then German: Chinese")
        << QStringList{"LANG=fr_FR.UTF-8", "LANGUAGE=zh_SG:de"} << "zh_CN";
    QTest::newRow("LC_MESSAGES=zh_CN.UTF-8 with LANG=C")
        << QStringList{"LANG=C", "LC_MESSAGES=zh_CN.UTF-8"} << "zh_CN";
    // LC_ALL outranks LANG, so the C locale wins and the answer is English.
    QTest::newRow("LC_ALL=C over LANG=zh_CN.UTF-8")
        << QStringList{"LANG=zh_CN.UTF-8", "LC_ALL=C"} << "en";
    QTest::newRow("LANG=C ignores LANGUAGE=zh_CN, as gettext does")
        << QStringList{"LANG=C", "LANGUAGE=zh_CN"} << "en";
    QTest::newRow("LANG=C.UTF-8 ignores LANGUAGE=zh_CN")
        << QStringList{"LANG=C.UTF-8", "LANGUAGE=zh_CN"} << "en";
}

void TstLanguageChoice::preferencesChooseTheCatalogue()
{
    QFETCH(QStringList, variables);
    QFETCH(QString, catalogue);
    // A child process per row starts with just its own set of variables, and this process's locale
    // stays as it is.
    const auto lines = runLanguageProbe(QStringLiteral(RELAY_LANGUAGE_PROBE), variables);
    // Looked at first, so that a probe that failed shows its own reason instead of a language
    // mismatch.
    QVERIFY2(!lines.contains("failure"), qPrintable(lines.value("failure")));
    QCOMPARE(lines.value("language"), catalogue);
}

void TstLanguageChoice::chineseTranslatesOurMessagesWithTheirPlaceholders()
{
    language::Translations translations(kChinese);
    QVERIFY(translations.hasOwn());
    translations.install();
    const QString message = QCoreApplication::translate("serial::Port", "Cannot open %1: %2")
                                .arg("/dev/ttyUSB0", "Permission denied");
    QVERIFY2(containsHan(message), qPrintable(message));
    // Both arguments must survive: a translation that dropped %1 or %2 would lose the path or the
    // cause from the message.
    QVERIFY2(message.contains(u"/dev/ttyUSB0") && message.contains(u"Permission denied"),
             qPrintable(message));
    QCOMPARE(QCoreApplication::translate("window::Form1", "check byte"),
             QString::fromUtf8("校验字节"));
}

void TstLanguageChoice::englishLeavesOurMessagesAsWritten()
{
    language::Translations translations(kEnglish);
    translations.install();
    // In slot order this follows the Chinese case, so it also shows that no Chinese catalogue
    // stays installed.
    QCOMPARE(QCoreApplication::translate("window::Form1", "check byte"),
             QStringLiteral("check byte"));
    QCOMPARE(QCoreApplication::translate("QWidgetTextControl", "&Copy"), QStringLiteral("&Copy"));
    QVERIFY(!translations.hasQt());
}

void TstLanguageChoice::qtTranslationsComeFromTheSystemDirectory()
{
    const QString qtbase =
        QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_zh_CN.qm");
    language::Translations translations(kChinese);
    // Compared before the skip, so a system without the file still proves that hasQt() is false
    // there.
    QCOMPARE(translations.hasQt(), QFileInfo::exists(qtbase));
    if (!QFileInfo::exists(qtbase))
        QSKIP("Qt's Chinese translations (Debian's qt6-translations-l10n) are not installed");
    translations.install();
    QVERIFY(containsHan(QCoreApplication::translate("QWidgetTextControl", "&Copy")));
}

void TstLanguageChoice::translatesBeforeTheApplicationIsInstalled()
{
    const language::Translations chinese(kChinese);
    // No install() call comes first: the object itself must answer from its catalogue.
    QCOMPARE(chinese.translate("window::Form1", "channel"), QString::fromUtf8("通道"));
    const language::Translations english(kEnglish);
    QCOMPARE(english.translate("window::Form1", "channel"), QStringLiteral("channel"));
    // A text the catalogue lacks comes back as it was given, not empty.
    QCOMPARE(chinese.translate("window::Form1", "not a message of ours"),
             QStringLiteral("not a message of ours"));
}

QTEST_GUILESS_MAIN(TstLanguageChoice)
#include "tst_language_choice.moc"
