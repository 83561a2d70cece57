// SPDX-License-Identifier: MIT
// The translation files must cover every message in the code, and nothing
// else: a message that reaches the user untranslated fails here, and the
// failure names it.

#include "language_probe_run.h"

#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>
#include <set>

namespace {

// Result of one check. checkCatalogue creates it and readProblems appends to it; an empty problems
// list means the file passed. messages counts each message element read, obsolete ones included,
// and lupdateOutput stays empty when the check stops before lupdate succeeds.
struct Catalogue
{
    QStringList problems;
    QString lupdateOutput;
    int messages = 0;
};

// Returns a set, so order and repetition do not matter: "%1 of %2" matches "%2: %1, %1". "%L1" and
// "%1" count as different markers.
std::set<QString> placeholders(const QString& text)
{
    std::set<QString> found;
    static const QRegularExpression marker(QStringLiteral("%(?:n|L?[0-9]{1,2})"));
    for (const auto& match : marker.globalMatch(text))
        found.insert(match.captured());
    return found;
}

// Reads an updated .ts file and says what in it would reach a user untranslated.
void readProblems(const QString& tsPath, Catalogue& catalogue)
{
    QFile file(tsPath);
    if (!file.open(QIODevice::ReadOnly)) {
        catalogue.problems << QStringLiteral("cannot read %1").arg(tsPath);
        return;
    }
    QXmlStreamReader xml(&file);
    // These outlive one loop pass because a message's parts arrive as separate elements. context
    // carries over from message to message, since a context's name comes once, before its
    // messages.
    QString context, source, location, type, translation;
    bool plural = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const auto name = xml.name();
            if (name == u"name") {
                context = xml.readElementText();
            } else if (name == u"message") {
                // Without this reset, a message lacking a location or translation would be
                // reported with the previous message's values.
                source.clear();
                location.clear();
                translation.clear();
                type.clear();
                plural = xml.attributes().value(QLatin1String("numerus")) == u"yes";
            } else if (name == u"location" && location.isEmpty()) {
                // Named relative to the .ts file; say it from the top of the source tree.
                const QString file = QFileInfo(tsPath).dir().absoluteFilePath(
                    xml.attributes().value(QLatin1String("filename")).toString());
                // Only a message's first location is kept. The .ts file read here is a copy in a
                // temporary folder, so the path is resolved from there and cleaned of ".." before
                // being made relative to the source tree.
                location = QStringLiteral("%1:%2").arg(
                    QDir(QStringLiteral(RELAY_SOURCE_DIR)).relativeFilePath(QDir::cleanPath(file)),
                    xml.attributes().value(QLatin1String("line")));
            } else if (name == u"source") {
                source = xml.readElementText();
            } else if (name == u"translation") {
                type = xml.attributes().value(QLatin1String("type")).toString();
                // Plural translations hold their text in numerusform children. The default mode of
                // readElementText would raise a parse error on them; this mode joins their text.
                translation = xml.readElementText(QXmlStreamReader::IncludeChildElements);
            }
        } else if (xml.isEndElement() && xml.name() == u"message") {
            ++catalogue.messages;
            // The multi-argument arg() fills all three markers in one pass. Chained arg() calls
            // would also replace a "%1" inside the message itself, such as "relay %1 of %2".
            const QString where =
                QStringLiteral("[%1] \"%2\"%3")
                    .arg(context, source, location.isEmpty() ? QString() : " at " + location);
            // An empty translation counts as missing only when no type is set, so obsolete entries
            // reach the second branch even when empty. Plural messages skip the placeholder
            // comparison because their translation is several forms joined together, and a single
            // form may leave out %n.
            if (type == u"unfinished" || (translation.isEmpty() && type.isEmpty()))
                catalogue.problems << "untranslated: " + where;
            else if (type == u"obsolete" || type == u"vanished")
                catalogue.problems << "no longer in the code: " + where;
            else if (!plural && placeholders(source) != placeholders(translation))
                catalogue.problems << "placeholders differ from the source: " + where;
        }
    }
    // A parse error also ends the loop above, so a damaged file would look merely short if this
    // were not reported.
    if (xml.hasError())
        catalogue.problems << QStringLiteral("%1: %2").arg(tsPath, xml.errorString());
}

