// SPDX-License-Identifier: MIT
#include "sim/paced_sender.h"

#include <algorithm>
#include <utility>

namespace sim {

PacedSender::PacedSender(Writer write, QObject* parent) : QObject(parent), write_(std::move(write))
{
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &PacedSender::drain);
    setBaudRate(baudRate_);
}

void PacedSender::setBaudRate(qint32 baudRate)
{
    if (baudRate <= 0 || baudRate == baudRate_)
        return;
    // The bytes already on their way were timed at the old speed.
    if (clock_.isValid() && !queue_.isEmpty()) {
        clock_.restart();
        sentSinceStart_ = 0;
    }
    baudRate_ = baudRate;
    const qint64 byteNs = 1'000'000'000LL * kBitsPerByte / baudRate_;
    timer_.setInterval(static_cast<int>(std::max<qint64>(1, byteNs / 1'000'000)));
}

void PacedSender::clear()
{
    queue_.clear();
    timer_.stop();
}

bool PacedSender::send(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return true;
    if (limit_ > 0 && queue_.size() + bytes.size() > limit_)
        return false;
    queue_.append(bytes);
    if (timer_.isActive())
        return true;
    // Start a new run unless the last byte of the previous one is still on the line.
    if (!clock_.isValid() || bytesDueSinceStart() > sentSinceStart_) {
        clock_.start();
        sentSinceStart_ = 0;
    }
    drain();
    if (!queue_.isEmpty())
        timer_.start();
    return true;
}

qint64 PacedSender::bytesDueSinceStart() const
{
    // The first byte goes out at once; each further one a byte time later.
    return 1 + clock_.nsecsElapsed() * baudRate_ / (1'000'000'000LL * kBitsPerByte);
}

void PacedSender::drain()
{
    const qint64 due = std::min<qint64>(bytesDueSinceStart() - sentSinceStart_, queue_.size());
    if (due > 0) {
        const qsizetype written = write_(QByteArrayView(queue_).first(due));
        queue_.remove(0, written);
        sentSinceStart_ += written;
    }
    if (queue_.isEmpty())
        timer_.stop();
}

} // namespace sim
