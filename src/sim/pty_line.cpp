// SPDX-License-Identifier: MIT
#include "sim/pty_line.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <QFile>

#ifdef Q_OS_LINUX
#include <sys/inotify.h>
#endif

namespace sim {

namespace {

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

PtyLine::PtyLine(QObject* parent) : QObject(parent)
{
    retry_.setSingleShot(true);
    retry_.setInterval(100);
    connect(&retry_, &QTimer::timeout, this, [this] {
        if (notifier_)
            notifier_->setEnabled(true);
    });
}

PtyLine::~PtyLine()
{
    closeAll();
}

bool PtyLine::open()
{
    closeAll();
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0) {
        error_ = tr("Cannot open a pseudo-terminal: %1").arg(systemError());
        return false;
    }
    const char* name = nullptr;
    if (grantpt(master_) != 0 || unlockpt(master_) != 0 || !(name = ptsname(master_))) {
        error_ = tr("Cannot set up the pseudo-terminal: %1").arg(systemError());
        closeAll();
        return false;
    }
    devicePath_ = QString::fromLocal8Bit(name);
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) {
        error_ = tr("Cannot open %1: %2").arg(devicePath_, systemError());
        closeAll();
        return false;
    }
    // A fresh pseudo-terminal echoes and translates line ends; a serial line
    // does neither, and an echo would feed the board its own answers. The
    // speed stays as the system left it, so a peer that never sets the line
    // up is told about it.
    termios settings{};
    tcgetattr(slave_, &settings);
    cfmakeraw(&settings);
    tcsetattr(slave_, TCSANOW, &settings);

    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    peerSent_ = false;
    if (!watchCloses()) {
        // The line's settings stay with the pseudo-terminal while no one has
        // it open; the master's hang-up now tells of the last close.
        ::close(slave_);
        slave_ = -1;
    }
    notifier_ = std::make_unique<QSocketNotifier>(master_, QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] {
        // A close the system told of is handled before the bytes that came
        // after it, whichever of the two the event loop saw first.
        if (closeWatch_ >= 0)
            onCloseSeen();
        readAll();
    });
    return true;
}

bool PtyLine::watchCloses()
{
#ifdef Q_OS_LINUX
    closeWatch_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (closeWatch_ < 0)
        return false;
    if (inotify_add_watch(closeWatch_, QFile::encodeName(devicePath_).constData(),
                          IN_CLOSE_WRITE | IN_OPEN) < 0) {
        ::close(closeWatch_);
        closeWatch_ = -1;
        return false;
    }
    closeNotifier_ = std::make_unique<QSocketNotifier>(closeWatch_, QSocketNotifier::Read);
    connect(closeNotifier_.get(), &QSocketNotifier::activated, this, &PtyLine::onCloseSeen);
    return true;
#else
    return false;
#endif
}

void PtyLine::dropWaitingInput()
{
    if (slave_ >= 0) {
        tcflush(slave_, TCIFLUSH);
        return;
    }
    const int fd = ::open(QFile::encodeName(devicePath_).constData(),
                          O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        tcflush(fd, TCIFLUSH);
        ::close(fd);
    }
}

void PtyLine::onCloseSeen()
{
#ifdef Q_OS_LINUX
    bool closed = false;
    bool openedSince = false;
    alignas(inotify_event) char events[4096];
    for (ssize_t n; (n = ::read(closeWatch_, events, sizeof events)) > 0;) {
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            if (event->mask & IN_CLOSE_WRITE) {
                closed = true;
                openedSince = false;
            } else if (event->mask & IN_OPEN) {
                openedSince = closed;
            }
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
    if (!closed)
        return;
    if (openedSince) {
        // The next program opened the device before this close was seen
        // (a busy machine): what is waiting is most likely its first frame,
        // so forget what was on its way to the one that left, then take it.
        dropWaitingInput();
        peerSent_ = false;
        Q_EMIT peerClosed();
        readAll();
        return;
    }
    // Frames sent just before the close are still answered to nobody: take
    // them first, then forget what was on its way to the program that left,
    // so the next one to open the device does not get it.
    readAll();
    dropWaitingInput();
    peerSent_ = false;
    Q_EMIT peerClosed();
#endif
}

void PtyLine::readAll()
{
    QByteArray bytes;
    char buffer[4096];
    bool hungUp = false;
    for (;;) {
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n > 0) {
            bytes.append(buffer, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN) {
            // No program has the device open: wait a moment rather than
            // spin on a descriptor that stays readable until one opens it.
            hungUp = errno == EIO;
            notifier_->setEnabled(false);
            retry_.start();
        }
        break;
    }
    if (!bytes.isEmpty()) {
        peerSent_ = true;
        Q_EMIT received(bytes);
    }
    // Without the close watch this hang-up is the close: what the program
    // sent has been taken, what was on its way to it is dropped.
    if (hungUp && slave_ < 0 && peerSent_) {
        peerSent_ = false;
        dropWaitingInput();
        Q_EMIT peerClosed();
    }
}

qsizetype PtyLine::writeSome(QByteArrayView bytes)
{
    if (master_ < 0 || bytes.isEmpty())
        return 0;
    const ssize_t n = ::write(master_, bytes.data(), bytes.size());
    return n > 0 ? n : 0;
}

std::optional<termios> PtyLine::lineSettings() const
{
    termios settings{};
    // On the master, tcgetattr reports the settings of the other end.
    if (master_ < 0 || tcgetattr(master_, &settings) != 0)
        return std::nullopt;
    return settings;
}

void PtyLine::close()
{
    retry_.stop();
    closeAll();
}

void PtyLine::closeAll()
{
    closeNotifier_.reset();
    if (closeWatch_ >= 0)
        ::close(closeWatch_);
    closeWatch_ = -1;
    notifier_.reset();
    if (slave_ >= 0)
        ::close(slave_);
    if (master_ >= 0)
        ::close(master_);
    slave_ = -1;
    master_ = -1;
}

} // namespace sim
