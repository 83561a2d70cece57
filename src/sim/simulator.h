// SPDX-License-Identifier: MIT
#pragma once

#include "sim/board.h"
#include "sim/device_link.h"
#include "sim/line_reading.h"
#include "sim/paced_sender.h"
#include "sim/pty_line.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <memory>
#include <optional>

namespace sim {

// The board on a pseudo-terminal: takes what arrives, answers at the line's
// speed and tells its window or log what happened.
class Simulator : public QObject
{
    Q_OBJECT

  public:
    // Answers waiting to go out, at most: one for each channel, so a whole
    // "all on" burst is answered in full. A real board's microcontroller has
    // a few hundred bytes of memory at most and keeps no more than that;
    // more would pile up without end behind a line that carries 218 bytes a second.
    static constexpr int kAnswerLimit = 16;

    explicit Simulator(QObject* parent = nullptr);

    // Keep a symbolic link at path pointing at the current pseudo-terminal.
    // Set before start().
    void setLinkPath(const QString& path);
    bool start();
    QString errorString() const { return error_.isEmpty() ? line_.errorString() : error_; }
    QString devicePath() const { return line_.devicePath(); }
    const Board& board() const { return board_; }
    std::optional<LineReading> lastLineSeen() const { return lineSeen_; }

    // A replug: the pseudo-terminal closes (the other end sees a hang-up),
    // the link goes, and after awayFor a new pseudo-terminal opens behind the
    // same link. The relays keep their state, as a board does when only its
    // USB adapter is pulled.
    void replug(std::chrono::milliseconds awayFor);

  Q_SIGNALS:
    void logged(const QString& line);
    // A new pseudo-terminal is in place after a replug.
    void devicePathChanged(const QString& path);
    // The new pseudo-terminal could not be opened; the board stays away.
    void failed(const QString& reason);
    void relaysChanged();
    void lineSeenChanged(const sim::LineReading& line);

  private:
    bool plugIn();
    void log(const QString& text);
    void onReceived(const QByteArray& bytes);
    void lookAtLine();
    void warnAboutLine();

    PtyLine line_;
    std::unique_ptr<DeviceLink> link_;
    QString error_;
    PacedSender sender_;
    Board board_;
    QTimer linePoll_;
    std::optional<LineReading> lineSeen_;
    // Warned about once per change, not once per frame.
    std::optional<LineReading> lineWarnedAbout_;
    qint64 answersDropped_ = 0;
};

} // namespace sim
