// SPDX-License-Identifier: MIT
#include "language/language.h"
#include "support/han_text.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTest>

using language::Language;

class TstLanguageChoice : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    void preferencesChooseTheLanguage_data();
    void preferencesChooseTheLanguage();
    void chineseTranslatesOurMessagesWithTheirPlaceholders();
    void englishLeavesOurMessagesAsWritten();
    void qtTranslationsComeFromTheSystemDirectory();
    void translatesBeforeTheApplicationIsInstalled();
};

void TstLanguageChoice::preferencesChooseTheLanguage_data()
{
    QTest::addColumn<QStringList>("uiLanguages");
    QTest::addColumn<Language>("expected");
    QTest::newRow("zh_CN is Chinese") << QStringList{"zh-CN"} << Language::SimplifiedChinese;
    QTest::newRow("zh_SG is Chinese") << QStringList{"zh-SG"} << Language::SimplifiedChinese;
    QTest::newRow("plain zh is Chinese") << QStringList{"zh"} << Language::SimplifiedChinese;
    QTest::newRow("zh-Hans-CN as Qt expands it")
        << QStringList{"zh-Hans-CN", "zh-CN", "zh"} << Language::SimplifiedChinese;
    QTest::newRow("zh_TW reads Traditional: English") << QStringList{"zh-TW"} << Language::English;
    QTest::newRow("zh_HK reads Traditional: English") << QStringList{"zh-HK"} << Language::English;
    QTest::newRow("en_US is English") << QStringList{"en-US"} << Language::English;
    QTest::newRow("de_DE is English") << QStringList{"de-DE"} << Language::English;
    QTest::newRow("C is English") << QStringList{"C"} << Language::English;
    QTest::newRow("nothing is English") << QStringList{} << Language::English;
    QTest::newRow("German, then Chinese: Chinese")
        << QStringList{"de-DE", "zh-CN"} << Language::SimplifiedChinese;
    QTest::newRow("English before Chinese: English")
        << QStringList{"en-GB", "zh-CN"} << Language::English;
    QTest::newRow("Traditional, then Simplified: Chinese")
        << QStringList{"zh-TW", "zh-CN"} << Language::SimplifiedChinese;
}

void TstLanguageChoice::preferencesChooseTheLanguage()
{
    QFETCH(QStringList, uiLanguages);
    QFETCH(Language, expected);
    QCOMPARE(language::languageFor(uiLanguages), expected);
}

void TstLanguageChoice::chineseTranslatesOurMessagesWithTheirPlaceholders()
{
    language::Translations translations(Language::SimplifiedChinese);
    QVERIFY(translations.hasOwn());
    translations.install();
    const QString message = QCoreApplication::translate("serial::CommPort", "Cannot open %1: %2")
                                .arg("/dev/ttyUSB0", "Permission denied");
    QVERIFY2(containsHan(message), qPrintable(message));
    QVERIFY2(message.contains(u"/dev/ttyUSB0") && message.contains(u"Permission denied"),
             qPrintable(message));
    QCOMPARE(QCoreApplication::translate("Form1", "check byte"), QString::fromUtf8("校验字节"));
}

void TstLanguageChoice::englishLeavesOurMessagesAsWritten()
{
    language::Translations translations(Language::English);
    translations.install();
    QCOMPARE(QCoreApplication::translate("Form1", "check byte"), QStringLiteral("check byte"));
    QCOMPARE(QCoreApplication::translate("QWidgetTextControl", "&Copy"), QStringLiteral("&Copy"));
    QVERIFY(!translations.hasQt());
}

void TstLanguageChoice::qtTranslationsComeFromTheSystemDirectory()
{
    const QString qtbase =
        QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_zh_CN.qm");
    language::Translations translations(Language::SimplifiedChinese);
    QCOMPARE(translations.hasQt(), QFileInfo::exists(qtbase));
    if (!QFileInfo::exists(qtbase))
        QSKIP("Qt's Chinese translations (Debian's qt6-translations-l10n) are not installed");
    translations.install();
    QVERIFY(containsHan(QCoreApplication::translate("QWidgetTextControl", "&Copy")));
}

void TstLanguageChoice::translatesBeforeTheApplicationIsInstalled()
{
    const language::Translations chinese(Language::SimplifiedChinese);
    QCOMPARE(chinese.translate("Form1", "channel"), QString::fromUtf8("通道"));
    const language::Translations english(Language::English);
    QCOMPARE(english.translate("Form1", "channel"), QStringLiteral("channel"));
    QCOMPARE(chinese.translate("Form1", "not a message of ours"),
             QStringLiteral("not a message of ours"));
}

QTEST_GUILESS_MAIN(TstLanguageChoice)
#include "tst_language_choice.moc"
