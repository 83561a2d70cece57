// SPDX-License-Identifier: MIT
#pragma once

#include "mqtt/line_drain.h"
#include "mqtt/plan.h"
#include "rules/board_queue.h"
#include "serial/device_watch.h"
#include "serial/port.h"
#include "serial/port_reconnect.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <deque>
#include <optional>
#include <vector>

namespace mqtt {

// A wish waits this long at most for a line that takes no bytes: a board
// that reads again sooner gets it.
inline constexpr std::chrono::minutes kLongestWishWait{1};

// The board's serial line as the bridge uses it: commands from any number
// of messages come to frames under the board's rules, which go out one
// whole frame at a time, in their turn, at least the gap apart, a channel's
// newer command taking the place of one still waiting (see
// rules::BoardQueue); an interlocked ON waits the dead time, and a pulse
// ends on time by itself; what the board sends comes back five bytes at a
// time; a lost port is reopened after a replug as the panel reopens it.
class BoardLine : public QObject
{
    Q_OBJECT

  public:
    BoardLine(const QString& device, std::chrono::milliseconds gap, rules::Rules rules = {},
              QObject* parent = nullptr);

    const QString& device() const { return device_; }
    bool open();
    bool isOpen() const { return port_.isOpen(); }
    QString errorString() const { return port_.errorString(); }
    // Watches for the device until it opens, then raises reopened(): for a
    // device that is not there (or not free) yet at start.
    void waitForDevice();

    const rules::Rules& rules() const { return queue_.rules(); }
    // What the board will be once every waiting frame is out.
    const rules::Board& wished() const { return queue_.wished(); }
    // Plans command under the board's rules and queues its frames; refused,
    // nothing is queued.
    rules::Plan submit(const rules::Command& command);
    // Forgets the frames still waiting and says how many there were.
    std::size_t dropQueued();
    // Lets the last frame reach the line, ends every pulse under way with
    // its OFF, then closes; no reopening after.
    void close();

  Q_SIGNALS:
    // The frame has been written and drained to the line.
    void frameSent(const mqtt::QueuedFrame& sent);
    // The line takes no bytes: waiting frames wait for it (each for
    // kLongestWishWait at most). Once a stall.
    void stalled(std::size_t waiting);
    // The line takes bytes again after a stall; waiting frames (the one
    // going out now included) go out in their turn.
    void stallOver(std::size_t waiting);
    // These waited kLongestWishWait for a line that took no bytes: they are
    // not sent and make no state.
    void wishesGivenUp(const std::vector<mqtt::QueuedFrame>& untaken);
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
    void armPulseEnd();
    // The frame and the state it sets, as the bridge publishes it.
    static QueuedFrame queued(const rules::PlannedFrame& frame);

    QString device_;
    std::chrono::milliseconds gap_;
    serial::Port port_;
    serial::PortReconnect reconnect_;
    serial::DeviceWatch startWatch_;
    LineDrain drain_;
    rules::BoardQueue queue_;
    // Written, not yet known to be on the line; the next waits for it.
    std::optional<rules::LineStep> inFlight_;
    // Wakes the line when the earliest pulse ends.
    QTimer pulseEnd_;
    int drainWait_ = -1;
    QTimer pace_;
    // A tail that the line does not take in this time is given up.
    QTimer handOverDeadline_;
    QElapsedTimer sinceLastFrame_;
    // The line took no bytes when last tried, and frames wait for it.
    bool stalled_ = false;
};

} // namespace mqtt
