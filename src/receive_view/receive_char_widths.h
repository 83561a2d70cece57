// SPDX-License-Identifier: MIT
#pragma once

#include <QFont>
#include <QFontMetricsF>
#include <QHash>

#include <array>

namespace receive_view {

// Character advances of the receive area's font, cached: wrapping a few megabytes asks for
// millions of them. The font is used without kerning or shaping, so that a line drawn as
// one string lands exactly where the summed advances put its characters.
class ReceiveCharWidths
{
  public:
    explicit ReceiveCharWidths(const QFont& font);

    // The font as it has to be drawn for the advances to hold.
    static QFont layoutFont(QFont font);

    qreal advance(char32_t c) const
    {
        if (c < latin_.size())
            return latin_[c];
        return otherAdvance(c);
    }
    const QFont& font() const { return font_; }
    qreal lineHeight() const { return metrics_.lineSpacing(); }
    qreal ascent() const { return metrics_.ascent(); }

  private:
    qreal measure(char32_t c) const;
    qreal otherAdvance(char32_t c) const;

    QFont font_;
    QFontMetricsF metrics_;
    std::array<qreal, 256> latin_{};
    mutable QHash<char32_t, qreal> others_;
};

} // namespace receive_view
