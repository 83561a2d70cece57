// SPDX-License-Identifier: MIT
#pragma once

#include "web/host_rule.h"
#include "web/http_exchange.h"
#include "web/limits.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

// The parts of the server that live on its I/O thread, shared by the
// listener and every session. Nothing here is touched from another thread.
namespace web::io {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// One connection's place under the caps, given back when it ends.
class ConnectionSlot
{
  public:
    ConnectionSlot() = default;
    ConnectionSlot(limits::ConnectionCounter& counter, std::string address)
        : counter_(&counter), address_(std::move(address))
    {
    }
    ConnectionSlot(ConnectionSlot&& other) noexcept
        : counter_(std::exchange(other.counter_, nullptr)), address_(std::move(other.address_))
    {
    }
    ConnectionSlot& operator=(ConnectionSlot&&) = delete;
    ~ConnectionSlot()
    {
        if (counter_)
            counter_->close(address_);
    }

    const std::string& address() const { return address_; }

  private:
    limits::ConnectionCounter* counter_ = nullptr;
    std::string address_;
};

// An open connection as the server reaches it by id.
class Connection
{
  public:
    virtual ~Connection() = default;
    // The program's answer to the request this connection waits on.
    virtual void deliver(Reply reply) { (void)reply; }
    // A message for a WebSocket reader.
    virtual void send(const std::string& key, std::shared_ptr<const std::string> message)
    {
        (void)key;
        (void)message;
    }
    // Ends the connection as the server stops: a WebSocket's close, an
    // HTTP connection at once.
    virtual void shutdown() = 0;
    // Closes the socket, whatever is under way.
    virtual void forceClose() = 0;
};

// Hands work to the I/O thread from any thread, until the server stops;
// after that it is dropped, never run against a server that is gone.
class PostGate
{
  public:
    explicit PostGate(asio::io_context& context) : context_(&context) {}
    void post(std::function<void()> work)
    {
        const std::lock_guard lock(mutex_);
        if (context_)
            asio::post(*context_, std::move(work));
    }
    void close()
    {
        const std::lock_guard lock(mutex_);
        context_ = nullptr;
    }

  private:
    std::mutex mutex_;
    asio::io_context* context_;
};

struct Core
{
    Core(HostRule hostRule, ServerEvents& events, LoginGate* logins)
        : hostRule(std::move(hostRule)), events(&events), logins(logins)
    {
    }

    quint64 add(const std::shared_ptr<Connection>& connection)
    {
        const quint64 id = ++lastId;
        connections.emplace(id, connection);
        return id;
    }
    void remove(quint64 id);
    std::shared_ptr<Connection> find(quint64 id) const
    {
        const auto found = connections.find(id);
        return found == connections.end() ? nullptr : found->second.lock();
    }
    void log(const QString& line)
    {
        if (events)
            events->logLine(line);
    }

    HostRule hostRule;
    // Set to nothing once the server stops, so that no event outlives it.
    ServerEvents* events;
    LoginGate* logins;
    std::optional<asio::ssl::context> tls;
    std::shared_ptr<PostGate> post;
    // "http" or "https", and HOST:PORT as the listen address names the
    // server, for a request without Host.
    QByteArray scheme = "http";
    QByteArray ownAuthority;
    limits::ConnectionCounter counter;
    // Connections past the caps still being told 503.
    int refusing = 0;
    std::unordered_map<quint64, std::weak_ptr<Connection>> connections;
    quint64 lastId = 0;
    bool stopping = false;
    // Called once the last connection is gone while stopping.
    std::function<void()> onLastGone;
};

inline void Core::remove(quint64 id)
{
    connections.erase(id);
    if (stopping && connections.empty() && onLastGone)
        onLastGone();
}

// The client's address as the caps count it: IPv4 seen through an IPv6
// socket counts as IPv4.
inline std::string addressText(const tcp::endpoint& endpoint)
{
    const asio::ip::address address = endpoint.address();
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()).to_string();
    return address.to_string();
}

} // namespace web::io
