// SPDX-License-Identifier: MIT
#include "sim/simulator.h"

#include <QTime>
#include <utility>

namespace sim {

Simulator::Simulator(QObject* parent)
    : QObject(parent), sender_([this](QByteArrayView bytes) { return line_.writeSome(bytes); })
{
    connect(&line_, &PtyLine::received, this, &Simulator::onReceived);
    // The sender counts bytes, not answers, so the limit is the number of answers times the size
    // of one frame.
    sender_.setLimit(kAnswerLimit * qsizetype(frame::Frame().size()));
    // Answers for a program that hung up are not for the next one.
    connect(&line_, &PtyLine::peerClosed, this, [this] {
        if (sender_.queued() > 0)
            log(tr("the other end closed the line: %1 bytes of answers dropped")
                    .arg(sender_.queued()));
        sender_.clear();
    });
    // The other end may change the line without sending anything; keep the
    // window's view of it fresh.
    linePoll_.setInterval(500);
    connect(&linePoll_, &QTimer::timeout, this, &Simulator::lookAtLine);
}

void Simulator::setLinkPath(const QString& path)
{
    // An empty path means no link, and replaces a link set earlier.
    link_ = path.isEmpty() ? nullptr : std::make_unique<DeviceLink>(path);
}

bool Simulator::start()
{
    if (!plugIn())
        return false;
    linePoll_.start();
    return true;
}

bool Simulator::plugIn()
{
    // errorString() prefers error_ to the line's own error, so a link error left from an earlier
    // try would hide why open() failed now.
    error_.clear();
    if (!line_.open())
        return false;
    if (link_ && !link_->pointAt(line_.devicePath())) {
        error_ = link_->errorString();
        // Without its link the board counts as not plugged in, so the pseudo-terminal just opened
        // is closed again.
        line_.close();
        return false;
    }
    // Forgetting the last reading makes lookAtLine() treat the new line's settings as a change
    // even when they are equal, so the pacing is set and lineSeenChanged goes out.
    lineSeen_.reset();
    lookAtLine();
    return true;
}

void Simulator::replug(std::chrono::milliseconds awayFor)
{
    const QString old = line_.devicePath();
    // PtyLine::close() emits no peerClosed, so the waiting answers must be dropped here or they
    // would go out on the next pseudo-terminal.
    sender_.clear();
    line_.close();
    if (link_)
        link_->remove();
    log(QStringLiteral("unplugged %1").arg(old));
    QTimer::singleShot(awayFor, this, [this] {
        if (!plugIn()) {
            log(QStringLiteral("error: %1").arg(errorString()));
            Q_EMIT failed(errorString());
            return;
        }
        log(QStringLiteral("plugged in again as %1").arg(line_.devicePath()));
        Q_EMIT devicePathChanged(line_.devicePath());
    });
}

void Simulator::log(const QString& text)
{
    Q_EMIT logged(logLine(QTime::currentTime(), text));
}

void Simulator::onReceived(const QByteArray& bytes)
{
    // The poll may be up to 500 ms behind, so the settings are read again before the answers are
    // paced.
    lookAtLine();
    warnAboutLine();
    // Compared over the whole batch: several switches give one relaysChanged, and an on and off
    // that cancel out give none.
    const auto before = board_.relays();
    for (const BoardEvent& event : board_.receive(bytes)) {
        Q_EMIT logged(logLine(event, QTime::currentTime()));
        if (sender_.send(event.answer)) {
            if (answersDropped_ > 0 && !event.answer.isEmpty()) {
                log(tr("%1 answers dropped while the send buffer was full")
                        .arg(std::exchange(answersDropped_, 0)));
            }
            continue;
        }
        // One log line opens a run of drops and one closes it. If four answers in a row do not
        // fit, the first is logged, and the next non-empty answer that fits reports 4 and resets
        // the count.
        if (answersDropped_++ == 0)
            log(tr("send buffer full (%1 answers): answers dropped until the line "
                   "drains")
                    .arg(kAnswerLimit));
    }
    if (board_.relays() != before)
        Q_EMIT relaysChanged();
}

void Simulator::lookAtLine()
{
    const auto settings = line_.lineSettings();
    if (!settings)
        return;
    const LineReading seen = readLine(*settings);
    if (seen == lineSeen_)
        return;
    lineSeen_ = seen;
    sender_.setBaudRate(pacingBaudRate(seen));
    Q_EMIT lineSeenChanged(seen);
}

void Simulator::warnAboutLine()
{
    if (!lineSeen_ || lineSeen_ == lineWarnedAbout_)
        return;
    const auto warning = lineWarning(*lineSeen_);
    if (!warning) {
        // A good line forgets the last warning, so going from bad to good and back to the same bad
        // settings warns again.
        lineWarnedAbout_.reset();
        return;
    }
    lineWarnedAbout_ = lineSeen_;
    log(tr("warning: %1").arg(*warning));
}

} // namespace sim
