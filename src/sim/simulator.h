#pragma once

#include "sim/board.h"
#include "sim/line_reading.h"
#include "sim/paced_sender.h"
#include "sim/pty_line.h"

#include <QObject>
#include <QString>
#include <QTimer>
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

    bool start();
    QString errorString() const { return line_.errorString(); }
    QString devicePath() const { return line_.devicePath(); }
    const Board& board() const { return board_; }
    std::optional<LineReading> lastLineSeen() const { return lineSeen_; }

  Q_SIGNALS:
    void logged(const QString& line);
    void relaysChanged();
    void lineSeenChanged(const sim::LineReading& line);

  private:
    void onReceived(const QByteArray& bytes);
    void lookAtLine();
    void warnAboutLine();
    void log(const QString& text);

    PtyLine line_;
    PacedSender sender_;
    Board board_;
    QTimer linePoll_;
    std::optional<LineReading> lineSeen_;
    // Warned about once per change, not once per frame.
    std::optional<LineReading> lineWarnedAbout_;
    qint64 answersDropped_ = 0;
};

} // namespace sim