// Brings a copy of the .ts file up to date with the code, as the
// update_translations target would, and reads what is missing in it.
Catalogue checkCatalogue(const QString& tsPath, const QStringList& extraSources = {},
                         const QByteArray& extraMessages = {})
{
    Catalogue catalogue;
    // lupdate rewrites the file it is given, so it works on a copy and the source tree stays
    // unchanged. The folder is deleted on return, after readProblems has read the copy.
    QTemporaryDir work;
    const QString copy = work.filePath(QFileInfo(tsPath).fileName());
    QFile original(tsPath);
    if (!original.open(QIODevice::ReadOnly)) {
        catalogue.problems << QStringLiteral("cannot read %1").arg(tsPath);
        return catalogue;
    }
    QByteArray text = original.readAll();
    // English is the source language: its file keeps the plural forms only.
    static const QRegularExpression sourceHeader(QStringLiteral("<TS[^>]* language=\"en\""));
    // The closing quote in the pattern makes this an exact match: language="en" counts,
    // language="en_US" does not.
    const bool sourceLanguage = sourceHeader.match(QString::fromUtf8(text)).hasMatch();
    if (!extraMessages.isEmpty())
        text.replace("</TS>", extraMessages + "</TS>");
    QFile updated(copy);
    if (!updated.open(QIODevice::WriteOnly) || updated.write(text) != text.size()) {
        catalogue.problems << QStringLiteral("cannot write %1").arg(copy);
        return catalogue;
    }
    // Closing flushes the text to disk, which must happen before lupdate opens the same path.
    updated.close();

    // With "absolute", lupdate stores plain line numbers rather than offsets from the previous
    // location, so readProblems can print the line attribute as it stands.
    QStringList arguments{"-locations", "absolute", "-I", RELAY_SOURCE_DIR "/src"};
    if (sourceLanguage)
        arguments << "-pluralonly";
    // The "@" prefix makes lupdate read the source paths from a list file. extraSources are added
    // to that list, not used in place of it; otherwise the catalogue's existing messages would be
    // marked as gone from the code.
    arguments << "@" RELAY_TRANSLATED_SOURCES_LIST;
    arguments << extraSources;
    arguments << "-ts" << copy;
    QProcess lupdate;
    // Merging the channels puts lupdate's error text into readAll(), which both the failure report
    // and lupdateOutput use.
    lupdate.setProcessChannelMode(QProcess::MergedChannels);
    lupdate.start(QStringLiteral(RELAY_LUPDATE), arguments);
    // waitForFinished also returns false when lupdate cannot be started or runs longer than 120
    // seconds; the reported output may then be empty.
    if (!lupdate.waitForFinished(120000) || lupdate.exitCode() != 0) {
        catalogue.problems
            << QStringLiteral("lupdate failed: %1").arg(QString::fromLocal8Bit(lupdate.readAll()));
        return catalogue;
    }
    catalogue.lupdateOutput = QString::fromLocal8Bit(lupdate.readAll());
    readProblems(copy, catalogue);
    return catalogue;
}

QString report(const QString& tsName, const Catalogue& catalogue)
{
    // Joined with + rather than arg(), because both the problems and the closing advice contain
    // literal markers such as %1.
    return "translations/" + tsName + " does not cover the code:\n  " +
           catalogue.problems.join(QStringLiteral("\n  ")) +
           "\nRun `cmake --build build --target update_translations`, translate what it marks "
           "unfinished (keeping every placeholder such as %1), and commit the file.";
}

// The problems that name the given message, apart from any others the
// catalogue has today.
QStringList problemsAbout(const Catalogue& catalogue, const QString& message)
{
    // The surrounding quotes are part of the search text, so a longer message that merely contains
    // this one is not matched.
    return catalogue.problems.filter(QStringLiteral("\"%1\"").arg(message));
}

