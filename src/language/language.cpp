// SPDX-License-Identifier: MIT
#include "language/language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace language {

Language languageFor(const QStringList& uiLanguages)
{
    for (const QString& tag : uiLanguages) {
        const QLocale wanted(tag);
        if (wanted.language() == QLocale::Chinese) {
            // zh_TW and zh_HK read Traditional characters; we have none of those.
            if (wanted.script() == QLocale::SimplifiedHanScript)
                return Language::SimplifiedChinese;
            continue;
        }
        if (wanted.language() == QLocale::English)
            return Language::English;
    }
    return Language::English;
}

Language systemLanguage()
{
    // As gettext does: the C locale asks for the program's own texts,
    // whatever LANGUAGE lists (Qt would follow LANGUAGE there too).
    QByteArray messages = qgetenv("LC_ALL");
    if (messages.isEmpty())
        messages = qgetenv("LC_MESSAGES");
    if (messages.isEmpty())
        messages = qgetenv("LANG");
    if (messages == "C" || messages == "POSIX" || messages.startsWith("C."))
        return Language::English;
    return languageFor(QLocale::system().uiLanguages());
}

QString fileSuffix(Language language)
{
    return language == Language::SimplifiedChinese ? QStringLiteral("zh_CN") : QStringLiteral("en");
}

Translations::Translations(Language language) : language_(language)
{
    const QString suffix = fileSuffix(language);
    auto own = std::make_unique<QTranslator>();
    hasOwn_ = own->load(QStringLiteral(":/i18n/relay-panel_%1.qm").arg(suffix));
    if (hasOwn_)
        translators_.push_back(std::move(own));
    if (language == Language::English)
        return;
    const QString qtDirectory = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    for (const char* module : {"qtbase", "qtserialport"}) {
        auto qt = std::make_unique<QTranslator>();
        if (!qt->load(QStringLiteral("%1_%2").arg(QLatin1String(module), suffix), qtDirectory))
            continue;
        hasQt_ = hasQt_ || qstrcmp(module, "qtbase") == 0;
        translators_.push_back(std::move(qt));
    }
}

Translations::~Translations() = default;

void Translations::install()
{
    // The last installed is asked first: install the general ones first.
    for (auto it = translators_.rbegin(); it != translators_.rend(); ++it)
        QCoreApplication::installTranslator(it->get());
}

QString Translations::translate(const char* context, const char* sourceText) const
{
    for (const auto& translator : translators_) {
        const QString text = translator->translate(context, sourceText);
        if (!text.isEmpty())
            return text;
    }
    return QString::fromUtf8(sourceText);
}

} // namespace language
