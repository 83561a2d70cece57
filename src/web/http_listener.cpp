// SPDX-License-Identifier: MIT
#include "web/http_listener.h"

#include "web/http_session.h"

#include <boost/asio/write.hpp>
#include <cerrno>

namespace web::io {
namespace {

using error_code = boost::system::error_code;

// Covers both the process-wide and the system-wide descriptor limits, and also lack of kernel
// memory. onAccepted() treats all four alike, as shortages that can pass, so it waits before
// accepting again instead of retrying at once.
bool isOutOfDescriptors(const error_code& ec)
{
    return ec == boost::system::errc::too_many_files_open ||
           ec == boost::system::errc::too_many_files_open_in_system ||
           ec == boost::system::errc::no_buffer_space ||
           ec == boost::system::errc::not_enough_memory;
}

// Built once and kept in static storage, so every refusal can write from it without a copy and no
// handler has to keep it alive.
const std::string kTooMany = [] {
    // Content-Length is taken from this string, so the text can change freely; as it stands it
    // gives 60.
    const std::string body = R"({"error":"too many connections; try again in a few seconds"})";
    return "HTTP/1.1 503 Service Unavailable\r\n"
           "Content-Type: application/json; charset=utf-8\r\n"
           "Cache-Control: no-store\r\n"
           "Retry-After: 5\r\n"
           "Connection: close\r\n"
           "Content-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}();

// A connection past the caps: told 503, what it sent read and thrown away
// for a moment so that it sees the answer, then closed.
class TooMany : public std::enable_shared_from_this<TooMany>
{
  public:
    // count is the shared tally that refuse() compares with its cap. It goes up here and down in
    // the destructor, so it follows the object's lifetime however the refusal ends. It is held by
    // reference and must outlive this object.
    TooMany(tcp::socket socket, int& count)
        : socket_(std::move(socket)), timer_(socket_.get_executor()), count_(count)
    {
        ++count_;
    }
    ~TooMany() { --count_; }

    // Needs an object already owned by a shared_ptr. From here on only the pending handlers own
    // it, and it is destroyed when the last of them is done.
    void run()
    {
        // Armed before the write, so one deadline covers both writing and draining. When it
        // expires, closing the socket makes the pending operation fail, and that handler then ends
        // in stop().
        timer_.expires_after(limits::kLingerTimeout);
        timer_.async_wait([self = shared_from_this()](const error_code&) {
            error_code ignored;
            self->socket_.close(ignored);
        });
        asio::async_write(socket_, asio::buffer(kTooMany),
                          [self = shared_from_this()](const error_code& ec, std::size_t) {
                              error_code ignored;
                              if (ec)
                                  return self->stop();
                              // Only the sending side is closed: the client sees the end of the
                              // answer while its own bytes can still be read.
                              self->socket_.shutdown(tcp::socket::shutdown_send, ignored);
                              self->drain();
                          });
    }

  private:
    // Each read overwrites scratch_, so memory stays fixed at 1024 bytes whatever the client
    // sends. The loop ends on an error, which includes the client closing and the timer closing
    // the socket.
    void drain()
    {
        socket_.async_read_some(asio::buffer(scratch_),
                                [self = shared_from_this()](const error_code& ec, std::size_t) {
                                    if (ec)
                                        return self->stop();
                                    self->drain();
                                });
    }
    void stop()
    {
        // Without this the timer's handler would keep the object, and its place in the count,
        // until the full linger time had passed.
        timer_.cancel();
        error_code ignored;
        socket_.close(ignored);
    }

    tcp::socket socket_;
    asio::steady_timer timer_;
    int& count_;
    std::array<char, 1024> scratch_;
};

} // namespace

HttpListener::HttpListener(Core& core, asio::io_context& context)
    : core_(core), acceptor_(context), retry_(context)
{
}

std::optional<std::string> HttpListener::open(const tcp::endpoint& endpoint)
{
    // Each step runs only if the one before it succeeded, so ec ends up with the first failure.
    // reuse_address has to be set before bind, because it decides whether bind may take the
    // address.
    error_code ec;
    acceptor_.open(endpoint.protocol(), ec);
    if (!ec)
        acceptor_.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec)
        acceptor_.bind(endpoint, ec);
    if (!ec)
        acceptor_.listen(asio::socket_base::max_listen_connections, ec);
    if (ec)
        return ec.message();
    return std::nullopt;
}

quint16 HttpListener::port() const
{
    // With the error overload a failed lookup gives a default endpoint, so the result is 0 rather
    // than an exception.
    error_code ec;
    return acceptor_.local_endpoint(ec).port();
}

void HttpListener::accept()
{
    // One accept is outstanding at a time: onAccepted() starts the next, directly or through
    // retry_. The captured pointer keeps the listener alive meanwhile.
    acceptor_.async_accept([self = shared_from_this()](const error_code& ec, tcp::socket socket) {
        self->onAccepted(ec, std::move(socket));
    });
}

void HttpListener::close()
{
    retry_.cancel();
    error_code ignored;
    acceptor_.close(ignored);
}

void HttpListener::onAccepted(const error_code& ec, tcp::socket socket)
{
    // The is_open() test also catches a retry whose wait had already finished when close() ran:
    // its accept() fails on the closed acceptor and the chain ends here.
    if (ec == asio::error::operation_aborted || !acceptor_.is_open())
        return;
    if (isOutOfDescriptors(ec)) {
        // Only the first failure of a row is logged; the flag falls back on the next successful
        // accept.
        if (!std::exchange(outOfDescriptors_, true))
            core_.log(QStringLiteral("cannot accept a connection: %1; accepting again as soon "
                                     "as connections close (raise LimitNOFILE or ulimit -n)")
                          .arg(QString::fromStdString(ec.message())));
        // The waiting connection stays in the system's queue, so accepting again at once would
        // fail again and keep the thread busy.
        retry_.expires_after(limits::kAcceptRetry);
        retry_.async_wait([self = shared_from_this()](const error_code& waited) {
            if (!waited)
                self->accept();
        });
        return;
    }
    if (!ec) {
        if (std::exchange(outOfDescriptors_, false))
            core_.log(QStringLiteral("accepting connections again"));
        // The client may be gone already. Then there is no address to count it under, and the
        // socket is closed as it goes out of scope.
        error_code peerError;
        const tcp::endpoint peer = socket.remote_endpoint(peerError);
        if (!peerError) {
            std::string address = addressText(peer);
            // tryOpen() has taken a place when it returns true, and the ConnectionSlot carries
            // that place into the session.
            if (core_.counter.tryOpen(address))
                startHttpSession(core_, std::move(socket), ConnectionSlot(core_.counter, address));
            else
                refuse(std::move(socket));
        }
    }
    accept();
}

void HttpListener::refuse(tcp::socket socket)
{
    // Over TLS a plain 503 means nothing: the client is closed at once, as
    // it is when even the refusals are too many.
    if (core_.tls || core_.refusing >= limits::kMaxRefusing)
        return;
    // The temporary pointer ends with this statement; the handlers started in run() hold the
    // object from then on.
    std::make_shared<TooMany>(std::move(socket), core_.refusing)->run();
}

} // namespace web::io
