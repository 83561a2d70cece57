/*
 * Runs the board simulator as a child process and follows its standard output with blocking waits,
 * so no event loop is needed. The first line is taken as the device path, so start() has to
 * succeed before anything else is asked. Later lines are gathered in a list that only grows, and a
 * wait can therefore be met by a line logged before it began.
 */
#include "headless_board.h"

#include <QDeadlineTimer>

HeadlessBoard::HeadlessBoard()
{
    process_.setProgram(QStringLiteral(RELAY_BOARD_SIM_PATH));
    process_.setArguments({QStringLiteral("--headless")});
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
}

HeadlessBoard::~HeadlessBoard()
{
    if (process_.state() == QProcess::NotRunning)
        return;
    process_.terminate();
    if (!process_.waitForFinished(5000))
        process_.kill();
    process_.waitForFinished(1000);
}

bool HeadlessBoard::start()
{
    process_.start();
    if (!process_.waitForStarted(5000))
        return false;
    const QDeadlineTimer deadline(5000);
    // Output may arrive in pieces that end in mid-line, so this waits for a whole line, not just
    // for bytes.
    while (!process_.canReadLine() && !deadline.hasExpired()) {
        if (!process_.waitForReadyRead(static_cast<int>(qMax<qint64>(1, deadline.remainingTime()))))
            break;
    }
    if (!process_.canReadLine())
        return false;
    devicePath_ = QString::fromLocal8Bit(process_.readLine()).trimmed();
    return !devicePath_.isEmpty();
}

void HeadlessBoard::collect()
{
    while (process_.canReadLine())
        lines_ << QString::fromLocal8Bit(process_.readLine()).trimmed();
}

QStringList HeadlessBoard::lines()
{
    collect();
    return lines_;
}

bool HeadlessBoard::waitForLine(const QString& part, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        collect();
        for (const QString& line : std::as_const(lines_)) {
            if (line.contains(part))
                return true;
        }
        // Checked after the search, so even a timeout of 0 looks at what has already come.
        if (deadline.hasExpired() ||
            !process_.waitForReadyRead(static_cast<int>(qMax<qint64>(1, deadline.remainingTime()))))
            return false;
    }
}
