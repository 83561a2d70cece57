// SPDX-License-Identifier: MIT
#include "serial/line_left_behind.h"

#include "serial/port_holder.h"

#include <QFile>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace serial {

bool resetLineLeftBehind(const QString& device, qint32 baudRate)
{
#ifdef Q_OS_UNIX
    if (const auto lock = portLock(device); lock && lock->alive)
        return false;
    const int fd =
        ::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    termios settings = {};
    bool reset = ::tcgetattr(fd, &settings) == 0;
    if (reset) {
        // Neither the speed nor the parity the port will ask for may be in
        // force already: a pseudo-terminal keeps odd parity but drops the
        // parity bit, so asking for odd parity again changes nothing.
        const speed_t other = baudRate == 9600 ? B4800 : B9600;
        cfsetispeed(&settings, other);
        cfsetospeed(&settings, other);
        settings.c_cflag &= ~(PARENB | PARODD);
        reset = ::tcsetattr(fd, TCSANOW, &settings) == 0;
        ::ioctl(fd, TIOCNXCL);
    }
    ::close(fd);
    return reset;
#else
    Q_UNUSED(device);
    Q_UNUSED(baudRate);
    return false;
#endif
}

} // namespace serial
