// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

// The line end held open in raw mode by a program that used the port before:
// bytes from the board wait in its receive queue until someone reads them.
class EarlierUser
{
  public:
    explicit EarlierUser(const QString& device)
        : fd_(::open(qPrintable(device), O_RDWR | O_NOCTTY | O_CLOEXEC))
    {
        termios raw{};
        if (fd_ >= 0 && ::tcgetattr(fd_, &raw) == 0) {
            ::cfmakeraw(&raw);
            ::tcsetattr(fd_, TCSANOW, &raw);
        }
    }
    ~EarlierUser()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    EarlierUser(const EarlierUser&) = delete;
    EarlierUser& operator=(const EarlierUser&) = delete;

    bool isValid() const { return fd_ >= 0; }
    int waiting() const
    {
        int count = -1;
        ::ioctl(fd_, FIONREAD, &count);
        return count;
    }

  private:
    int fd_;
};
