// SPDX-License-Identifier: MIT
#include "serial/port_rule.h"

#include <QCoreApplication>
#include <QStringList>

namespace serial {
namespace {

// QT_TRANSLATE_NOOP only marks the text for translators and leaves the literal in English. Its
// context has to stay equal to the one portRuleText passes to translate, or the lookup finds
// nothing and English is shown.
const char* const kPortRule = QT_TRANSLATE_NOOP(
    "serial::PortRule",
    "The port is --port DEVICE; else the device in RELAY_PORT (set but empty or blank is a "
    "usage error); else the port last chosen in the panel (Ctrl+P, a click on its port line "
    "or a right-click), remembered in ~/.config/relay-panel/relay-panel.conf; else serial "
    "port 1 (/dev/ttyS0). --list-ports marks the port this rule takes.");

constexpr int kHelpWidth = 79;

// Fills each line with as many words as fit. Runs of spaces shrink to one, and a word longer than
// width is kept whole on a line that is then too long.
QString wrapped(const QString& text, int width)
{
    QStringList lines;
    QString line;
    for (const QString& word : text.split(u' ', Qt::SkipEmptyParts)) {
        // The 1 is the space before the word: 70 + 1 + 8 = 79 still fits, 70 + 1 + 9 wraps.
        if (!line.isEmpty() && line.size() + 1 + word.size() > width) {
            // A line that starts with an option would read as one in help
            // and to help2man: the word before goes down with it.
            const qsizetype lastSpace = line.lastIndexOf(u' ');
            // A line of a single word has nothing to leave behind, so it is not carried and the
            // option does start the next line.
            const bool carry = word.startsWith(u'-') && lastSpace > 0;
            lines.append(carry ? line.left(lastSpace) : line);
            line = carry ? line.mid(lastSpace + 1) : QString();
        }
        line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + word;
    }
    if (!line.isEmpty())
        lines.append(line);
    return lines.join(u'\n');
}

} // namespace

QString portRuleHelp()
{
    return wrapped(QString::fromLatin1(kPortRule), kHelpWidth);
}

QString portRuleText()
{
    return QCoreApplication::translate("serial::PortRule", kPortRule);
}

} // namespace serial
