// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

namespace receive_view {
class ReceiveView;
}

// Random bytes for the board to send, the same for the same seed.
QByteArray randomBytes(int count, quint32 seed);

// The entries the receive area must show for bytes, worked out here on their own terms and not
// by the program's own text helpers: upper-case hexadecimal without leading zero, two spaces
// between neighbours.
QString expectedEntries(const QByteArray& bytes);

// Notes how many times the receive area was painted and how much of its text the last paint
// showed: the area paints at most once a screen frame, and what counts is that the last text is
// painted.
class PaintWatch : public QObject
{
  public:
    explicit PaintWatch(receive_view::ReceiveView& view);
    ~PaintWatch() override;

    int paints = 0;
    qsizetype paintedLength = -1;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    receive_view::ReceiveView& view_;
};
