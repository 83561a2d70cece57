// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <memory>

class QSocketNotifier;

namespace sim {

// The headless board's log on standard output. Logging must never stop the
// board: when the reader falls behind and the pipe is full, lines are
// dropped and counted, and the count is told as soon as the pipe takes
// bytes again; when the reader is gone, lines are dropped without a word.
class LogOutput : public QObject
{
    Q_OBJECT

  public:
    explicit LogOutput(int fd, QObject* parent = nullptr);
    ~LogOutput() override;

    void writeLine(const QString& line);
    qint64 dropped() const { return dropped_; }

  private:
    // Writes what is pending; true when all of it went.
    bool flushPending();
    void onWritable();

    int fd_;
    // The rest of a line the pipe took only part of: it is finished first.
    QByteArray pending_;
    qint64 dropped_ = 0;
    bool gone_ = false;
    std::unique_ptr<QSocketNotifier> writable_;
};

} // namespace sim
