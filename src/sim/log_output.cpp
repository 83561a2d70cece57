// SPDX-License-Identifier: MIT
#include "sim/log_output.h"

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sim {

LogOutput::LogOutput(int fd, QObject* parent) : QObject(parent), fd_(fd)
{
    // A reader that went away must not end the board with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    // Only a pipe or socket can hold the board up; a terminal or a file is
    // left as it is, since its file status is shared with other programs.
    struct stat status = {};
    if (::fstat(fd_, &status) == 0 && (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode)))
        ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
    writable_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Write);
    writable_->setEnabled(false);
    connect(writable_.get(), &QSocketNotifier::activated, this, &LogOutput::onWritable);
}

LogOutput::~LogOutput() = default;

bool LogOutput::flushPending()
{
    while (!pending_.isEmpty()) {
        const ssize_t n = ::write(fd_, pending_.constData(), pending_.size());
        if (n > 0) {
            pending_.remove(0, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
            gone_ = true;
        return false;
    }
    return true;
}

void LogOutput::writeLine(const QString& line)
{
    if (gone_)
        return;
    if (!pending_.isEmpty() && !flushPending()) {
        ++dropped_;
        writable_->setEnabled(!gone_);
        return;
    }
    if (dropped_ > 0) {
        pending_ = QStringLiteral("%1 log lines dropped: nobody read the log\n")
                       .arg(dropped_)
                       .toLocal8Bit();
        dropped_ = 0;
        if (!flushPending()) {
            ++dropped_;
            writable_->setEnabled(!gone_);
            return;
        }
    }
    pending_ = (line + QLatin1Char('\n')).toLocal8Bit();
    if (!flushPending())
        writable_->setEnabled(!gone_);
}

void LogOutput::onWritable()
{
    if (!flushPending() && !gone_)
        return;
    writable_->setEnabled(false);
    if (dropped_ > 0 && !gone_) {
        pending_ = QStringLiteral("%1 log lines dropped: nobody read the log\n")
                       .arg(dropped_)
                       .toLocal8Bit();
        dropped_ = 0;
        if (!flushPending())
            writable_->setEnabled(!gone_);
    }
}

} // namespace sim
