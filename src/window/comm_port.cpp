// SPDX-License-Identifier: MIT
#include "window/comm_port.h"

#include "serial/line_settings.h"

#include <QMetaObject>
#include <QPointer>
#include <utility>

namespace window {

// Turns the signals of a serial line into OnComm notifications whose code the handler reads from
// CommEvent. Arriving bytes lead to raiseReceiveIfDue, which notifies once and then waits for
// Input to arm it again. Outgoing bytes pass through write, which notes a queue at or above the
// send threshold so that onBytesWritten can report when it has drained. Between beginFrame and
// endFrame, Output on an open line gathers bytes instead of writing them.
CommPort::CommPort(QObject* parent) : QObject(parent)
{
    connect(&line_, &serial::Port::readyRead, this, &CommPort::raiseReceiveIfDue);
    connect(&line_, &serial::Port::bytesWritten, this, &CommPort::onBytesWritten);
    connect(&line_, &serial::Port::opened, this, &CommPort::onOpened);
    connect(&line_, &serial::Port::lost, this, [this](const QString& reason) { error_ = reason; });
}

CommPort::~CommPort() = default;

void CommPort::setInBufferCount(qint16 count)
{
    if (count == 0)
        line_.discardInput();
}

void CommPort::setOutBufferCount(qint16 count)
{
    if (count == 0)
        line_.discardOutput();
}

bool CommPort::setSettings(const QString& settings)
{
    const auto parsed = serial::parseLineSettings(settings);
    if (!parsed) {
        error_ = tr("Invalid line settings \"%1\"").arg(settings);
        return false;
    }
    line_.setSettings(*parsed);
    return true;
}

bool CommPort::setPortOpen(bool open)
{
    if (!open) {
        line_.close();
        return true;
    }
    return line_.open() || failed();
}

void CommPort::onOpened()
{
    // A notification that was due when the line went down is not owed any more.
    receiveArmed_ = true;
    sendQueueAboveThreshold_ = false;
}

bool CommPort::failed()
{
    error_ = line_.errorString();
    return false;
}

bool CommPort::Output(QByteArrayView bytes)
{
    if (gatheringFrame_ && line_.isOpen()) {
        frame_.append(bytes);
        return true;
    }
    return write(bytes);
}

void CommPort::beginFrame()
{
    gatheringFrame_ = true;
    frame_.clear();
}

bool CommPort::endFrame()
{
    gatheringFrame_ = false;
    // The exchange leaves frame_ empty whether or not the write succeeds, so a failed frame is not
    // sent again with the next one.
    return write(std::exchange(frame_, {}));
}

bool CommPort::write(QByteArrayView bytes)
{
    if (!line_.write(bytes))
        return failed();
    // With a threshold of 10, a write that leaves 12 bytes waiting sets the flag, and EventSend
    // follows once 9 or fewer remain. A threshold of 0 turns this off.
    if (!bytes.isEmpty() && sThreshold_ > 0 && line_.bytesToWrite() >= sThreshold_)
        sendQueueAboveThreshold_ = true;
    return true;
}

QByteArray CommPort::Input()
{
    if (!line_.isOpen())
        return {};
    const qint64 waiting = line_.bytesAvailable();
    // With an InputLen of 5 and 12 bytes waiting, successive calls return 5, 5 and 2 bytes.
    const qint64 count = inputLen_ > 0 ? qMin<qint64>(inputLen_, waiting) : waiting;
    const QByteArray block = line_.read(count);
    receiveArmed_ = true;
    if (!notifying_)
        scheduleReceiveCheck();
    return block;
}

void CommPort::raiseReceiveIfDue()
{
    if (!receiveArmed_ || rThreshold_ <= 0 || !line_.isOpen() ||
        line_.bytesAvailable() < rThreshold_)
        return;
    if (notifying_) {
        // Never nest a notification inside the handler of another.
        scheduleReceiveCheck();
        return;
    }
    // A handler may delete this object, and no member may be touched after that.
    QPointer<CommPort> alive(this);
    notifying_ = true;
    // Disarmed before the signal, because Input called in the handler arms it again; clearing it
    // afterwards would undo that.
    receiveArmed_ = false;
    commEvent_ = EventReceive;
    Q_EMIT OnComm();
    if (!alive)
        return;
    notifying_ = false;
    // A burst leaves more than one block waiting, and no new readyRead will come for it.
    if (receiveArmed_ && line_.isOpen() && line_.bytesAvailable() >= rThreshold_)
        scheduleReceiveCheck();
}

void CommPort::scheduleReceiveCheck()
{
    if (recheckScheduled_)
        return;
    recheckScheduled_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared first, so that the check itself can schedule another one.
            recheckScheduled_ = false;
            raiseReceiveIfDue();
        },
        Qt::QueuedConnection);
}

void CommPort::onBytesWritten()
{
    if (sendQueueAboveThreshold_ && line_.bytesToWrite() < sThreshold_) {
        sendQueueAboveThreshold_ = false;
        if (notifying_)
            return;
        commEvent_ = EventSend;
        Q_EMIT OnComm();
    }
}

} // namespace window
