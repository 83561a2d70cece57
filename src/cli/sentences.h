// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

namespace cli {

// A message made of parts from different places (the system's reason, a
// library's words, the program's advice) still reads as sentences: a part
// that ends its sentence with a full stop loses it when more of the same
// sentence follows ("lost: The connection was lost; trying again"), so no
// ".;", ".." or ". ;" joins appear. An ellipsis or a closing "?" or "!" stays.
QString clause(const QString& part);

} // namespace cli
