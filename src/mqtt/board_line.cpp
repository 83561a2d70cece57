// SPDX-License-Identifier: MIT
#include "mqtt/board_line.h"

#include "serial/line_room.h"

#include <thread>
#include <utility>

namespace mqtt {
namespace {

constexpr qint16 kBlockSize = 5;
// How often a line that takes no bytes is looked at again.
constexpr std::chrono::milliseconds kRoomLook{20};

} // namespace

BoardLine::BoardLine(const QString& device, std::chrono::milliseconds gap, rules::Rules rules,
                     QObject* parent)
    : QObject(parent), device_(device), gap_(gap), reconnect_(port_), queue_(std::move(rules))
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
        if (const auto step = std::exchange(inFlight_, std::nullopt))
            queue_.notTaken(*step);
        sendNext();
    });
    pulseEnd_.setSingleShot(true);
    pulseEnd_.setTimerType(Qt::PreciseTimer);
    connect(&pulseEnd_, &QTimer::timeout, this, [this] {
        queue_.endPulses(rules::Clock::now());
        armPulseEnd();
        // The OFF is at the head now: it waits for no dead time of the
        // frame that was there, only for the line.
        pace_.stop();
        sendNext();
    });
}

QueuedFrame BoardLine::queued(const rules::PlannedFrame& frame)
{
    QueuedFrame result{frame.bytes, std::nullopt, frame.raw};
    if (frame.on)
        result.state = Switch{frame.channel, *frame.on};
    return result;
}

void BoardLine::armPulseEnd()
{
    const auto end = queue_.nextPulseEnd();
    if (!end) {
        pulseEnd_.stop();
        return;
    }
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*end - rules::Clock::now());
    pulseEnd_.start(std::max(wait, std::chrono::milliseconds(0)));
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
    stalled_ = false;
    Q_EMIT lost(reason, reconnect_.isWaiting());
    // A board that comes back may have lost its power: nothing of it is
    // known, and its pulses are over.
    queue_.lineLost();
    pulseEnd_.stop();
}

rules::Plan BoardLine::submit(const rules::Command& command)
{
    rules::Plan plan = queue_.submit(command, rules::Clock::now());
    if (!pace_.isActive())
        sendNext();
    return plan;
}

std::size_t BoardLine::dropQueued()
{
    const std::size_t dropped = queue_.dropWaiting();
    stalled_ = false;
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
    pulseEnd_.stop();
    const auto last = std::exchange(inFlight_, std::nullopt);
    if (!port_.isOpen())
        return;
    // Nothing is left to keep turning at the end: the last frame may be waited for here.
    if (port_.drainOutput() && last) {
        queue_.sent(*last, rules::Clock::now());
        sinceLastFrame_.start();
        Q_EMIT frameSent(queued(last->frame));
    }
    // A pulse is on only for its time: the bridge that owns its timer ends
    // it before it goes, in pace.
    queue_.dropWaiting();
    queue_.endPulses(rules::TimePoint::max());
    while (const auto step = queue_.next(rules::Clock::now())) {
        if (sinceLastFrame_.isValid() && sinceLastFrame_.elapsed() < gap_.count())
            std::this_thread::sleep_for(gap_ -
                                        std::chrono::milliseconds(sinceLastFrame_.elapsed()));
        const auto& bytes = step->frame.bytes;
        if (!port_.write(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size()))) ||
            !port_.drainOutput())
            break;
        queue_.sent(*step, rules::Clock::now());
        sinceLastFrame_.start();
        Q_EMIT frameSent(queued(step->frame));
    }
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
    const auto now = rules::Clock::now();
    const auto step = queue_.next(now);
    // An interlocked ON waits out the dead time after its group's OFF.
    if (step->at > now) {
        pace_.start(std::chrono::ceil<milliseconds>(step->at - now));
        return;
    }
    // A line that takes nothing now (a stalled board, an adapter whose
    // buffer is full) is looked at again shortly rather than waited on here,
    // so that messages, signals and a stop are still answered meanwhile.
    // The frames wait for it, each channel's latest wish in its place, up
    // to kLongestWishWait: a board that reads again gets them then.
    if (serial::waitForRoom(port_.descriptor(), QDeadlineTimer(0)) == serial::LineRoom::TimedOut) {
        if (!std::exchange(stalled_, true))
            Q_EMIT stalled(queue_.size());
        std::vector<QueuedFrame> givenUp;
        for (const rules::PlannedFrame& frame : queue_.takeOutWaitingSince(now - kLongestWishWait))
            givenUp.push_back(queued(frame));
        if (!givenUp.empty())
            Q_EMIT wishesGivenUp(givenUp);
        if (queue_.empty())
            stalled_ = false;
        else
            pace_.start(kRoomLook);
        return;
    }
    if (std::exchange(stalled_, false))
        Q_EMIT stallOver(queue_.size());
    const frame::Frame& bytes = step->frame.bytes;
    // write hands the whole frame over or reports the port lost, which
    // raises lost() and empties nothing here: the bridge decides.
    if (!port_.write(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size()))))
        return;
    inFlight_ = *step;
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
    const rules::LineStep sent = *std::exchange(inFlight_, std::nullopt);
    if (!ok) {
        // A failing line reports its loss itself; a line still open goes on.
        queue_.notTaken(sent);
        sendNext();
        return;
    }
    // The state is only true once the frame is on the line, and a pulse
    // runs from then.
    queue_.sent(sent, rules::Clock::now());
    sinceLastFrame_.start();
    armPulseEnd();
    Q_EMIT frameSent(queued(sent.frame));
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
