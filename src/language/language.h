// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

class QTranslator;

// The languages the panel and the simulated board's window speak. The
// command-line tools and every --help text stay English.
namespace language {

enum class Language { English, SimplifiedChinese };

// The first language in the user's list of preferences (most wanted first,
// as QLocale::uiLanguages gives it) that is English or Simplified Chinese
// (zh, zh_CN, zh_SG) decides; a list with neither gets English.
Language languageFor(const QStringList& uiLanguages);
// What the system asks for: LC_ALL, else LC_MESSAGES, else LANG, and the
// preferences LANGUAGE lists unless that locale is C.
Language systemLanguage();
// The suffix of the language's translation files: "en" or "zh_CN".
QString fileSuffix(Language language);

// The program's own translations (built into it) and Qt's (dialog buttons,
// context menus, serial port errors) from the directory QLibraryInfo names.
// Qt's missing leaves those texts English, quietly.
class Translations
{
  public:
    explicit Translations(Language language);
    ~Translations();
    Translations(const Translations&) = delete;
    Translations& operator=(const Translations&) = delete;

    // Makes every tr() of the running application use them. Needs the
    // application object; the translators stay installed while this lives.
    void install();
    // For a message written before the application object exists.
    QString translate(const char* context, const char* sourceText) const;

    Language language() const { return language_; }
    bool hasOwn() const { return hasOwn_; }
    bool hasQt() const { return hasQt_; }

  private:
    Language language_;
    bool hasOwn_ = false;
    bool hasQt_ = false;
    std::vector<std::unique_ptr<QTranslator>> translators_; // most specific first
};

} // namespace language
