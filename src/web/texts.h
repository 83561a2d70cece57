// SPDX-License-Identifier: MIT
#pragma once

#include "language/language.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace web {

// The page's texts in one language, from the same catalogue as the panel's.
class PageTexts
{
  public:
    explicit PageTexts(language::Language language);

    language::Language language() const { return language_; }
    // "en" or "zh-CN", for the page's lang attribute.
    QString languageTag() const;
    // Every text the page shows, by key.
    const QJsonObject& all() const { return texts_; }
    QString text(const char* key) const;
    // "Relay 5" ("继电器 5"): the name of a channel nobody named.
    QString unnamedChannel(int channel) const;

  private:
    language::Language language_;
    QJsonObject texts_;
};

// The browser's Accept-Language as a list of preferences, most wanted
// first ("zh-CN,zh;q=0.9,en;q=0.8" -> zh-CN, zh, en); q=0 and * are left out.
QStringList acceptedLanguages(const QByteArray& header);

} // namespace web
