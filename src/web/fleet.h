// SPDX-License-Identifier: MIT
#pragma once

#include "mqtt_common/board_config.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <array>
#include <deque>
#include <map>
#include <optional>
#include <vector>

namespace web {

inline constexpr int kChannels = 16;
// Entries a board's card shows of what the board sent; older ones drop off.
inline constexpr std::size_t kReceivedKept = 10;
// Boards kept at most: a publisher that floods the broker with made-up
// boards costs a bounded amount of memory, time and page.
inline constexpr std::size_t kMaxBoards = 1000;

struct ReceivedEntry
{
    QDateTime time;
    QString text;
};

// A channel's state as a message tells it.
struct StateReport
{
    QString boardId;
    int channel = 0;
    bool on = false;
};

// Nothing when the message is not a state of a board under prefix.
std::optional<StateReport> stateReport(const QString& prefix, const QString& topic,
                                       const QByteArray& payload);

// What the broker has told about one board.
struct Board
{
    bool online = false;
    // Index 0 is channel 1; nothing until a retained state arrives.
    std::array<std::optional<bool>, kChannels> states{};
    mqtt::ChannelNames names;
    QString model;
    QString version;
    std::deque<ReceivedEntry> received;
};

// One thing that changed, as the WebSocket tells it.
struct Change
{
    enum class Kind { NewBoard, Online, State, Names, Received, Gone };
    Kind kind;
    QString boardId;
    int channel = 0;

    friend bool operator==(const Change&, const Change&) = default;
};

// Every board under one topic prefix, kept from the messages relay-mqtt
// publishes: availability, states, config and what the boards sent.
class Fleet
{
  public:
    explicit Fleet(const QString& prefix) : prefix_(prefix) {}

    // The topic filters that bring every message apply() reads.
    QStringList subscriptions() const;
    // Takes one message; what it changed (nothing for a topic that is not a
    // board's, a payload that says nothing new, or a new board past
    // kMaxBoards).
    std::vector<Change> apply(const QString& topic, const QByteArray& payload,
                              const QDateTime& now);

    const std::map<QString, Board>& boards() const { return boards_; }
    const Board* board(const QString& id) const;
    // Drops a retired board: nothing is known of it until it reports again.
    std::vector<Change> forget(const QString& id);
    const QString& prefix() const { return prefix_; }
    // Messages of new boards left out since the fleet was full.
    int ignoredBoards() const { return ignoredBoards_; }

  private:
    QString prefix_;
    std::map<QString, Board> boards_;
    int ignoredBoards_ = 0;
};

} // namespace web
