// SPDX-License-Identifier: MIT
#include "ctl/board_session.h"

#include "cli/messages.h"
#include "cli/seconds.h"
#include "cli/sentences.h"
#include "frame/byte_text.h"
#include "frame/frame_reader.h"
#include "os/stop_signals.h"
#include "serial/device_watch.h"
#include "serial/line_settings.h"

#include <QEventLoop>
#include <QTimer>
#include <set>

namespace ctl {

// The streams are used by reference, so they must outlive the session.
BoardSession::BoardSession(QTextStream& out, QTextStream& err, QObject* parent)
    : QObject(parent), out_(out), err_(err)
{
    // Connected for the session's whole life, so bytes are gathered in whichever event loop
    // happens to run.
    connect(&port_, &serial::Port::readyRead, this, &BoardSession::collect);
    // Remembered in a flag, so that a loss between two waits still ends the next one.
    connect(&port_, &serial::Port::lost, this, [this] { lost_ = true; });
}

void BoardSession::requestStop(int signalNumber)
{
    // The flags are set before the signal goes out: a wait that is running ends by the signal, and
    // one that starts later sees stopped_.
    stopped_ = true;
    stopSignal_ = signalNumber;
    Q_EMIT stopRequested();
}

// On false the error has already been printed, so callers only return their exit status.
bool BoardSession::open(const Plan& plan)
{
    verbose_ = plan.verbose;
    port_.setDeviceName(plan.device);
    port_.setSettings(serial::boardLineSettings());
    if (port_.open())
        return true;
    // No wait, or a wait of zero, means a single attempt.
    if (!plan.portWait || plan.portWait->count() == 0) {
        failure(port_.errorString());
        return false;
    }

    // Said once, so that a run that seems to hang says what it waits for.
    err_ << cli::messageLine(QStringLiteral("waiting up to %1 s until %2 can be opened")
                                 .arg(cli::secondsText(*plan.portWait), plan.device))
         << Qt::endl;
    // Each time the device is seen, try it: a node udev just made may not be
    // the user's to open for a moment yet.
    serial::DeviceWatch watch;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    // The loop is the context object, so this connection ends with it and cannot touch the local
    // variables afterwards.
    connect(&watch, &serial::DeviceWatch::present, &loop, [&] {
        if (port_.open())
            loop.quit();
    });
    // A stop ends the wait at once: nothing has been sent, nothing will be.
    connect(this, &BoardSession::stopRequested, &loop, &QEventLoop::quit);
    watch.watch({plan.device});
    deadline.start(*plan.portWait);
    // A stop that came before the connections above would not be signalled again, and the loop
    // would then run until the deadline.
    if (!stopped_)
        loop.exec();
    // Judged by the port's state, not by what ended the loop. A stop wins even if the port was
    // opened in the same moment.
    if (port_.isOpen() && !stopped_)
        return true;
    if (stopped_) {
        port_.close();
        failure(QStringLiteral("%1 while waiting for %2 (nothing sent)")
                    .arg(stopReason(), plan.device));
        return false;
    }
    failure(QStringLiteral("%1 (waited %2 s for it)")
                .arg(cli::clause(port_.errorString()), cli::secondsText(*plan.portWait)));
    return false;
}

int BoardSession::finishSending()
{
    if (!port_.drainOutput())
        return failure(port_.errorString());
    // Closing puts the line's old settings back at once. Hold the line a
    // moment so a peer that reads the settings as frames arrive (a simulated
    // board on a pseudo-terminal) sees the ones the frames were sent with.
    waitUntil(std::chrono::milliseconds(100), [] { return false; });
    // The outcome of the wait is ignored: a stop or a lost port only shortens it.
    port_.close();
    return 0;
}

void BoardSession::collect()
{
    // Appended before the signal, so its receivers see everything that has come so far and not
    // just the newest piece.
    received_ += port_.readAll();
    Q_EMIT received();
}

// Returns the exit status, so a caller can print the message and leave in one statement.
int BoardSession::failure(const QString& message)
{
    err_ << cli::messageLine(message) << Qt::endl;
    return 1;
}

// Every pause and every wait for an answer goes through here. It runs an event loop of its own, so
// bytes, a lost port and a stop are noticed meanwhile. Without a limit it lasts until one of those
// ends it; without a condition it is a plain pause.
BoardSession::WaitEnd BoardSession::waitUntil(std::optional<std::chrono::milliseconds> limit,
                                              const std::function<bool()>& done)
{
    if (lost_)
        return WaitEnd::PortLost;
    if (stopped_)
        return WaitEnd::Stopped;
    if (done && done())
        return WaitEnd::Done;

    QEventLoop loop;
    // The first reason wins. quit only asks the loop to end, so another handler may still run
    // before exec returns.
    std::optional<WaitEnd> end;
    const auto finish = [&](WaitEnd why) {
        if (end)
            return;
        end = why;
        loop.quit();
    };
    QTimer timer;
    timer.setSingleShot(true);
    // Qt's default timer may be off by 5 percent, too coarse for the pauses between frames.
    timer.setTimerType(Qt::PreciseTimer);
    connect(&timer, &QTimer::timeout, &loop, [&] { finish(WaitEnd::TimeUp); });
    // The condition is tested again only when bytes arrive, so it must depend on what was received
    // and nothing else.
    connect(this, &BoardSession::received, &loop, [&] {
        if (done && done())
            finish(WaitEnd::Done);
    });
    connect(&port_, &serial::Port::lost, &loop, [&] { finish(WaitEnd::PortLost); });
    connect(this, &BoardSession::stopRequested, &loop, [&] { finish(WaitEnd::Stopped); });
    if (limit)
        timer.start(*limit);
    loop.exec();
    return end.value_or(WaitEnd::TimeUp);
}

// Here sent is the number of frames that went out, not an index. The result is always a failure
// status.
int BoardSession::cutShort(const QString& reason, std::size_t sent, std::size_t count)
{
    // Whatever went is finished and the port closed before the program ends.
    if (port_.isOpen()) {
        port_.drainOutput();
        port_.close();
    }
    return failure(
        QStringLiteral("%1 (%2 of %3 frames sent)").arg(cli::clause(reason)).arg(sent).arg(count));
}

QString BoardSession::stopReason() const
{
    return QStringLiteral("stopped by %1").arg(os::StopSignals::signalName(stopSignal_));
}

// No value means carry on, for Done and TimeUp alike; otherwise the value is the exit status to
// return.
std::optional<int> BoardSession::afterWait(WaitEnd end, std::size_t sent, std::size_t count)
{
    if (end == WaitEnd::PortLost)
        return cutShort(port_.errorString(), sent, count);
    if (end == WaitEnd::Stopped)
        return cutShort(stopReason(), sent, count);
    return std::nullopt;
}

// The index doubles as the number of frames already sent: when frame 2 fails, frames 0 and 1 went,
// so the message counts 2. No value means the frame was written.
std::optional<int> BoardSession::sendOne(const frame::Frame& bytes, std::size_t index,
                                         std::size_t count)
{
    if (stopped_)
        return cutShort(stopReason(), index, count);
    if (port_.write(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())))) {
        if (verbose_)
            out_ << "sent " << frame::frameText(bytes) << Qt::endl;
        return std::nullopt;
    }
    return cutShort(QStringLiteral("%1 — frame %2 not sent")
                        .arg(cli::clause(port_.errorString()), frame::frameText(bytes)),
                    index, count);
}

