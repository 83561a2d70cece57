// SPDX-License-Identifier: MIT
#pragma once

#include "mqtt/line_drain.h"
#include "mqtt/plan.h"
#include "mqtt/wish_queue.h"
#include "serial/device_watch.h"
#include "serial/port.h"
#include "serial/port_reconnect.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <deque>
#include <optional>

namespace mqtt {

// The board's serial line as the bridge uses it: frames queued from any
// number of messages go out one whole frame at a time, in their turn, at
// least the gap apart, a channel's newer command taking the place of one
// still waiting (see WishQueue); what the board sends comes back five bytes at a time;
// a lost port is reopened after a replug as the panel reopens it.
class BoardLine : public QObject
{
    Q_OBJECT

  public:
    BoardLine(const QString& device, std::chrono::milliseconds gap, QObject* parent = nullptr);

    const QString& device() const { return device_; }
    bool open();
    bool isOpen() const { return port_.isOpen(); }
    QString errorString() const { return port_.errorString(); }
    // Watches for the device until it opens, then raises reopened(): for a
    // device that is not there (or not free) yet at start.
    void waitForDevice();

    // The frames refused: raw frames beyond what may wait.
    std::vector<QueuedFrame> enqueue(const std::vector<QueuedFrame>& frames);
    // Forgets the frames still waiting and says how many there were.
    std::size_t dropQueued();
    // Lets the last frame reach the line, then closes; no reopening after.
    void close();

  Q_SIGNALS:
    // The frame has been written and drained to the line.
    void frameSent(const mqtt::QueuedFrame& sent);
    // The line took no byte of this frame for serial::kRoomWaitMs: it was
    // not sent and the queue goes on.
    void frameNotTaken(const mqtt::QueuedFrame& untaken);
    void received(const QByteArray& bytes);
    // waiting: the device is watched for and reopened() follows its return;
    // false for a pseudo-terminal named directly, whose number is the next
    // terminal's once freed.
    void lost(const QString& reason, bool waiting);
    void reopened();

  private:
    void onOpened();
    void onLost(const QString& reason);
    void sendNext();
    void drainSent();
    void onDrained(int wait, bool ok);
    void onAllWritten();
    void onReadyRead();

    QString device_;
    std::chrono::milliseconds gap_;
    serial::Port port_;
    serial::PortReconnect reconnect_;
    serial::DeviceWatch startWatch_;
    LineDrain drain_;
    WishQueue queue_;
    // Written, not yet known to be on the line; the next waits for it.
    std::optional<QueuedFrame> inFlight_;
    int drainWait_ = -1;
    QTimer pace_;
    // A tail that the line does not take in this time is given up.
    QTimer handOverDeadline_;
    QElapsedTimer sinceLastFrame_;
    // Since the front frame began waiting for a line that takes no bytes.
    QElapsedTimer roomWait_;
};

} // namespace mqtt
