// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <functional>

namespace sim {

// Hands bytes to the line no faster than a real serial line carries them.
// A pseudo-terminal has no speed of its own, so without this a burst of
// answers would arrive all at once.
class PacedSender : public QObject
{
    Q_OBJECT

  public:
    // write takes what the line can take now and returns how many bytes it took.
    using Writer = std::function<qsizetype(QByteArrayView)>;

    explicit PacedSender(Writer write, QObject* parent = nullptr);

    void setBaudRate(qint32 baudRate);
    // Queues bytes to send; false, and nothing queued, when they do not fit
    // in what is left of the limit.
    bool send(QByteArrayView bytes);
    qsizetype queued() const { return queue_.size(); }
    // At most this many bytes wait; 0 for no limit.
    void setLimit(qsizetype bytes) { limit_ = bytes; }
    // Forgets whatever waits.
    void clear();

    // Start, data and stop bits plus parity: eleven bits carry one byte.
    static constexpr int kBitsPerByte = 11;

  private:
    void drain();
    qint64 bytesDueSinceStart() const;

    Writer write_;
    qint32 baudRate_ = 2400;
    QByteArray queue_;
    qsizetype limit_ = 0;
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 sentSinceStart_ = 0;
};

} // namespace sim