std::optional<frame::Frame> BoardSession::answerTo(const frame::Frame& sent) const
{
    // A fresh reader goes over the whole buffer each time, so an answer that arrives in pieces is
    // found once its last piece is there.
    frame::FrameReader reader;
    for (const frame::ReadFrame& found : reader.feed(received_)) {
        // Byte 2 holds the channel. Frames with a bad check or for another channel are passed
        // over.
        if (found.checkValid && found.bytes[2] == sent[2])
            return found.bytes;
    }
    return std::nullopt;
}

int BoardSession::sendFrames(const Plan& plan)
{
    if (!open(plan))
        return 1;
    const std::size_t count = plan.frames.size();
    for (std::size_t i = 0; i < count; ++i) {
        const frame::Frame& bytes = plan.frames[i];
        if (plan.replyWait) {
            // An answer belongs to the frame just sent, not to anything said before.
            port_.discardInput();
            received_.clear();
        }
        // Tested before sendOne, whose own stop check would end the run without switching running
        // pulses off.
        if (stopped_)
            return stopWithPulsesEnded(plan, i);
        if (const auto status = sendOne(bytes, i, count))
            return *status;
        if (plan.replyWait) {
            const WaitEnd end =
                waitUntil(plan.replyWait, [&] { return answerTo(bytes).has_value(); });
            if (end == WaitEnd::Stopped)
                return stopWithPulsesEnded(plan, i + 1);
            // For a lost port afterWait always gives a status, so the result can be dereferenced.
            if (end == WaitEnd::PortLost)
                return *afterWait(end, i + 1, count);
            // Only running out of time is left here.
            if (end != WaitEnd::Done) {
                QString message = QStringLiteral("no answer from %1 to %2 within %3 s")
                                      .arg(plan.device, frame::frameText(bytes),
                                           cli::secondsText(*plan.replyWait));
                if (!received_.isEmpty()) {
                    // Fewer bytes than the frame that was sent reads as a broken-off answer;
                    // otherwise something else was said.
                    const QString came = received_.size() < qsizetype(bytes.size())
                                             ? QStringLiteral(" (only %1)")
                                             : QStringLiteral(" (came instead: %1)");
                    message += came.arg(frame::bytesText(received_));
                }
                port_.close();
                return failure(message);
            }
            // The wait ended as Done and no event loop has run since, so the answer is still in
            // the buffer.
            out_ << frame::frameText(*answerTo(bytes)) << Qt::endl;
        }
        if (i + 1 < count) {
            // waits[i + 1] is the pause before frame i + 1, so a list that is not empty needs an
            // entry for every frame. There is no pause after the last one.
            const auto wait = plan.waits.empty() ? plan.gap : plan.waits[i + 1];
            const WaitEnd end = waitUntil(wait);
            if (end == WaitEnd::Stopped)
                return stopWithPulsesEnded(plan, i + 1);
            if (const auto status = afterWait(end, i + 1, count))
                return *status;
        }
    }
    return finishSending();
}

