// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace mqtt {

// Waits for the bytes written to a serial line to leave it, on a thread of
// its own, so that the event loop keeps turning meanwhile: at 2400 baud a
// five-byte frame takes over 20 ms to go out. The wait is the system's own
// (tcdrain), which counts a UART's hardware queue and a USB adapter's
// buffer too, and which no count of queued bytes can see.
class LineDrain : public QObject
{
    Q_OBJECT

  public:
    explicit LineDrain(QObject* parent = nullptr);
    ~LineDrain() override;
    LineDrain(const LineDrain&) = delete;
    LineDrain& operator=(const LineDrain&) = delete;

    // Starts waiting for everything written to descriptor so far; drained()
    // follows on this object's thread with the number returned here. The
    // descriptor may be closed meanwhile: the wait holds a copy of its own.
    // -1 when no wait could start (no copy of the descriptor to be had).
    int start(int descriptor);

  Q_SIGNALS:
    // ok is false when the line failed (hung up, unplugged) during the wait.
    void drained(int wait, bool ok);

  private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    // The copied descriptor to drain next, or -1.
    int pending_ = -1;
    int pendingWait_ = 0;
    int lastWait_ = 0;
    bool quitting_ = false;
    std::thread thread_;
};

} // namespace mqtt
