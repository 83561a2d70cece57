// SPDX-License-Identifier: MIT
#include "web/websocket_session.h"

#include "web/send_queue.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

namespace web::io {
namespace {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
using error_code = boost::system::error_code;

// The kernel's buffer is part of what waits for a reader too: left to
// itself it grows to megabytes for a reader that does not read.
constexpr int kSocketSendBuffer = 64 * 1024;

// Sends the program's messages to one reader over a WebSocket, one write at a time. run registers
// the session and starts the handshake; onAccepted then either closes a refused reader or joins it
// and starts the read loop. send queues a message and starts writeNext when no write is in flight,
// and a finished write calls writeNext again until the queue is empty. closeWith drops what is
// queued, lets the current write finish and then starts the closing handshake. Pending operations
// hold a shared pointer to the session, which keeps it alive between calls.
template <class Stream>
class WebSocketSession : public Connection,
                         public std::enable_shared_from_this<WebSocketSession<Stream>>
{
  public:
    WebSocketSession(Core& core, Stream&& stream, HttpRequest request, ConnectionSlot slot,
                     std::optional<QString> refusal)
        : core_(core), ws_(std::move(stream)), request_(std::move(request)), slot_(std::move(slot)),
          refusal_(std::move(refusal)), stalled_(ws_.get_executor())
    {
    }
    ~WebSocketSession() override
    {
        // joined_ is set just before listenerJoined, so a session that was refused or failed its
        // handshake does not report a departure.
        if (joined_ && core_.events)
            core_.events->listenerLeft(id_);
        core_.remove(id_);
    }

    void run()
    {
        id_ = core_.add(this->shared_from_this());
        // The WebSocket stream keeps its own timeouts, set below; the TCP layer's timer must be
        // off or it would cut the connection independently of them.
        beast::get_lowest_layer(ws_).expires_never();
        error_code ignored;
        beast::get_lowest_layer(ws_).socket().set_option(
            boost::asio::socket_base::send_buffer_size(kSocketSendBuffer), ignored);
        websocket::stream_base::timeout timeouts;
        timeouts.handshake_timeout = limits::kHandshakeTimeout;
        timeouts.idle_timeout = limits::kIdleTimeout;
        // Pings find a reader that is gone; one that stays gone is closed.
        timeouts.keep_alive_pings = true;
        ws_.set_option(timeouts);
        // The socket is read-only: anything longer than a short message is
        // not the page, and closes it with 1009.
        ws_.read_message_max(limits::kMaxClientMessage);
        ws_.async_accept(request_, [self = this->shared_from_this()](const error_code& ec) {
            self->onAccepted(ec);
        });
    }

    void send(const std::string& key, std::shared_ptr<const std::string> message) override
    {
        // Once closing has begun, a new message would delay or follow the close frame, so it is
        // dropped.
        if (closing_)
            return;
        if (queue_.push(key, std::move(message)) == SendQueue::Outcome::Overflow)
            return closeWith(
                {websocket::close_code::policy_error, "too far behind; reload to see every board"});
        // With a write in flight, its completion handler takes this message from the queue;
        // starting another here would overlap two writes on the stream.
        if (!writing_)
            writeNext();
    }

    void shutdown() override { closeWith(websocket::close_code::going_away); }

    void forceClose() override
    {
        // Closing the socket ends pending reads and writes with an error, and cancelling the timer
        // ends its wait, so their handlers let go of the session.
        stalled_.cancel();
        beast::get_lowest_layer(ws_).close();
    }

  private:
    void onAccepted(const error_code& ec)
    {
        // async_accept needed the request until now. The language was copied from it at
        // construction, so clearing it loses nothing.
        request_ = {};
        if (ec)
            return;
        // A refused reader still gets the handshake, because a close code and reason can be sent
        // only on an accepted WebSocket. It returns before joining and before the read loop.
        if (refusal_)
            // A close frame's reason holds 123 bytes at most.
            return closeWith(
                {websocket::close_code::policy_error, refusal_->left(60).toStdString()});
        joined_ = true;
        if (core_.events)
            core_.events->listenerJoined(id_, acceptLanguage_);
        read();
    }

    // What the reader sends is read and thrown away: pings and pongs, and
    // the closing handshake, are answered by the stream itself.
    void read()
    {
        ws_.async_read(incoming_,
                       [self = this->shared_from_this()](const error_code& ec, std::size_t) {
                           if (ec) {
                               self->stalled_.cancel();
                               return;
                           }
                           // Without this, the buffer would keep every message received and grow
                           // for as long as the connection lasts.
                           self->incoming_.consume(self->incoming_.size());
                           self->read();
                       });
    }

    void writeNext()
    {
        writing_ = queue_.pop();
        // Nothing is left to send. If closeWith was called during the last write, its close was
        // put off until this point.
        if (!writing_) {
            stalled_.cancel();
            if (closeReason_)
                close();
            return;
        }
        // A reader that takes nothing for this long is gone or stuck.
        stalled_.expires_after(limits::kWriteTimeout);
        // A cancelled wait completes with an error, so no error means that the time really ran
        // out.
        stalled_.async_wait([self = this->shared_from_this()](const error_code& ec) {
            if (!ec)
                self->forceClose();
        });
        ws_.text(true);
        // The buffer only points at the string; writing_ keeps it alive until the handler runs.
        ws_.async_write(boost::asio::buffer(*writing_),
                        [self = this->shared_from_this()](const error_code& ec, std::size_t) {
                            if (ec) {
                                self->writing_.reset();
                                return self->forceClose();
                            }
                            self->writeNext();
                        });
    }

    void closeWith(websocket::close_reason reason)
    {
        // The first reason wins: after an overflow closes with 1008, a shutdown does not replace
        // it with 1001.
        if (std::exchange(closing_, true))
            return;
        queue_.clear();
        closeReason_ = std::move(reason);
        if (!writing_)
            close();
    }

    void close()
    {
        stalled_.expires_after(limits::kWriteTimeout);
        stalled_.async_wait([self = this->shared_from_this()](const error_code& ec) {
            if (!ec)
                self->forceClose();
        });
        ws_.async_close(*closeReason_, [self = this->shared_from_this()](const error_code&) {
            self->stalled_.cancel();
        });
        closeReason_.reset();
    }

    Core& core_;
    websocket::stream<Stream> ws_;
    HttpRequest request_;
    // Relies on request_ being declared earlier, so that it is already filled here. QByteArray
    // copies the characters, since the request is cleared after the handshake.
    QByteArray acceptLanguage_ = [this] {
        const auto value = request_[beast::http::field::accept_language];
        return QByteArray(value.data(), qsizetype(value.size()));
    }();
    ConnectionSlot slot_;
    std::optional<QString> refusal_;
    // Limits one wait at a time, a write or the closing handshake; setting a new expiry cancels
    // the wait before it.
    boost::asio::steady_timer stalled_;
    quint64 id_ = 0;
    bool joined_ = false;
    bool closing_ = false;
    SendQueue queue_;
    // Null when no write is in flight, which send and closeWith use as their test for an idle
    // stream.
    SendQueue::Message writing_;
    std::optional<websocket::close_reason> closeReason_;
    beast::flat_buffer incoming_;
};

} // namespace

template <class Stream>
void startWebSocketSession(Core& core, Stream&& stream, HttpRequest request, ConnectionSlot slot,
                           std::optional<QString> refusal)
{
    // run calls shared_from_this, so the shared pointer must exist first; that is why the
    // constructor does not start the handshake.
    std::make_shared<WebSocketSession<Stream>>(core, std::move(stream), std::move(request),
                                               std::move(slot), std::move(refusal))
        ->run();
}

// The template's body is in this source file, so callers can link only against the stream types
// instantiated here.
template void startWebSocketSession<PlainStream>(Core&, PlainStream&&, HttpRequest, ConnectionSlot,
                                                 std::optional<QString>);
template void startWebSocketSession<TlsStream>(Core&, TlsStream&&, HttpRequest, ConnectionSlot,
                                               std::optional<QString>);

} // namespace web::io
