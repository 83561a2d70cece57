// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>
#include <memory>
#include <optional>
#include <termios.h>

namespace sim {

// The board's end of a pseudo-terminal. The other end opens devicePath() as
// its serial port and may close and reopen it as often as it likes.
class PtyLine : public QObject
{
    Q_OBJECT

  public:
    explicit PtyLine(QObject* parent = nullptr);
    ~PtyLine() override;

    // Opens a new pseudo-terminal, closing the one open before.
    bool open();
    // Closes the line: the other end sees a hang-up and the device goes away.
    void close();
    bool isOpen() const { return master_ >= 0; }
    QString errorString() const { return error_; }
    QString devicePath() const { return devicePath_; }

    // What the line can take now without waiting; returns how many bytes went.
    qsizetype writeSome(QByteArrayView bytes);
    // The settings the other end last put on its side of the line.
    std::optional<termios> lineSettings() const;

  Q_SIGNALS:
    void received(const QByteArray& bytes);
    // A program that had the device open closed it: what it sent has been
    // taken (received came first), and what was on its way to it is gone.
    // When the next program had opened it before the close was seen, what
    // waits unread is taken after this, as the next program's.
    void peerClosed();

  private:
    void readAll();
    void closeAll();
    bool watchCloses();
    void onCloseSeen();
    void dropWaitingInput();

    int master_ = -1;
    // Held, while the system tells of closes, so the master never sees a
    // hang-up while the other end has the device closed; otherwise every read
    // fails with EIO until it reopens. Without that watch (the user may
    // watch no more files: every program of the same user shares a small
    // number of watches) it is not held, and that hang-up is how a close is seen.
    int slave_ = -1;
    // Bytes came from the other end since it last closed the device.
    bool peerSent_ = false;
    QString devicePath_;
    QString error_;
    std::unique_ptr<QSocketNotifier> notifier_;
    QTimer retry_;
    // The system tells through this when a program opens or closes the
    // device.
    int closeWatch_ = -1;
    std::unique_ptr<QSocketNotifier> closeNotifier_;
};

} // namespace sim
