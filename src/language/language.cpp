// SPDX-License-Identifier: MIT
#include "language/language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace language {

namespace {

// Where the build puts every translations/relay-panel_<language>.ts.
const QString kCatalogues = QStringLiteral(":/i18n");
const QString kCatalogueName = QStringLiteral("relay-panel");
// The source language's catalogue holds its plural forms.
const QString kEnglishCatalogue = QStringLiteral(":/i18n/relay-panel_en.qm");

} // namespace

QLocale systemLanguage()
{
    // Qt would follow LANGUAGE in the C locale too.
    QByteArray messages = qgetenv("LC_ALL");
    if (messages.isEmpty())
        messages = qgetenv("LC_MESSAGES");
    if (messages.isEmpty())
        messages = qgetenv("LANG");
    if (messages.isEmpty() || messages == "C" || messages == "POSIX" || messages.startsWith("C."))
        return QLocale(QLocale::English);
    return QLocale();
}

Translations::Translations(const QLocale& wanted)
{
    // Qt tries the locale's preferences in turn, each from the most to the
    // least specific name (zh_Hans_SG, zh_Hans, zh, …). The build offers the
    // zh_CN catalogue as zh_Hans as well, so every Simplified Chinese locale
    // reads it and the Traditional ones (zh_TW, zh_HK) do not.
    auto own = std::make_unique<QTranslator>();
    hasOwn_ = own->load(wanted, kCatalogueName, QStringLiteral("_"), kCatalogues) ||
              own->load(kEnglishCatalogue);
    language_ = hasOwn_ ? own->language() : QStringLiteral("en");
    if (hasOwn_)
        translators_.push_back(std::move(own));
    if (language_ == u"en")
        return;
    const QLocale chosen(language_);
    const QString qtDirectory = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    for (const QString& module : {QStringLiteral("qtbase"), QStringLiteral("qtserialport")}) {
        auto qt = std::make_unique<QTranslator>();
        if (!qt->load(chosen, module, QStringLiteral("_"), qtDirectory))
            continue;
        hasQt_ = hasQt_ || module == u"qtbase";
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
