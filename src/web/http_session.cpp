// SPDX-License-Identifier: MIT
#include "web/http_session.h"

#include "web/request_rules.h"
#include "web/websocket_session.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

namespace web::io {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
using error_code = boost::system::error_code;

// Room for a request's head, and for pipelined requests behind it.
constexpr std::size_t kBufferLimit = limits::kMaxHeaderBytes + 16 * 1024;

// Makes a deep copy, so the result stays valid after the parser and its buffer are gone.
QByteArray bytes(beast::string_view text)
{
    return QByteArray(text.data(), qsizetype(text.size()));
}

// True for malformed input only. end_of_stream and partial_message belong to the same category but
// mean that the client left, so there is nobody to answer. header_limit belongs to it too, which
// is why onHeader() tests for it first.
bool isParseError(const error_code& ec)
{
    return ec.category() == http::make_error_code(http::error::bad_method).category() &&
           ec != http::error::end_of_stream && ec != http::error::partial_message;
}

// One connection and its requests in turn: readHeader, onHeader, onLogin, readBody, dispatch, then
// deliver, answer and onWritten, which goes back to waitForRequest. Each pending operation holds a
// shared pointer to the session, so a handler that returns without starting another lets it be
// destroyed, which closes the socket. While no operation is pending, self_ does the holding.
template <class Stream>
class HttpSession : public Connection, public std::enable_shared_from_this<HttpSession<Stream>>
{
    static constexpr bool kTls = std::is_same_v<Stream, TlsStream>;

  public:
    HttpSession(Core& core, Stream stream, ConnectionSlot slot)
        : core_(core), stream_(std::move(stream)), buffer_(kBufferLimit), slot_(std::move(slot))
    {
    }
    // The core's list holds no ownership, so the entry has to be taken out here.
    ~HttpSession() override { core_.remove(id_); }

    void run()
    {
        // Can't be done in the constructor, because shared_from_this() works only once a
        // shared_ptr owns the object.
        id_ = core_.add(this->shared_from_this());
        if constexpr (kTls) {
            beast::get_lowest_layer(stream_).expires_after(limits::kHandshakeTimeout);
            stream_.async_handshake(boost::asio::ssl::stream_base::server,
                                    [self = this->shared_from_this()](const error_code& ec) {
                                        // Plain HTTP, a scanner, a client that
                                        // does not trust us: dropped.
                                        if (!ec)
                                            self->readHeader();
                                    });
        } else {
            readHeader();
        }
    }

    // Takes one answer per request: waiting_ is cleared by the first, so a second one, or one that
    // comes after forceClose(), is dropped. The caller must hold its own pointer, since self_ may
    // be the only other one until answer() starts the write.
    void deliver(Reply reply) override
    {
        if (!std::exchange(waiting_, false))
            return;
        self_.reset();
        answer(std::move(reply));
    }

    void shutdown() override { forceClose(); }

    // As in deliver(), the caller must hold a pointer, because members are used after self_ is
    // reset. After an upgrade the stream has been moved to the WebSocket session and isn't touched
    // here.
    void forceClose() override
    {
        self_.reset();
        waiting_ = false;
        if (!upgraded_)
            beast::get_lowest_layer(stream_).close();
    }

  private:
    auto& lowest() { return beast::get_lowest_layer(stream_); }

    // Between requests: a kept-alive connection may stay quiet for a while,
    // then its request has the usual time to arrive.
    void waitForRequest()
    {
        // A pipelined request may already be here in full. Waiting for more bytes would then stall
        // it until the idle timeout.
        if (buffer_.size() > 0)
            return readHeader();
        lowest().expires_after(limits::kIdleTimeout);
        // A plain read instead of a header read, so that the longer idle time ends with the first
        // bytes and readHeader() sets the shorter one.
        stream_.async_read_some(buffer_.prepare(2048), [self = this->shared_from_this()](
                                                           const error_code& ec, std::size_t n) {
            if (ec)
                return;
            self->buffer_.commit(n);
            self->readHeader();
        });
    }

