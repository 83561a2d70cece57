// SPDX-License-Identifier: MIT
#pragma once

#include "language/language.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <map>
#include <memory>

namespace web {

// The page's texts in one language, from the same catalogue as the panel's.
class PageTexts
{
  public:
    explicit PageTexts(const QLocale& wanted);

    // The catalogue's language as its file names it: "en", "zh_CN", …
    QString language() const { return language_; }
    // "en", "zh-CN", …, for the page's lang attribute.
    QString languageTag() const;
    // Every text the page shows, by key.
    const QJsonObject& all() const { return texts_; }
    QString text(const char* key) const;
    // "Relay 5" ("继电器 5"): the name of a channel nobody named.
    QString unnamedChannel(int channel) const;

  private:
    QString language_;
    QJsonObject texts_;
};

// The page's texts for each browser: the first of its preferences that is
// English or that a catalogue serves, else English; each language's texts
// are made once.
class PageCatalogues
{
  public:
    PageCatalogues();
    const PageTexts& forHeader(const QByteArray& acceptLanguage);

  private:
    const PageTexts& forLanguage(const QString& language, const QLocale& locale);

    std::map<QString, std::unique_ptr<PageTexts>> byLanguage_;
    // Preference tag -> the texts it was found to read, or none.
    std::map<QString, const PageTexts*> byTag_;
};

// The browser's Accept-Language as a list of preferences, most wanted
// first ("zh-CN,zh;q=0.9,en;q=0.8" -> zh-CN, zh, en); q=0 and * are left out.
QStringList acceptedLanguages(const QByteArray& header);

} // namespace web