int BoardSession::stopWithPulsesEnded(const Plan& plan, std::size_t sent)
{
    // A pulse is on only for its time: a stop cuts it short rather than
    // leaving the relay on.
    std::size_t ended = 0;
    for (const auto& [off, on] : plan.pulseOffs) {
        // Skips pulses whose off frame has gone or whose on frame has not. With on at 0 and off at
        // 1, a stop after one frame sends frame 1; after none or two, nothing is sent for that
        // pulse.
        if (off < sent || on >= sent)
            continue;
        const frame::Frame& bytes = plan.frames[off];
        // Written straight to the port because sendOne refuses everything once a stop is
        // requested.
        if (!port_.write(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size()))))
            return cutShort(QStringLiteral("%1 — %2 not sent: channel %3 stays on")
                                .arg(cli::clause(port_.errorString()), frame::frameText(bytes))
                                .arg(bytes[2]),
                            sent + ended, plan.frames.size());
        if (verbose_)
            out_ << "sent " << frame::frameText(bytes) << Qt::endl;
        ++ended;
    }
    QString reason = stopReason();
    if (ended > 0)
        reason += ended == 1 ? QStringLiteral("; the pulse ended early")
                             : QStringLiteral("; %1 pulses ended early").arg(ended);
    // The off frames count as sent: one planned frame and one early off make 2.
    return cutShort(reason, sent + ended, plan.frames.size());
}

int BoardSession::scan(const Plan& plan)
{
    if (!open(plan))
        return 1;
    port_.discardInput();
    received_.clear();
    const std::size_t count = plan.frames.size();
    for (std::size_t i = 0; i < count; ++i) {
        if (const auto status = sendOne(plan.frames[i], i, count))
            return *status;
        // Answers are collected while waiting and sorted out at the end.
        if (const auto status = afterWait(waitUntil(plan.gap), i + 1, count))
            return *status;
    }
    // Leaves time for late answers after the last frame; all frames are out by then, so both
    // counts are the same.
    if (const auto status = afterWait(waitUntil(kScanGrace), count, count))
        return *status;

    frame::FrameReader reader;
    // A set drops repeats and sorts: answers from 3, 1 and 3 print as "1 3".
    std::set<int> answered;
    for (const frame::ReadFrame& found : reader.feed(received_)) {
        if (found.checkValid)
            answered.insert(found.bytes[2]);
    }
    if (answered.empty())
        return failure(QStringLiteral("no channel answered on %1").arg(plan.device));
    QStringList channels;
    for (const int channel : answered)
        channels << QString::number(channel);
    out_ << "answered: " << channels.join(QLatin1Char(' ')) << Qt::endl;
    return finishSending();
}

int BoardSession::listen(const Plan& plan)
{
    if (!open(plan))
        return 1;
    // Tells receiveEntries whether this is the first output, and afterwards whether a closing line
    // break is needed.
    bool printed = false;
    // Shown the way the panel's receive area grows, and flushed at once for
    // whoever watches or pipes it.
    const auto connection = connect(this, &BoardSession::received, this, [&] {
        if (received_.isEmpty())
            return;
        out_ << frame::receiveEntries(received_, !printed);
        out_.flush();
        printed = true;
        received_.clear();
    });
    const WaitEnd end = waitUntil(plan.listenFor);
    // The handler refers to the local variable printed and hangs on the session, not on a local
    // object, so it must be cut before this method returns.
    disconnect(connection);
    if (printed)
        out_ << Qt::endl;
    // Listening that ends by its time limit or by a stop counts as success; only a lost port is a
    // failure.
    if (end == WaitEnd::PortLost)
        return failure(port_.errorString());
    port_.close();
    return 0;
}

} // namespace ctl
