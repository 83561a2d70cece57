// SPDX-License-Identifier: MIT
#pragma once

#include <QLocale>
#include <QString>
#include <memory>
#include <vector>

class QTranslator;

// The languages the panel and the simulated board's window speak: one
// catalogue per translations/*.ts, built into the program. The command-line
// tools and every --help text stay English.
namespace language {

// The locale the windows' texts follow: the user's (QLocale(), with the
// preferences LANGUAGE lists), except that the C locale (LC_ALL, else
// LC_MESSAGES, else LANG) asks for the program's own texts, English, whatever
// LANGUAGE lists, as gettext does.
QLocale systemLanguage();

// The program's catalogue that Qt picks for a locale and its preferences
// (English when none fits), and Qt's own (dialog buttons, context menus,
// serial port errors) in the same language from the directory QLibraryInfo
// names. Qt's missing leaves those texts English, quietly.
class Translations
{
  public:
    explicit Translations(const QLocale& wanted);
    ~Translations();
    Translations(const Translations&) = delete;
    Translations& operator=(const Translations&) = delete;

    // Makes every tr() of the running application use them. Needs the
    // application object; the translators stay installed while this lives.
    void install();
    // For a message written before the application object exists.
    QString translate(const char* context, const char* sourceText) const;

    // The chosen catalogue's language as its file names it: "en", "zh_CN", …
    QString language() const { return language_; }
    bool hasOwn() const { return hasOwn_; }
    bool hasQt() const { return hasQt_; }

  private:
    QString language_;
    bool hasOwn_ = false;
    bool hasQt_ = false;
    std::vector<std::unique_ptr<QTranslator>> translators_; // most specific first
};

} // namespace language
