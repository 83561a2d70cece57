/*
 * Holds the received text as one string and emits textChanged after every replacement or addition,
 * even an empty one.
 */
#include "window/receive_view.h"

// PLACEHOLDER until the real view lands.
ReceiveView::ReceiveView(QWidget* parent) : QAbstractScrollArea(parent) {}
ReceiveView::~ReceiveView() = default;

void ReceiveView::setText(const QString& text)
{
    text_ = text;
    Q_EMIT textChanged();
}

void ReceiveView::append(QStringView text)
{
    text_ += text;
    Q_EMIT textChanged();
}
