// SPDX-License-Identifier: MIT
#include "web/send_queue.h"

namespace web {

// Keeps the list of waiting entries, the key index and the byte total in step: push, pop and clear
// update them together, so an index entry points at an entry still in the list.
SendQueue::Outcome SendQueue::push(const std::string& key, Message message)
{
    std::size_t freed = 0;
    std::size_t count = entries_.size();
    const auto old = key.empty() ? byKey_.end() : byKey_.find(key);
    if (old != byKey_.end()) {
        freed = old->second->message->size();
        --count;
    }
    // The bounds are tested as if the waiting message of the same key were gone: with 90 of 100
    // bytes used, 30 of them by that one, a 40-byte message fits, since 90 - 30 + 40 = 100.
    const bool fits = count < maxMessages_ && bytes_ - freed + message->size() <= maxBytes_;
    if (count > 0 && !fits)
        return Outcome::Overflow;
    const bool replaced = old != byKey_.end();
    if (replaced) {
        bytes_ -= freed;
        entries_.erase(old->second);
        byKey_.erase(old);
    }
    bytes_ += message->size();
    entries_.push_back({key, std::move(message)});
    if (!key.empty())
        byKey_.emplace(key, std::prev(entries_.end()));
    return replaced ? Outcome::Replaced : Outcome::Queued;
}

SendQueue::Message SendQueue::pop()
{
    if (entries_.empty())
        return nullptr;
    Entry entry = std::move(entries_.front());
    entries_.pop_front();
    if (!entry.key.empty())
        byKey_.erase(entry.key);
    bytes_ -= entry.message->size();
    return std::move(entry.message);
}

void SendQueue::clear()
{
    entries_.clear();
    byKey_.clear();
    bytes_ = 0;
}

} // namespace web
