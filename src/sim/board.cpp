// SPDX-License-Identifier: MIT
#include "sim/board.h"

#include "frame/byte_text.h"

#include <QCoreApplication>

namespace sim {

namespace {

// From 10 up the decimal and hexadecimal digits differ, so both are given: 16 is hex 10.
QString channelName(std::uint8_t channel)
{
    if (channel < 10)
        return QString::number(channel);
    return QCoreApplication::translate("sim::Board", "%1 (hex %2)")
        .arg(channel)
        .arg(frame::byteText(channel));
}

// The answer stays empty, which is what keeps the board silent about a refused frame.
BoardEvent refused(const frame::ReadFrame& found, const QString& reason)
{
    BoardEvent event;
    event.kind = BoardEvent::Kind::Refused;
    event.bytes = found.bytes;
    event.outcome = reason;
    return event;
}

} // namespace

// One call may give no event or several, in stream order, with new garbage told before the frame
// that follows it. Garbage is counted only when a later frame is found, so trailing garbage gives
// no event yet.
std::vector<BoardEvent> Board::receive(QByteArrayView bytes)
{
    std::vector<BoardEvent> events;
    for (const frame::ReadFrame& found : reader_.feed(bytes)) {
        // If a frame with a wrong check byte was shown and the next one reports 6 skipped bytes, 6
        // - 4 = 2 are new. A next frame that begins inside the refused one gives zero or less, and
        // no garbage event.
        const qsizetype garbage = found.skippedBefore - alreadyShown_;
        if (garbage > 0) {
            BoardEvent skipped;
            skipped.kind = BoardEvent::Kind::GarbageSkipped;
            skipped.garbageCount = garbage;
            skipped.outcome =
                garbage == 1
                    ? QCoreApplication::translate("sim::Board", "garbage skipped: 1 byte")
                    : QCoreApplication::translate("sim::Board", "garbage skipped: %1 bytes")
                          .arg(garbage);
            events.push_back(skipped);
        }
        events.push_back(judge(found));
        // This goes by the check byte, not by the verdict: a frame refused for its channel alone
        // has a valid check and carries nothing over. With a wrong check, 5 - 1 = 4 bytes carry
        // over, even to the next call of receive.
        alreadyShown_ = found.checkValid ? 0 : found.bytes.size() - 1;
    }
    return events;
}

// The first failed test gives the reason: an unknown command hides a wrong check byte, and that
// hides a channel without a relay. Only a frame that passes all three can touch relays_ or get an
// answer.
BoardEvent Board::judge(const frame::ReadFrame& found)
{
    // Bytes 0 and 1 are the AA AA head; the check byte comes last, at 4.
    const std::uint8_t channel = found.bytes[2];
    const std::uint8_t command = found.bytes[3];
    if (!found.knownCommand)
        return refused(found, QCoreApplication::translate("sim::Board", "unknown command %1")
                                  .arg(frame::byteText(command)));
    if (!found.checkValid) {
        const auto expected = frame::checkByte(channel, command);
        return refused(found,
                       QCoreApplication::translate("sim::Board", "wrong check byte, expected %1")
                           .arg(frame::byteText(*expected)));
    }
    // This must come before the switch: channel - 1 is used as a bit index there, and std::bitset
    // throws when the index is out of range.
    if (channel < 1 || channel > frame::kChannelCount)
        return refused(found, QCoreApplication::translate("sim::Board", "channel %1 has no relay")
                                  .arg(channelName(channel)));

    BoardEvent event;
    event.kind = BoardEvent::Kind::Accepted;
    event.bytes = found.bytes;
    event.answer = QByteArray(reinterpret_cast<const char*>(found.bytes.data()),
                              static_cast<qsizetype>(found.bytes.size()));
    switch (command) {
    case frame::kCommandOn:
        relays_.set(channel - 1);
        event.outcome = QCoreApplication::translate("sim::Board", "relay %1 on").arg(channel);
        break;
    case frame::kCommandOff:
        relays_.reset(channel - 1);
        event.outcome = QCoreApplication::translate("sim::Board", "relay %1 off").arg(channel);
        break;
    // A known command that is neither on nor off still counts as accepted and is answered, so a
    // channel can be probed without switching its relay.
    default:
        event.outcome =
            QCoreApplication::translate("sim::Board", "command %1 leaves relay %2 as it is")
                .arg(frame::byteText(command))
                .arg(channel);
        break;
    }
    return event;
}

QString logLine(QTime at, const QString& text)
{
    // Both values go in by one arg call, so a %1 that happens to stand in text is not replaced in
    // turn.
    return QStringLiteral("%1  %2").arg(at.toString(QStringLiteral("HH:mm:ss.zzz")), text);
}

QString logLine(const BoardEvent& event, QTime at)
{
    // Skipped garbage has no frame bytes to print, so it leaves here with its outcome alone.
    switch (event.kind) {
    case BoardEvent::Kind::GarbageSkipped:
        return logLine(at, event.outcome);
    case BoardEvent::Kind::Accepted:
    case BoardEvent::Kind::Refused:
        break;
    }
    const QString verdict = event.kind == BoardEvent::Kind::Accepted
                                ? QCoreApplication::translate("sim::Board", "accepted")
                                : QCoreApplication::translate("sim::Board", "refused");
    return logLine(
        at,
        QStringLiteral("%1  %2: %3").arg(frame::frameText(event.bytes), verdict, event.outcome));
}

} // namespace sim
