// SPDX-License-Identifier: MIT
#pragma once

#include "web/limits.h"

#include <cstddef>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>

namespace web {

// The messages waiting for one WebSocket reader, bounded. A message with a
// key (a channel's state, a board's availability) replaces the one of the
// same key still waiting and goes to the back, so a reader that falls
// behind gets the latest of each thing in the order they last changed,
// never a state that is no longer true.
class SendQueue
{
  public:
    using Message = std::shared_ptr<const std::string>;
    enum class Outcome { Queued, Replaced, Overflow };

    explicit SendQueue(std::size_t maxMessages = limits::kMaxQueuedMessages,
                       std::size_t maxBytes = limits::kMaxQueuedBytes)
        : maxMessages_(maxMessages), maxBytes_(maxBytes)
    {
    }

    // Queues message under key (empty: one of a kind, never replaced).
    // Overflow (and nothing queued) when it would pass either bound; an
    // empty queue takes any one message, however large.
    Outcome push(const std::string& key, Message message);
    // The oldest message, taken out; nothing when the queue is empty.
    Message pop();
    void clear();

    bool empty() const { return entries_.empty(); }
    std::size_t size() const { return entries_.size(); }
    std::size_t bytes() const { return bytes_; }

  private:
    struct Entry
    {
        std::string key;
        Message message;
    };

    std::size_t maxMessages_;
    std::size_t maxBytes_;
    std::size_t bytes_ = 0;
    std::list<Entry> entries_;
    std::unordered_map<std::string, std::list<Entry>::iterator> byKey_;
};

} // namespace web
