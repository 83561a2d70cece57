#include "sim/simulator.h"

#include <QTime>

namespace sim {

Simulator::Simulator(QObject* parent)
    : QObject(parent), sender_([this](QByteArrayView bytes) { return line_.writeSome(bytes); })
{
    connect(&line_, &PtyLine::received, this, &Simulator::onReceived);
    // The other end may change the line without sending anything; keep the
    // window's view of it fresh.
    linePoll_.setInterval(500);
    connect(&linePoll_, &QTimer::timeout, this, &Simulator::lookAtLine);
}

bool Simulator::start()
{
    if (!line_.open())
        return false;
    lookAtLine();
    linePoll_.start();
    return true;
}

void Simulator::onReceived(const QByteArray& bytes)
{
    lookAtLine();
    warnAboutLine();
    const auto before = board_.relays();
    for (const BoardEvent& event : board_.receive(bytes)) {
        Q_EMIT logged(logLine(event, QTime::currentTime()));
        sender_.send(event.answer);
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
        lineWarnedAbout_.reset();
        return;
    }
    lineWarnedAbout_ = lineSeen_;
    Q_EMIT logged(
        tr("%1  warning: %2")
            .arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz")), *warning));
}

} // namespace sim
