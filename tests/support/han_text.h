// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// Whether the text holds Chinese characters (CJK unified ideographs or
// full-width punctuation), the mark of a message that came out in Chinese.
inline bool containsHan(const QString& text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 0x4E00 && u <= 0x9FFF) || (u >= 0x3000 && u <= 0x303F) ||
            (u >= 0xFF00 && u <= 0xFFEF))
            return true;
    }
    return false;
}
