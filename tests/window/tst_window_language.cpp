// SPDX-License-Identifier: MIT
#include "support/han_text.h"
#include "support/program_environment.h"

#include <QFileInfo>
#include <QHash>
#include <QLibraryInfo>
#include <QProcess>
#include <QTest>
#include <memory>

namespace {

// The probe run under given locale variables. Every row's probe starts as
// its table is read, so the probes start up side by side rather than one
// after another; a row waits only for its own.
class Probes
{
  public:
    // Returns without waiting for the probe. Asking again for the same variables does nothing, so
    // two tables can share a row's probe.
    void start(const QStringList& variables)
    {
        if (running_.contains(variables))
            return;
        QProcessEnvironment environment = programEnvironment();
        // The locale variables of whoever runs the tests are taken out first, or an inherited
        // LC_ALL would override a row that sets only LANG.
        for (const char* name : {"LANG", "LANGUAGE", "LC_ALL", "LC_MESSAGES"})
            environment.remove(QString::fromLatin1(name));
        // The split is at the first equals sign: LANGUAGE=zh_CN:en gives the name LANGUAGE and the
        // value zh_CN:en.
        for (const QString& variable : variables)
            environment.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // The pointer is shared because QHash copies its values and a QProcess cannot be copied.
        auto probe = std::make_shared<QProcess>();
        probe->setProcessEnvironment(environment);
        probe->start(QStringLiteral(RELAY_LANGUAGE_PROBE_PATH), {});
        running_.insert(variables, probe);
    }

    // The probe's messages, by name; "failure" when it did not run through.
    QHash<QString, QString> messages(const QStringList& variables)
    {
        // A probe's output can be read only once, so a second row with the same variables must be
        // answered from here.
        if (const auto read = read_.constFind(variables); read != read_.cend())
            return *read;
        start(variables);
        QProcess& probe = *running_.value(variables);
        // This creates the entry and fills it in place, so a failure is remembered too and the
        // next row with these variables reports it without waiting again.
        QHash<QString, QString>& messages = read_[variables];
        if (!probe.waitForFinished(30000) || probe.exitCode() != 0) {
            messages.insert(QStringLiteral("failure"),
                            QString::fromLocal8Bit(probe.readAllStandardError()));
            return messages;
        }
        const QStringList lines = QString::fromUtf8(probe.readAllStandardOutput()).split(u'\n');
        for (const QString& line : lines) {
            // A message is a line with its name, a tab and its text. Other lines are dropped,
            // among them the empty piece after the last line break.
            if (line.contains(u'\t'))
                messages.insert(line.section(u'\t', 0, 0), line.section(u'\t', 1));
        }
        return messages;
    }

  private:
    QHash<QStringList, std::shared_ptr<QProcess>> running_;
    // What each probe said, for a later row under the same variables.
    QHash<QStringList, QHash<QString, QString>> read_;
};

// Tells a missing translation package, for which the menu test is skipped, from a translation that
// is there but was not loaded.
bool qtbaseChineseInstalled()
{
    return QFileInfo::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) +
                             QStringLiteral("/qtbase_zh_CN.qm"));
}

} // namespace

// Checks which language the program's messages and Qt's own menus appear in under different locale
// variables. The locale is fixed in a process's environment, so each combination runs in a
// separate probe process, and the tests here only compare what it printed.
class TstWindowLanguage : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    void messagesSpeakTheSystemLanguage_data();
    void messagesSpeakTheSystemLanguage();
    void menusSpeakQtsTranslation_data();
    void menusSpeakQtsTranslation();

  private:
    // A row of the current table; its probe starts at once.
    QTestData& row(const char* name, const QStringList& variables)
    {
        // Qt Test builds a function's whole table before it runs the first row, so by then every
        // probe of that table has been started.
        probes.start(variables);
        // The variables fill the first column, so each table must declare that column first and
        // the caller streams in only the rest.
        return QTest::newRow(name) << variables;
    }

    // Both tests use this one object, so the menu rows find the answers already read for the same
    // variables.
    Probes probes;
};

