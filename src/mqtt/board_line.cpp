// SPDX-License-Identifier: MIT
#include "mqtt/board_line.h"

#include "serial/line_room.h"

#include <utility>

namespace mqtt {
namespace {

constexpr qint16 kBlockSize = 5;
// How often a line that takes no bytes is looked at again.
constexpr std::chrono::milliseconds kRoomLook{20};

} // namespace

BoardLine::BoardLine(const QString& device, std::chrono::milliseconds gap, QObject* parent)
    : QObject(parent), device_(device), gap_(gap), reconnect_(port_)
{
    port_.setDeviceName(device_);
    port_.setSettings(serial::boardLineSettings());
    connect(&port_, &serial::Port::readyRead, this, &BoardLine::onReadyRead);
    // Once the tail of a frame that a slow line held back has gone to the
    // system, its drain can start.
    connect(&port_, &serial::Port::allWritten, this, &BoardLine::onAllWritten);
    // Connected after reconnect_ connected its own: by the time onLost runs
    // it has decided whether the device is waited for.
    connect(&port_, &serial::Port::lost, this, &BoardLine::onLost);
    connect(&reconnect_, &serial::PortReconnect::reconnected, this, [this] {
        onOpened();
        Q_EMIT reopened();
    });
    connect(&startWatch_, &serial::DeviceWatch::present, this, [this] {
        // Tried at every check while the device is there but not free.
        if (!open())
            return;
        startWatch_.stop();
        Q_EMIT reopened();
    });
    connect(&drain_, &LineDrain::drained, this, &BoardLine::onDrained);

    pace_.setSingleShot(true);
    pace_.setTimerType(Qt::PreciseTimer);
    connect(&pace_, &QTimer::timeout, this, &BoardLine::sendNext);
    handOverDeadline_.setSingleShot(true);
    handOverDeadline_.setInterval(serial::kRoomWaitMs);
    connect(&handOverDeadline_, &QTimer::timeout, this, [this] {
        // Whether the frame ever reaches the board is unknown: no state for it.
        inFlight_.reset();
        sendNext();
    });
}

bool BoardLine::open()
{
    if (!port_.open())
        return false;
    onOpened();
    return true;
}

void BoardLine::onOpened()
{
    // What a board said before the bridge listened is no answer to anything.
    port_.discardInput();
    sendNext();
}

void BoardLine::waitForDevice()
{
    startWatch_.watch({device_});
}

void BoardLine::onLost(const QString& reason)
{
    // A frame written as the line went may or may not have reached the
    // board: it makes no state.
    inFlight_.reset();
    drainWait_ = -1;
    handOverDeadline_.stop();
    pace_.stop();
    Q_EMIT lost(reason, reconnect_.isWaiting());
}

std::vector<QueuedFrame> BoardLine::enqueue(const std::vector<QueuedFrame>& frames)
{
    std::vector<QueuedFrame> refused;
    for (const QueuedFrame& frame : frames) {
        if (queue_.add(frame) == WishQueue::Added::Refused)
            refused.push_back(frame);
    }
    if (!pace_.isActive())
        sendNext();
    return refused;
}

std::size_t BoardLine::dropQueued()
{
    const std::size_t dropped = queue_.clear();
    roomWait_.invalidate();
    pace_.stop();
    return dropped;
}

void BoardLine::close()
{
    reconnect_.setEnabled(false);
    startWatch_.stop();
    pace_.stop();
    handOverDeadline_.stop();
    drainWait_ = -1;
    const auto last = std::exchange(inFlight_, std::nullopt);
    if (!port_.isOpen())
        return;
    // Nothing is left to keep turning at the end: the last frame may be waited for here.
    if (port_.drainOutput() && last)
        Q_EMIT frameSent(*last);
    port_.close();
}

void BoardLine::sendNext()
{
    // One frame at a time: the next is written once the last is on the line.
    if (queue_.empty() || !port_.isOpen() || inFlight_)
        return;
    using std::chrono::milliseconds;
    if (sinceLastFrame_.isValid()) {
        const milliseconds since(sinceLastFrame_.elapsed());
        if (since < gap_) {
            pace_.start(gap_ - since);
            return;
        }
    }
    // A line that takes nothing now (a stalled board, an adapter whose
    // buffer is full) is looked at again shortly rather than waited on here,
    // so that messages, signals and a stop are still answered meanwhile. A
    // frame the line does not take within the wait is given up, unsent.
    if (serial::waitForRoom(port_.descriptor(), QDeadlineTimer(0)) == serial::LineRoom::TimedOut) {
        if (!roomWait_.isValid())
            roomWait_.start();
        if (roomWait_.elapsed() < serial::kRoomWaitMs) {
            pace_.start(kRoomLook);
            return;
        }
        roomWait_.invalidate();
        const QueuedFrame untaken = queue_.takeFront();
        Q_EMIT frameNotTaken(untaken);
        pace_.start(0);
        return;
    }
    roomWait_.invalidate();
    const QueuedFrame next = queue_.takeFront();
    // write hands the whole frame over or reports the port lost, which
    // raises lost() and empties nothing here: the bridge decides.
    if (!port_.write(QByteArrayView(next.bytes.data(), static_cast<qsizetype>(next.bytes.size()))))
        return;
    inFlight_ = next;
    if (port_.bytesToWrite() > 0) {
        // The rest goes as the line takes it; allWritten says when.
        handOverDeadline_.start();
        return;
    }
    drainSent();
}

void BoardLine::drainSent()
{
    handOverDeadline_.stop();
    drainWait_ = drain_.start(port_.descriptor());
    if (drainWait_ < 0) {
        // No wait on a thread to be had: wait here, as before.
        onDrained(drainWait_, port_.drainOutput());
    }
}

void BoardLine::onDrained(int wait, bool ok)
{
    // An answer for a frame forgotten since (the line was lost) is no answer.
    if (!inFlight_ || wait != drainWait_)
        return;
    drainWait_ = -1;
    const QueuedFrame sent = *std::exchange(inFlight_, std::nullopt);
    if (!ok) {
        // A failing line reports its loss itself; a line still open goes on.
        sendNext();
        return;
    }
    // The state is only true once the frame is on the line.
    sinceLastFrame_.start();
    Q_EMIT frameSent(sent);
    if (!queue_.empty())
        pace_.start(gap_);
}

void BoardLine::onAllWritten()
{
    if (inFlight_ && handOverDeadline_.isActive())
        drainSent();
}

void BoardLine::onReadyRead()
{
    // Whole blocks only: the rest of a block comes with a later readyRead.
    while (port_.isOpen() && port_.bytesAvailable() >= kBlockSize)
        Q_EMIT received(port_.read(kBlockSize));
}

} // namespace mqtt
