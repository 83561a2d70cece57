#include "mqtt/board_line.h"

namespace mqtt {
namespace {

constexpr qint16 kBlockSize = 5;

} // namespace

BoardLine::BoardLine(const QString& device, std::chrono::milliseconds gap, QObject* parent)
    : QObject(parent), device_(device), gap_(gap)
{
    port_.setDeviceName(device_);
    port_.setSettings(QString::fromLatin1(serial::kBoardSettings));
    port_.setRThreshold(kBlockSize);
    port_.setInputLen(kBlockSize);
    connect(&port_, &serial::CommPort::OnComm, this, &BoardLine::collect);
    connect(&port_, &serial::CommPort::portLost, this, &BoardLine::lost);

    pace_.setSingleShot(true);
    pace_.setTimerType(Qt::PreciseTimer);
    connect(&pace_, &QTimer::timeout, this, &BoardLine::sendNext);
    reopen_.setInterval(1000);
    connect(&reopen_, &QTimer::timeout, this, [this] {
        if (!open())
            return;
        reopen_.stop();
        Q_EMIT reopened();
    });
}

bool BoardLine::open()
{
    if (!port_.setPortOpen(true))
        return false;
    // What a board said before the bridge listened is no answer to anything.
    port_.setInBufferCount(0);
    sendNext();
    return true;
}

void BoardLine::keepReopening()
{
    reopen_.start();
}

void BoardLine::enqueue(const std::vector<QueuedFrame>& frames)
{
    queue_.insert(queue_.end(), frames.begin(), frames.end());
    if (!pace_.isActive())
        sendNext();
}

std::size_t BoardLine::dropQueued()
{
    const std::size_t dropped = queue_.size();
    queue_.clear();
    pace_.stop();
    return dropped;
}

void BoardLine::close()
{
    reopen_.stop();
    pace_.stop();
    if (!port_.portOpen())
        return;
    port_.drainOutput();
    port_.setPortOpen(false);
}

void BoardLine::sendNext()
{
    if (queue_.empty() || !port_.portOpen())
        return;
    using std::chrono::milliseconds;
    if (sinceLastFrame_.isValid()) {
        const milliseconds since(sinceLastFrame_.elapsed());
        if (since < gap_) {
            pace_.start(gap_ - since);
            return;
        }
    }
    const QueuedFrame next = queue_.front();
    queue_.pop_front();
    // Output hands the whole frame over or reports the port lost, which
    // raises lost() and empties nothing here: the bridge decides.
    if (!port_.Output(QByteArrayView(next.bytes.data(), static_cast<qsizetype>(next.bytes.size()))))
        return;
    // The state is only true once the frame is on the line.
    if (!port_.drainOutput())
        return;
    sinceLastFrame_.start();
    Q_EMIT frameSent(next);
    if (!queue_.empty())
        pace_.start(gap_);
}

void BoardLine::collect()
{
    if (port_.CommEvent() != serial::CommPort::EventReceive)
        return;
    while (port_.portOpen() && port_.InBufferCount() >= kBlockSize)
        Q_EMIT received(port_.Input());
}

} // namespace mqtt
