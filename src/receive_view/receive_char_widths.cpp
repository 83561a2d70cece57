// SPDX-License-Identifier: MIT
#include "receive_view/receive_char_widths.h"

namespace receive_view {

// Measures the first 256 characters up front and others on first use, so that advance() is mostly
// a table lookup. font_ must stay declared before metrics_, which is built from it.
ReceiveCharWidths::ReceiveCharWidths(const QFont& font) : font_(layoutFont(font)), metrics_(font_)
{
    for (char32_t c = 0; c < latin_.size(); ++c)
        latin_[c] = measure(c);
}

QFont ReceiveCharWidths::layoutFont(QFont font)
{
    font.setKerning(false);
    font.setStyleStrategy(QFont::StyleStrategy(font.styleStrategy() | QFont::PreferNoShaping));
    return font;
}

qreal ReceiveCharWidths::measure(char32_t c) const
{
    // Tabs are drawn as spaces; a line's closing '\n' is never drawn.
    if (c == u'\t')
        c = u' ';
    if (c == u'\n')
        return 0;
    // Code points above U+FFFF do not fit one QChar and are measured as a surrogate pair.
    if (QChar::requiresSurrogates(c))
        return metrics_.horizontalAdvance(QString::fromUcs4(&c, 1));
    return metrics_.horizontalAdvance(QChar(c));
}

qreal ReceiveCharWidths::otherAdvance(char32_t c) const
{
    // others_ is mutable so that this const lookup can fill it.
    auto it = others_.constFind(c);
    if (it == others_.constEnd())
        it = others_.insert(c, measure(c));
    return *it;
}

} // namespace receive_view
