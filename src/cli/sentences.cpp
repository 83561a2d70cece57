// SPDX-License-Identifier: MIT
#include "cli/sentences.h"

namespace cli {

QString clause(const QString& part)
{
    QString text = part.trimmed();
    // One stop at most goes: "lost." becomes "lost", "wait..." stays whole.
    if (text.endsWith(u'.') && !text.endsWith(QLatin1String("..")))
        text.chop(1);
    return text;
}

} // namespace cli
