// SPDX-License-Identifier: MIT
#include "support/receive_checks.h"

#include "receive_view/receive_view.h"

#include <QEvent>
#include <QRandomGenerator>
#include <QStringList>

// Gives tests of the receive area repeatable input, the text expected for it, and a count of the
// area's paints.
QByteArray randomBytes(int count, quint32 seed)
{
    QRandomGenerator random(seed);
    QByteArray bytes(count, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(random.bounded(256));
    return bytes;
}

QString expectedEntries(const QByteArray& bytes)
{
    QStringList entries;
    entries.reserve(bytes.size());
    // Goes through unsigned char, as a plain char may be negative: the bytes 0A FF give "A  FF".
    for (const char byte : bytes)
        entries << QString::number(static_cast<unsigned char>(byte), 16).toUpper();
    return entries.join(QLatin1String("  "));
}

PaintWatch::PaintWatch(receive_view::ReceiveView& view) : view_(view)
{
    view.viewport()->installEventFilter(this);
}

PaintWatch::~PaintWatch()
{
    // The view must therefore outlive the watch.
    view_.viewport()->removeEventFilter(this);
}

bool PaintWatch::eventFilter(QObject*, QEvent* event)
{
    if (event->type() == QEvent::Paint) {
        ++paints;
        // The filter runs ahead of the paint itself, so this is the length the paint is about to
        // show.
        paintedLength = view_.length();
    }
    // Passes the event on; true would keep the area from being painted.
    return false;
}