// Writes added.cpp into folder: one source file whose line 2 asks Form1 for message.
QString sourceAsking(const QTemporaryDir& folder, const char* message)
{
    // message is pasted into a C++ string literal unescaped, so it must not contain quotes or
    // backslashes. The file is closed when this function returns, before lupdate reads it, and the
    // caller must keep folder alive until then.
    const QString source = folder.filePath(QStringLiteral("added.cpp"));
    QFile file(source);
    if (file.open(QIODevice::WriteOnly))
        file.write(
            QByteArray("#include <QCoreApplication>\n"
                       "QString added() { return QCoreApplication::translate(\"Form1\", \"") +
            message + "\"); }\n");
    return source;
}

} // namespace

// everyMessageIsTranslated checks the real catalogues. The next three tests each feed
// checkCatalogue one known defect to show that it is caught and named, and the last runs built
// probes under different locale variables.
class TstLanguageCatalogue : public QObject
{
    Q_OBJECT

  private Q_SLOTS:
    void everyMessageIsTranslated_data();
    void everyMessageIsTranslated();
    void newMessageWithoutTranslationIsNamed();
    void translationWithoutMessageIsNamed();
    void lostPlaceholderIsNamed();
    void newLanguageNeedsOnlyItsCatalogue_data();
    void newLanguageNeedsOnlyItsCatalogue();
};

void TstLanguageCatalogue::everyMessageIsTranslated_data()
{
    QTest::addColumn<QString>("tsPath");
    QTest::addColumn<bool>("holdsEveryMessage");
    const QDir translations(QStringLiteral(RELAY_SOURCE_DIR "/translations"));
    const QStringList files = translations.entryList({"*.ts"}, QDir::Files, QDir::Name);
    // Guards against a wrong or empty folder, which would otherwise leave nothing to check.
    QVERIFY2(files.contains("relay-panel_zh_CN.ts"), qPrintable(files.join(' ')));
    // English is recognised here by file name but in checkCatalogue by the language attribute, so
    // the two must agree for a file ending in "_en.ts".
    for (const QString& name : files)
        QTest::newRow(qPrintable(name))
            << translations.filePath(name) << !name.endsWith(QStringLiteral("_en.ts"));
}

// An empty problem list would also result from a catalogue with hardly any messages, so files
// meant to hold them all must contain more than 40 as well. lupdate's output is shown if they do
// not.
void TstLanguageCatalogue::everyMessageIsTranslated()
{
    QFETCH(QString, tsPath);
    QFETCH(bool, holdsEveryMessage);
    const Catalogue catalogue = checkCatalogue(tsPath);
    QVERIFY2(catalogue.problems.isEmpty(),
             qPrintable(report(QFileInfo(tsPath).fileName(), catalogue)));
    // English is the source language: its file holds the plural forms only.
    if (holdsEveryMessage)
        QVERIFY2(catalogue.messages > 40, qPrintable(catalogue.lupdateOutput));
}

void TstLanguageCatalogue::newMessageWithoutTranslationIsNamed()
{
    QTemporaryDir work;
    const QString source = sourceAsking(work, "a message nobody translated");
    const Catalogue catalogue = checkCatalogue(
        QStringLiteral(RELAY_SOURCE_DIR "/translations/relay-panel_zh_CN.ts"), {source});
    const QStringList named = problemsAbout(catalogue, "a message nobody translated");
    // A failed comparison leaves the test here, so constFirst() below is not reached with an empty
    // list.
    QCOMPARE(named.size(), 1);
    QVERIFY2(
        named.constFirst().startsWith("untranslated: [Form1] \"a message nobody translated\" at "),
        qPrintable(named.constFirst()));
    QVERIFY2(named.constFirst().endsWith(u"added.cpp:2"), qPrintable(named.constFirst()));
}

void TstLanguageCatalogue::translationWithoutMessageIsNamed()
{
    // No source asks for this message, so lupdate marks its finished translation as gone and it
    // has no location. That is why the whole text can be compared, without an " at " part.
    const Catalogue catalogue =
        checkCatalogue(QStringLiteral(RELAY_SOURCE_DIR "/translations/relay-panel_zh_CN.ts"), {},
                       "<context><name>Form1</name><message><source>a message long gone</source>"
                       "<translation>早已删除的消息</translation></message></context>\n");
    QCOMPARE(problemsAbout(catalogue, "a message long gone"),
             QStringList{"no longer in the code: [Form1] \"a message long gone\""});
}

