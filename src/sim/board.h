// SPDX-License-Identifier: MIT
#pragma once

#include "frame/check.h"
#include "frame/frame_reader.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QTime>
#include <bitset>
#include <vector>

namespace sim {

// What the board made of one piece of the byte stream.
struct BoardEvent
{
    enum class Kind { GarbageSkipped, Accepted, Refused };

    Kind kind = Kind::Refused;
    // The five bytes of an accepted or refused frame; unused for skipped garbage.
    frame::Frame bytes{};
    qsizetype garbageCount = 0;
    // What the frame did ("relay 5 on") or why it was refused.
    QString outcome;
    // What goes back on the line; empty when the board stays silent.
    QByteArray answer;
};

// A sixteen-channel relay board without a line: bytes in, relay states and
// answers out. Every valid frame for a channel 1..16 is answered by sending
// it back unchanged, so the other end sees which channels are present.
class Board
{
  public:
    std::vector<BoardEvent> receive(QByteArrayView bytes);

    // relay counts from 1.
    bool relayOn(int relay) const { return relays_.test(relay - 1); }
    std::bitset<frame::kChannelCount> relays() const { return relays_; }

  private:
    BoardEvent judge(const frame::ReadFrame& found);

    frame::FrameReader reader_;
    // After a refused frame the reader searches on from its second byte, so
    // the four bytes already shown with it come back counted as skipped.
    qsizetype alreadyShown_ = 0;
    std::bitset<frame::kChannelCount> relays_;
};

// One line of the board's log: the time it happened ("12:00:00.000"), two
// spaces, then the text.
QString logLine(QTime at, const QString& text);
// The board's log line for a frame: time, the frame's bytes in hex, what became of it.
QString logLine(const BoardEvent& event, QTime at);

} // namespace sim