    void readHeader()
    {
        // A parser handles one message only, so each request gets a new one. buffer_ stays, as it
        // may hold the start of this request.
        parser_.emplace();
        parser_->header_limit(limits::kMaxHeaderBytes);
        // A declared body over the limit is refused by its length, after
        // the Host; a chunked one as it arrives.
        parser_->body_limit(boost::none);
        // Cleared for each request, or an error answer to an unreadable one that follows a HEAD
        // would go out without its body.
        head_ = false;
        lowest().expires_after(limits::kHeaderTimeout);
        http::async_read_header(stream_, buffer_, *parser_,
                                [self = this->shared_from_this()](
                                    const error_code& ec, std::size_t) { self->onHeader(ec); });
    }

    void onHeader(const error_code& ec)
    {
        // The end of this request was never found, so the next one can't be located and the
        // connection has to close after the answer.
        if (ec == http::error::header_limit || ec == http::error::buffer_overflow)
            return answer(closing(
                errorReply(431, QStringLiteral("the request line and headers are over %1 KB")
                                    .arg(limits::kMaxHeaderBytes / 1024))));
        if (isParseError(ec))
            return answer(closing(errorReply(400, QStringLiteral("not an HTTP request"))));
        // A timeout, a reset or a client that left: returning drops the last pointer and with it
        // the connection.
        if (ec)
            return;
        const auto& request = parser_->get();
        // Both flags are set before the first possible refusal, because answer() uses them to
        // decide on the body and on closing.
        head_ = request.method() == http::verb::head;
        keepAlive_ = request.keep_alive();
        RequestHead head;
        head.method = bytes(request.method_string());
        head.target = bytes(request.target());
        head.version = int(request.version());
        if (const auto host = request.find(http::field::host); host != request.end())
            head.host = bytes(host->value());
        if (const auto length = parser_->content_length())
            head.contentLength = *length;
        head.chunked = parser_->chunked();
        // Runs on the head alone, so a refused request costs neither a login check nor the reading
        // of its body.
        if (auto refusal = refusalBeforeBody(head, core_.hostRule))
            return answer(std::move(*refusal));
        upgrade_ = beast::websocket::is_upgrade(request);
        // Without a login gate every request goes on with an empty user name.
        if (!core_.logins)
            return onLogin(QString());
        // The question owns copies of the header values, so it doesn't depend on the parser while
        // the check runs. An upgrade never counts as accepting HTML, because its refusal is handed
        // to upgrade() as text.
        LoginQuestion question{bytes(request[http::field::authorization]),
                               QString::fromStdString(slot_.address()),
                               !upgrade_ && acceptsHtml(bytes(request[http::field::accept])),
                               bytes(request[http::field::accept_language])};
        waitForProgram();
        // The callback goes through the gate, so onLogin() runs on the I/O thread wherever the
        // check finishes. It holds the session weakly, so a slow check doesn't keep a closed
        // connection alive, and it holds the gate itself by a shared pointer.
        core_.logins->check(std::move(question),
                            [post = core_.post, weak = this->weak_from_this()](LoginAnswer login) {
                                post->post([weak, login = std::move(login)]() mutable {
                                    if (const auto self = weak.lock())
                                        self->onLogin(std::move(login));
                                });
                            });
    }

    // Nothing is read while the program or the login check works on the
    // request; the connection stays open for the answer.
    void waitForProgram()
    {
        // The program's working time must not count against the client. answer() sets a new
        // deadline for the write.
        lowest().expires_never();
        waiting_ = true;
        // No operation is pending now, so without this pointer the session would be destroyed as
        // soon as the current handler returns. The cycle it makes is broken by deliver(),
        // onLogin() or forceClose().
        self_ = this->shared_from_this();
    }

    void onLogin(LoginAnswer login)
    {
        if (self_ && !std::exchange(waiting_, false))
            return;
        self_.reset();
        if (auto* refusal = std::get_if<Reply>(&login)) {
            // The refusal travels on to the WebSocket session as its text: a body of {"error":"no
            // access"} is passed on as "no access".
            if (upgrade_)
                return upgrade(QJsonDocument::fromJson(refusal->body)[u"error"].toString());
            // The body is still unread. If the connection were kept, its bytes would be parsed as
            // the next request.
            if (!parser_->is_done())
                refusal->close = true;
            return answer(std::move(*refusal));
        }
        user_ = std::get<QString>(login);
        if (upgrade_)
            return upgrade(std::nullopt);
        readBody();
    }

