#pragma once

#include "mqtt/plan.h"
#include "serial/comm_port.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <deque>

namespace mqtt {

// The board's serial line as the bridge uses it: frames queued from any
// number of messages go out one whole frame at a time, in arrival order, at
// least the gap apart; what the board sends comes back five bytes at a time;
// a lost port is reopened every second until it is back.
class BoardLine : public QObject
{
    Q_OBJECT

  public:
    BoardLine(const QString& device, std::chrono::milliseconds gap, QObject* parent = nullptr);

    const QString& device() const { return device_; }
    bool open();
    bool isOpen() const { return port_.portOpen(); }
    QString errorString() const { return port_.errorString(); }
    // Tries open() every second until it succeeds, then raises reopened().
    void keepReopening();

    void enqueue(const std::vector<QueuedFrame>& frames);
    // Forgets the frames still waiting and says how many there were.
    std::size_t dropQueued();
    // Lets the last frame reach the line, then closes.
    void close();

  Q_SIGNALS:
    // The frame has been written and drained to the line.
    void frameSent(const mqtt::QueuedFrame& sent);
    void received(const QByteArray& bytes);
    void lost(const QString& reason);
    void reopened();

  private:
    void sendNext();
    void collect();

    QString device_;
    std::chrono::milliseconds gap_;
    serial::CommPort port_;
    std::deque<QueuedFrame> queue_;
    QTimer pace_;
    QTimer reopen_;
    QElapsedTimer sinceLastFrame_;
};

} // namespace mqtt