void TstWindowLanguage::messagesSpeakTheSystemLanguage_data()
{
    QTest::addColumn<QStringList>("variables");
    QTest::addColumn<bool>("chinese");
    QTest::addColumn<QString>("fieldName");
    const QString chineseField = QString::fromUtf8("帧头字节");
    const QString englishField = QStringLiteral("header byte");
    row("LANG=zh_CN.UTF-8", {"LANG=zh_CN.UTF-8"}) << true << chineseField;
    row("LANG=C", {"LANG=C"}) << false << englishField;
    row("LANG=zh_SG.UTF-8", {"LANG=zh_SG.UTF-8"}) << true << chineseField;
    row("LANG=zh_TW.UTF-8 reads Traditional: English", {"LANG=zh_TW.UTF-8"})
        << false << englishField;
    row("LANG=en_US.UTF-8", {"LANG=en_US.UTF-8"}) << false << englishField;
    row("LC_MESSAGES=zh_CN.UTF-8 with LANG=C", {"LANG=C", "LC_MESSAGES=zh_CN.UTF-8"})
        << true << chineseField;
    // LC_ALL outranks LANG and LC_MESSAGES. The order within the list does not matter, since each
    // entry is simply set in the environment.
    row("LC_ALL=C over LANG=zh_CN.UTF-8", {"LANG=zh_CN.UTF-8", "LC_ALL=C"})
        << false << englishField;
    row("LANGUAGE=zh_CN:en before LANG=en_US.UTF-8", {"LANG=en_US.UTF-8", "LANGUAGE=zh_CN:en"})
        << true << chineseField;
    row("LANG=C ignores LANGUAGE=zh_CN, as gettext does", {"LANG=C", "LANGUAGE=zh_CN"})
        << false << englishField;
}

void TstWindowLanguage::messagesSpeakTheSystemLanguage()
{
    QFETCH(QStringList, variables);
    QFETCH(bool, chinese);
    QFETCH(QString, fieldName);
    const auto messages = probes.messages(variables);
    QVERIFY2(!messages.contains("failure"), qPrintable(messages.value("failure")));
    // The probe reports the device it used, so the messages about a lost port can be checked for
    // naming that very device.
    const QString device = messages.value("device");
    QVERIFY(device.startsWith(u"/dev/"));

    // Lists what each message must hold in either language, such as key names and paths that are
    // not translated. An empty list leaves just two checks: the text is not empty, and it is in
    // the right language.
    const struct
    {
        const char* name;
        QStringList mustHold;
    } expected[] = {
        {"refusal", {fieldName, "zz"}},
        {"startup", {"/dev/relay-test-missing"}},
        {"lost", {device}},
        {"sendAfterLoss", {device}},
        {"scanTip", {"AA"}},
        {"clearTip", {}},
        {"receiveTip", {}},
        {"help", {"Ctrl+P", "F1", "RELAY_PORT", "MIT"}},
    };
    for (const auto& message : expected) {
        const QString text = messages.value(message.name);
        const QString shown = QStringLiteral("%1: %2").arg(message.name, text);
        QVERIFY2(!text.isEmpty(), qPrintable(shown));
        for (const QString& part : message.mustHold)
            QVERIFY2(text.contains(part), qPrintable(shown + " lacks " + part));
        // This works both ways: a Chinese row fails on a message left in English, and an English
        // row fails on one that holds Chinese characters.
        QVERIFY2(containsHan(text) == chinese, qPrintable(shown));
    }
}

void TstWindowLanguage::menusSpeakQtsTranslation_data()
{
    QTest::addColumn<QStringList>("variables");
    QTest::addColumn<bool>("chinese");
    row("LANG=zh_CN.UTF-8", {"LANG=zh_CN.UTF-8"}) << true;
    row("LANG=C", {"LANG=C"}) << false;
}

void TstWindowLanguage::menusSpeakQtsTranslation()
{
    QFETCH(QStringList, variables);
    QFETCH(bool, chinese);
    // Only the Chinese row depends on the installed package; the English one runs everywhere.
    if (chinese && !qtbaseChineseInstalled())
        QSKIP("Qt's Chinese translations (qtbase_zh_CN.qm, Debian's qt6-translations-l10n) are "
              "not installed; the menus stay English");
    const auto messages = probes.messages(variables);
    QVERIFY2(!messages.contains("failure"), qPrintable(messages.value("failure")));
    QCOMPARE(messages.value("qtTranslations"), chinese ? "yes" : "no");
    const QStringList actions = messages.value("menu").split(u'|');
    // Must come before the entries are picked by position, since at(3) needs at least four of
    // them. Counting from 0, entry 3 is Copy.
    QCOMPARE(actions.size(), 7);
    if (chinese) {
        QCOMPARE(actions.at(3), QString::fromUtf8("复制(&C)"));
        for (const QString& action : actions)
            QVERIFY2(containsHan(action), qPrintable(action));
        QVERIFY2(containsHan(messages.value("okButton")), qPrintable(messages.value("okButton")));
    } else {
        // These are Qt's untranslated texts, where & marks the letter used as the keyboard
        // shortcut.
        QCOMPARE(actions, QStringList({"&Undo", "&Redo", "Cu&t", "&Copy", "&Paste", "Delete",
                                       "Select All"}));
        QCOMPARE(messages.value("okButton"), "OK");
    }
}

// No GUI application is needed in this process, because the windows live in the probes.
QTEST_GUILESS_MAIN(TstWindowLanguage)
#include "tst_window_language.moc"