void TstLanguageCatalogue::lostPlaceholderIsNamed()
{
    QTemporaryDir work;
    const QString source = sourceAsking(work, "relay %1 of %2");
    // The message is both asked for in the code and given a finished translation, so it passes the
    // first two checks in readProblems. The sets then differ: {%1, %2} in the source, {%1} in the
    // translation.
    const Catalogue catalogue = checkCatalogue(
        QStringLiteral(RELAY_SOURCE_DIR "/translations/relay-panel_zh_CN.ts"), {source},
        "<context><name>Form1</name><message><source>relay %1 of %2</source>"
        "<translation>继电器 %1</translation></message></context>\n");
    const QStringList named = problemsAbout(catalogue, "relay %1 of %2");
    QCOMPARE(named.size(), 1);
    QVERIFY2(named.constFirst().startsWith(
                 "placeholders differ from the source: [Form1] \"relay %1 of %2\""),
             qPrintable(named.constFirst()));
}

void TstLanguageCatalogue::newLanguageNeedsOnlyItsCatalogue_data()
{
    // language_probe_de is language_probe built with relay-panel_de.ts, which
    // the test's CMake file writes into its build folder.
    QTest::addColumn<QString>("probe");
    QTest::addColumn<QStringList>("variables");
    QTest::addColumn<QString>("catalogue");
    QTest::addColumn<QString>("channel");
    const QString withGerman = QStringLiteral(RELAY_LANGUAGE_PROBE_DE);
    const QString shipped = QStringLiteral(RELAY_LANGUAGE_PROBE);
    QTest::newRow("German catalogue, LANG=de_DE.UTF-8")
        << withGerman << QStringList{"LANG=de_DE.UTF-8"} << "de"
        << "Kanal";
    // There is no catalogue for de_AT itself, so this row expects the plain "de" one to serve the
    // regional locale.
    QTest::newRow("German catalogue, LANG=de_AT.UTF-8")
        << withGerman << QStringList{"LANG=de_AT.UTF-8"} << "de"
        << "Kanal";
    // The first choice, French, has no catalogue here, so the next entry in the list must be used.
    QTest::newRow("German catalogue, LANGUAGE=fr:de")
        << withGerman << QStringList{"LANG=fr_FR.UTF-8", "LANGUAGE=fr:de"} << "de"
        << "Kanal";
    QTest::newRow("German catalogue, LANG=zh_CN.UTF-8")
        << withGerman << QStringList{"LANG=zh_CN.UTF-8"} << "zh_CN" << QString::fromUtf8("通道");
    QTest::newRow("German catalogue, LANG=C") << withGerman << QStringList{"LANG=C"} << "en"
                                              << "channel";
    // Same locale as the first row but without the German catalogue: the expected language drops
    // to "en", showing that the catalogue alone makes the difference.
    QTest::newRow("no German catalogue, LANG=de_DE.UTF-8")
        << shipped << QStringList{"LANG=de_DE.UTF-8"} << "en"
        << "channel";
}

void TstLanguageCatalogue::newLanguageNeedsOnlyItsCatalogue()
{
    QFETCH(QString, probe);
    QFETCH(QStringList, variables);
    QFETCH(QString, catalogue);
    QFETCH(QString, channel);
    const auto lines = runLanguageProbe(probe, variables);
    // Checked first because a failed run returns only "failure"; the lookups below would then give
    // empty strings and hide the cause.
    QVERIFY2(!lines.contains("failure"), qPrintable(lines.value("failure")));
    QCOMPARE(lines.value("language"), catalogue);
    QCOMPARE(lines.value("channel"), channel);
    // Qt's own texts follow the catalogue's language where Qt has them.
    const bool qtHasIt =
        catalogue != u"en" && QFileInfo::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) +
                                                "/qtbase_" + catalogue + ".qm");
    // For "de" the answer depends on whether qtbase_de.qm is installed, so the test also passes
    // where Qt's translations are absent. For "en" it is "no" whatever is installed.
    QCOMPARE(lines.value("qt"), qtHasIt ? "yes" : "no");
}

// The guiless main creates a QCoreApplication, so the tests run without a display.
QTEST_GUILESS_MAIN(TstLanguageCatalogue)
#include "tst_language_catalogue.moc"
