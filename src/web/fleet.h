// SPDX-License-Identifier: MIT
#pragma once

#include "frame/check.h"
#include "mqtt_common/board_config.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <array>
#include <chrono>
#include <deque>
#include <map>
#include <optional>
#include <vector>

namespace web {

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
    // Nothing while relay-web has no link to the broker: whether the board
    // is there is then not known.
    std::optional<bool> online = false;
    // While it is offline: when relay-web saw it go, or, when it was offline
    // as relay-web first heard of it, when it heard that (it went earlier:
    // offlineSinceBefore).
    QDateTime offlineSince;
    bool offlineSinceBefore = false;
    // Index 0 is channel 1; nothing until a retained state arrives.
    std::array<std::optional<bool>, frame::kChannelCount> states{};
    mqtt::ChannelNames names;
    QString model;
    QString version;
    // The board's rules from its config: channel -> its pulse, and the
    // interlocked groups.
    std::map<int, std::chrono::milliseconds> pulses;
    std::vector<std::vector<int>> interlocks;
    // Index 0 is channel 1: when a running pulse ends (its bridge turns the
    // channel off then), and a pulse asked through relay-web whose ON has
    // not come yet.
    std::array<QDateTime, frame::kChannelCount> pulseEnds{};
    std::array<std::optional<std::chrono::milliseconds>, frame::kChannelCount> pulseAsked{};
    std::deque<ReceivedEntry> received;
};

// One thing that changed, as the WebSocket tells it.
struct Change
{
    enum class Kind { NewBoard, Online, State, Names, Received, Gone, Broker };
    Kind kind;
    QString boardId;
    int channel = 0;

    friend bool operator==(const Change&, const Change&) = default;
};

// Where relay-web's link to the broker stands.
struct BrokerStatus
{
    // As the user named it.
    QString broker;
    bool connected = false;
    // When the next attempt starts, while not connected.
    QDateTime nextAttempt;
};

// Every board under one topic prefix, kept from the messages relay-mqtt
// publishes: availability, states, config and what the boards sent.
class Fleet
{
  public:
    // broker names the broker as the user gave it.
    explicit Fleet(const QString& prefix, const QString& broker = {})
        : prefix_(prefix), broker_{broker, false, {}}
    {
    }

    // The topic filters that bring every message apply() reads.
    QStringList subscriptions() const;
    // Takes one message; what it changed (nothing for a topic that is not a
    // board's, a payload that says nothing new, or a new board past
    // kMaxBoards).
    std::vector<Change> apply(const QString& topic, const QByteArray& payload,
                              const QDateTime& now);

    // The link is up: each board's availability comes again as its
    // retained message.
    std::vector<Change> brokerConnected();
    // The link is down until nextAttempt at the earliest: no board's
    // availability is known meanwhile.
    std::vector<Change> brokerDown(const QDateTime& nextAttempt);
    const BrokerStatus& broker() const { return broker_; }

    const std::map<QString, Board>& boards() const { return boards_; }
    const Board* board(const QString& id) const;
    // A pulse of length was asked of the board's channel: its ON starts it.
    void expectPulse(const QString& id, int channel, std::chrono::milliseconds length);
    // Drops a retired board: nothing is known of it until it reports again.
    std::vector<Change> forget(const QString& id);
    const QString& prefix() const { return prefix_; }
    // Messages of new boards left out since the fleet was full.
    int ignoredBoards() const { return ignoredBoards_; }

  private:
    QString prefix_;
    BrokerStatus broker_;
    std::map<QString, Board> boards_;
    int ignoredBoards_ = 0;
};

} // namespace web
