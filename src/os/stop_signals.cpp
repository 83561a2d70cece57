// SPDX-License-Identifier: MIT
#include "os/stop_signals.h"

#include <QSocketNotifier>
#include <QString>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace os {

#ifdef Q_OS_UNIX
namespace {

// Carries a stop signal from the handler to the event loop through a pipe. The handler writes the
// signal number as one byte, the notifier on the read end wakes the loop, and its lambda drains
// the pipe and emits stopRequested. The pipe is opened before the handlers are installed and
// closed after they are removed.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kSignalCount = sizeof kStopSignals / sizeof kStopSignals[0];

int wakePipe[2] = {-1, -1};
struct sigaction previousActions[kSignalCount];

extern "C" void onStopSignal(int signalNumber)
{
    // The interrupted code may be about to read errno.
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // A full pipe already holds a stop that the loop has yet to see.
    [[maybe_unused]] const ssize_t written = ::write(wakePipe[1], &byte, 1);
    errno = savedErrno;
}

} // namespace

StopSignals::StopSignals(QObject* parent) : QObject(parent)
{
    // An existing instance or a failed pipe leaves notifier_ null, so isValid() is false and the
    // destructor does nothing. O_NONBLOCK keeps the handler from hanging on a full pipe and lets
    // the drain loop end on an empty one.
    if (wakePipe[0] >= 0 || ::pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    notifier_ = new QSocketNotifier(wakePipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        unsigned char bytes[16];
        int last = 0;
        ssize_t n = 0;
        // Signals that pile up collapse into one stopRequested with the latest number: SIGINT then
        // SIGTERM reports SIGTERM.
        while ((n = ::read(wakePipe[0], bytes, sizeof bytes)) > 0)
            last = bytes[n - 1];
        if (last == 0)
            return;
        received_ = last;
        Q_EMIT stopRequested(last);
    });
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < kSignalCount; ++i)
        sigaction(kStopSignals[i], &action, &previousActions[i]);
}

StopSignals::~StopSignals()
{
    if (!notifier_)
        return;
    // The old handlers return first, so no signal can make onStopSignal() write to a closed
    // descriptor.
    for (int i = 0; i < kSignalCount; ++i)
        sigaction(kStopSignals[i], &previousActions[i], nullptr);
    delete notifier_;
    ::close(wakePipe[0]);
    ::close(wakePipe[1]);
    wakePipe[0] = wakePipe[1] = -1;
}

QString StopSignals::signalName(int signalNumber)
{
    switch (signalNumber) {
    case SIGINT:
        return QStringLiteral("SIGINT");
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    case SIGHUP:
        return QStringLiteral("SIGHUP");
    default:
        return QStringLiteral("signal %1").arg(signalNumber);
    }
}
#else
// Elsewhere the system's own handling ends the program.
StopSignals::StopSignals(QObject* parent) : QObject(parent) {}
StopSignals::~StopSignals() = default;
QString StopSignals::signalName(int signalNumber)
{
    return QStringLiteral("signal %1").arg(signalNumber);
}
#endif

} // namespace os
