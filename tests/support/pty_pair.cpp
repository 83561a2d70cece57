// SPDX-License-Identifier: MIT
#include "support/pty_pair.h"

#include "serial/port_holder.h"

#include <QElapsedTimer>
#include <QFile>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// Enough for every test that may be closing a line at the same moment.
constexpr std::size_t kMostNumbersHeldAside = 32;

bool openPair(int& master, QString& devicePath)
{
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0)
        return false;
    if (grantpt(master) != 0 || unlockpt(master) != 0) {
        ::close(master);
        master = -1;
        return false;
    }
    devicePath = QString::fromLocal8Bit(ptsname(master));
    return true;
}

} // namespace

PtyPair::PtyPair()
{
    // The system gives a new pseudo-terminal the number of one just closed at once, while
    // the program that had that one open may not have removed its lock file yet: the serial
    // port layer closes the device first and unlocks it a moment later, longer on a busy
    // machine. The program under test would then find the new device locked and refuse it
    // as in use. So a number whose lock file still stands is held aside, kept open so that
    // the system hands out another one, and given back once a free number is found.
    std::vector<int> heldAside;
    while (openPair(master_, devicePath_) && QFile::exists(serial::lockFilePath(devicePath_)) &&
           heldAside.size() < kMostNumbersHeldAside)
        heldAside.push_back(std::exchange(master_, -1));
    for (const int fd : heldAside)
        ::close(fd);
    if (master_ < 0) {
        devicePath_.clear();
        return;
    }
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
}

PtyPair::~PtyPair()
{
    closeMaster();
}

QByteArray PtyPair::readAvailable()
{
    QByteArray bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n <= 0)
            break;
        bytes.append(buffer, n);
    }
    return bytes;
}

QByteArray PtyPair::read(int count, int timeoutMs)
{
    QByteArray bytes;
    QElapsedTimer timer;
    timer.start();
    while (bytes.size() < count && master_ >= 0) {
        const qint64 left = timeoutMs - timer.elapsed();
        if (left <= 0)
            break;
        pollfd pfd{master_, POLLIN, 0};
        if (poll(&pfd, 1, static_cast<int>(left)) <= 0)
            continue;
        char buffer[4096];
        const ssize_t n =
            ::read(master_, buffer, qMin<qsizetype>(sizeof buffer, count - bytes.size()));
        if (n > 0)
            bytes.append(buffer, n);
        else if (n < 0 && errno != EAGAIN && errno != EINTR)
            break;
        else if (n == 0)
            break;
    }
    return bytes;
}

bool PtyPair::write(const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(master_, bytes.constData() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR) {
                pollfd pfd{master_, POLLOUT, 0};
                poll(&pfd, 1, 100);
                continue;
            }
            return false;
        }
        done += n;
    }
    return true;
}

qsizetype PtyPair::fillUntilBlocked()
{
    const int fd = openSlave();
    if (fd < 0)
        return 0;
    qsizetype total = 0;
    const QByteArray zeros(4096, '\0');
    for (;;) {
        const ssize_t n = ::write(fd, zeros.constData(), zeros.size());
        if (n > 0)
            total += n;
        else if (n == 0 || errno != EINTR)
            break;
    }
    // The system goes on moving bytes to this end a moment later and would
    // find room again; stopping the line's output, as a board's flow control
    // does, keeps it full until drain() starts it again.
    if (errno != EAGAIN || ::tcflow(fd, TCOOFF) != 0)
        total = 0;
    ::close(fd);
    return total;
}

QByteArray PtyPair::drain()
{
    // Done once the line has been quiet for a moment: the system hands the
    // program's bytes on to this end within microseconds.
    constexpr int kQuietMs = 50;
    if (const int fd = openSlave(); fd >= 0) {
        ::tcflow(fd, TCOON);
        ::close(fd);
    }
    QByteArray bytes;
    char buffer[65536];
    while (master_ >= 0) {
        pollfd pfd{master_, POLLIN, 0};
        const int ready = poll(&pfd, 1, kQuietMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n > 0)
            bytes.append(buffer, n);
        else if (n == 0 || (errno != EAGAIN && errno != EINTR))
            break;
    }
    return bytes;
}

int PtyPair::openSlave() const
{
    return ::open(QFile::encodeName(devicePath_).constData(),
                  O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
}

termios PtyPair::lineSettings() const
{
    termios settings{};
    tcgetattr(master_, &settings);
    return settings;
}

void PtyPair::closeMaster()
{
    if (master_ >= 0)
        ::close(master_);
    master_ = -1;
}
