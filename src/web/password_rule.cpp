// SPDX-License-Identifier: MIT
#include "web/password_rule.h"

#include <QList>

namespace web {

// Gives the first reason against a new password, emptiness before length, or nothing: seven
// Unicode code points are refused and eight pass.
std::optional<QString> newPasswordRefusal(const QString& password)
{
    if (password.isEmpty())
        return QStringLiteral("an empty password is refused");
    // Characters, not UTF-16 units or bytes.
    const qsizetype characters = password.toUcs4().size();
    if (characters < kShortestPassword)
        return QStringLiteral("the password has %1 characters; give at least %2")
            .arg(characters)
            .arg(kShortestPassword);
    return std::nullopt;
}

} // namespace web