    void readBody()
    {
        // A request without a body is complete once its header is read, so it goes straight on.
        if (parser_->is_done())
            return dispatch();
        // The limit readHeader() left off is set here. It matters for a chunked body, whose size
        // isn't known until it has arrived.
        parser_->body_limit(std::uint64_t(kMaxBody));
        lowest().expires_after(limits::kBodyTimeout);
        http::async_read(
            stream_, buffer_, *parser_,
            [self = this->shared_from_this()](const error_code& ec, std::size_t) {
                // Only a body over the limit gets an answer. After a timeout or a lost connection
                // the session just ends.
                if (ec == http::error::body_limit)
                    return self->answer(self->closing(errorReply(
                        413, QStringLiteral("the body is over %1 bytes").arg(kMaxBody))));
                if (!ec)
                    self->dispatch();
            });
    }

    QByteArray ownOrigin(const HttpRequest& request) const
    {
        const auto host = request.find(http::field::host);
        return core_.scheme + "://" +
               (host == request.end() ? core_.ownAuthority : bytes(host->value()));
    }

    void dispatch()
    {
        const HttpRequest& request = parser_->get();
        IncomingRequest incoming;
        incoming.id = id_;
        incoming.head = head_;
        // The program sees a HEAD as a GET and builds the same reply; answer() then leaves out the
        // body.
        incoming.request.method = head_ ? QByteArray("GET") : bytes(request.method_string());
        incoming.request.path = requestPath(bytes(request.target()));
        incoming.request.contentType = bytes(request[http::field::content_type]);
        incoming.request.body = QByteArray::fromStdString(request.body());
        if (const auto origin = request.find(http::field::origin); origin != request.end())
            incoming.request.origin = bytes(origin->value());
        incoming.request.ownOrigin = ownOrigin(request);
        incoming.acceptLanguage = bytes(request[http::field::accept_language]);
        incoming.user = user_;
        incoming.address = QString::fromStdString(slot_.address());
        // Has to come before the request is handed over: deliver() drops an answer that finds
        // waiting_ unset.
        waitForProgram();
        if (core_.events)
            core_.events->requestArrived(std::move(incoming));
    }

    // A refusal from the login comes in as text and is kept. The origin is checked only when there
    // is none yet, so the login's reason wins.
    void upgrade(std::optional<QString> refusal)
    {
        // Takes the request out of the parser, because the WebSocket session needs to own it after
        // this session is gone.
        HttpRequest request = parser_->release();
        if (requestPath(bytes(request.target())) != u"/api/events")
            return answer(closing(errorReply(404, QStringLiteral("no such WebSocket"))));
        const auto origin = request.find(http::field::origin);
        if (!refusal &&
            !originAllowed(origin == request.end() ? std::nullopt
                                                   : std::optional(bytes(origin->value())),
                           ownOrigin(request)))
            refusal = QStringLiteral("a page of another site may not listen");
        // Set before the stream is moved away, so that a later forceClose() leaves the moved-from
        // stream alone.
        upgraded_ = true;
        // The slot moves along with the stream, so the connection keeps its place in the count.
        // This session starts nothing more and ends once its last holder lets go.
        startWebSocketSession(core_, std::move(stream_), std::move(request), std::move(slot_),
                              std::move(refusal));
    }

    // For refusals after which the rest of the request can't be read as a new one.
    static Reply closing(Reply reply)
    {
        reply.close = true;
        return reply;
    }

