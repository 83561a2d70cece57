// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <optional>

namespace web {

// The fewest characters a password --add-user stores may have: a shorter one
// falls to guessing over the network within hours, whatever the hash.
inline constexpr int kShortestPassword = 8;

// Why --add-user refuses a new password (empty, or under kShortestPassword
// characters, counted as a person counts them: "密码" is two), or nothing.
std::optional<QString> newPasswordRefusal(const QString& password);

} // namespace web