    void answer(Reply reply)
    {
        // A member rather than a local, because async_write uses it until onWritten() is called.
        response_ = {};
        // The version follows the request, 10 for HTTP/1.0 and 11 for HTTP/1.1. When no header
        // could be read, 11 is used.
        response_.version(parser_ && parser_->is_header_done() ? parser_->get().version() : 11);
        response_.result(static_cast<unsigned>(reply.status));
        response_.set(http::field::content_type, reply.contentType.toStdString());
        response_.set(http::field::cache_control, "no-store");
        response_.set("X-Content-Type-Options", "nosniff");
        response_.set("X-Frame-Options", "DENY");
        response_.set("Content-Security-Policy",
                      "default-src 'self'; img-src 'self' data:; frame-ancestors 'none'");
        // Comes after the defaults because set() replaces a field of the same name, so a reply can
        // override, for example, Cache-Control.
        for (const auto& [name, value] : reply.headers)
            response_.set(name.toStdString(), value.toStdString());
        // Either side can end the connection: the reply by asking for it, the client by not
        // keeping it alive. keep_alive() then tells the client which it is.
        close_ = reply.close || !keepAlive_;
        response_.keep_alive(!close_);
        if (head_) {
            // HEAD: the length GET would have, and no body.
            response_.content_length(std::uint64_t(reply.body.size()));
        } else {
            response_.body() = reply.body.toStdString();
            response_.prepare_payload();
        }
        lowest().expires_after(limits::kWriteTimeout);
        http::async_write(stream_, response_,
                          [self = this->shared_from_this()](const error_code& ec, std::size_t) {
                              self->onWritten(ec);
                          });
    }

    void onWritten(const error_code& ec)
    {
        if (ec)
            return forceClose();
        if (close_)
            return closeGracefully();
        // Drops the finished request but not buffer_, where a pipelined one may already be
        // waiting.
        parser_.reset();
        waitForRequest();
    }

    // Ends the connection so that the client reads the answer rather than a
    // reset: what it still sends is read and thrown away, for a while.
    void closeGracefully()
    {
        // Set once for the whole ending, not for each read, so a client that sends slowly can't
        // stretch it.
        lowest().expires_after(limits::kLingerTimeout);
        if constexpr (kTls) {
            // Sends the TLS close notice and waits for the client's own. The socket is closed
            // whether that succeeds or fails.
            stream_.async_shutdown(
                [self = this->shared_from_this()](const error_code&) { self->forceClose(); });
        } else {
            error_code ignored;
            // Closes the sending side only, so the client gets the end of the answer while drain()
            // still reads.
            lowest().socket().shutdown(tcp::socket::shutdown_send, ignored);
            // Pipelined requests left in the buffer won't be answered; dropping them frees the
            // room that drain() needs.
            buffer_.consume(buffer_.size());
            drain();
        }
    }

    void drain()
    {
        // The bytes are never committed, so each read reuses the same space and the buffer doesn't
        // grow.
        lowest().async_read_some(buffer_.prepare(4096), [self = this->shared_from_this()](
                                                            const error_code& ec, std::size_t n) {
            self->drained_ += n;
            // Only going over the limit ends it: 64 full reads of 4096 bytes make exactly 262144
            // and still pass, the next byte closes.
            if (ec || self->drained_ > limits::kLingerBytes)
                return self->forceClose();
            self->drain();
        });
    }

    Core& core_;
    Stream stream_;
    beast::flat_buffer buffer_;
    ConnectionSlot slot_;
    quint64 id_ = 0;
    std::optional<http::request_parser<http::string_body>> parser_;
    http::response<http::string_body> response_;
    QString user_;
    // Kept while nothing but the program's answer or the login holds it.
    std::shared_ptr<HttpSession> self_;
    // True from waitForProgram() until the answer is taken or the connection is closed.
    bool waiting_ = false;
    bool head_ = false;
    bool keepAlive_ = false;
    bool close_ = false;
    bool upgrade_ = false;
    bool upgraded_ = false;
    std::size_t drained_ = 0;
};

} // namespace

// The choice between TLS and plain is made once here, and the template compiles a session for
// each. The pointer made here is temporary: run() has to start an operation that holds the
// session.
void startHttpSession(Core& core, tcp::socket socket, ConnectionSlot slot)
{
    if (core.tls) {
        std::make_shared<HttpSession<TlsStream>>(
            core, TlsStream(beast::tcp_stream(std::move(socket)), *core.tls), std::move(slot))
            ->run();
    } else {
        std::make_shared<HttpSession<PlainStream>>(core, PlainStream(std::move(socket)),
                                                   std::move(slot))
            ->run();
    }
}

} // namespace web::io
