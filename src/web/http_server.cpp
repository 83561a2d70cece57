// SPDX-License-Identifier: MIT
#include "web/http_server.h"

#include "web/http_listener.h"
#include "web/server_core.h"
#include "web/tls_context.h"

#include <boost/asio/steady_timer.hpp>
#include <thread>

namespace web {

using namespace io;

struct HttpServer::Impl
{
    // Once the parameter is moved from, its fields can't be relied on, so core is built from
    // this->settings. That works because settings is declared before core.
    Impl(HttpServerSettings settings, ServerEvents& events, LoginGate* logins)
        : settings(std::move(settings)),
          core(HostRule(this->settings.address, this->settings.serverNames), events, logins)
    {
        // Set in the body because gate is declared after core and doesn't exist yet while core is
        // being built.
        core.post = gate;
    }

    // Must run on the I/O thread, since it walks the connections the sessions use there; stop()
    // posts it through the gate.
    void stopOnIoThread();

    HttpServerSettings settings;
    // The core outlives the I/O context, whose handlers hold the sessions.
    Core core;
    // The 1 tells Asio that a single thread runs this context, which is the one start() creates.
    asio::io_context context{1};
    std::shared_ptr<PostGate> gate = std::make_shared<PostGate>(context);
    std::shared_ptr<HttpListener> listener;
    asio::steady_timer stopTimer{context};
    std::thread thread;
};

HttpServer::HttpServer(HttpServerSettings settings, ServerEvents& events, LoginGate* logins)
    : impl_(std::make_unique<Impl>(std::move(settings), events, logins))
{
}

HttpServer::~HttpServer()
{
    stop();
}

std::optional<HttpServer::StartFailure> HttpServer::start()
{
    // Everything in core is filled in before the thread starts, so these writes need no lock. The
    // certificate comes first, so a bad one is reported before a port is taken.
    Impl& impl = *impl_;
    if (!impl.settings.tlsCertificate.isEmpty()) {
        auto context = tlsContext(impl.settings.tlsCertificate, impl.settings.tlsKey);
        if (const auto* problem = std::get_if<QString>(&context))
            return StartFailure{true, *problem};
        // startHttpSession() looks at core.tls to choose between TLS and plain sessions, and the
        // scheme becomes part of the origin a page is compared with.
        impl.core.tls.emplace(std::move(std::get<asio::ssl::context>(context)));
        impl.core.scheme = "https";
    }
    boost::system::error_code ec;
    const auto address = asio::ip::make_address(impl.settings.address.toString().toStdString(), ec);
    if (ec)
        return StartFailure{false, QString::fromStdString(ec.message())};
    impl.listener = std::make_shared<HttpListener>(impl.core, impl.context);
    if (const auto problem = impl.listener->open(tcp::endpoint(address, impl.settings.port)))
        return StartFailure{false, QString::fromStdString(*problem)};
    // An IPv6 address needs brackets to keep its colons apart from the port's: ::1 on port 8080
    // becomes [::1]:8080.
    const QString host = impl.settings.address.protocol() == QAbstractSocket::IPv6Protocol
                             ? u'[' + impl.settings.address.toString() + u']'
                             : impl.settings.address.toString();
    // Asks the listener for the port, not the settings, because a configured 0 is replaced by a
    // real one only when open() binds.
    impl.core.ownAuthority = (host + u':' + QString::number(port())).toUtf8();
    // Comes before the thread: run() returns at once when the context has no work, and the pending
    // accept is that work.
    impl.listener->accept();
    impl.thread = std::thread([&impl] { impl.context.run(); });
    return std::nullopt;
}

quint16 HttpServer::port() const
{
    return impl_->listener ? impl_->listener->port() : 0;
}

void HttpServer::Impl::stopOnIoThread()
{
    core.stopping = true;
    listener->close();
    // Closing a connection takes it out of the list: close a copy.
    std::vector<std::shared_ptr<Connection>> open;
    for (const auto& [id, connection] : core.connections) {
        if (auto alive = connection.lock())
            open.push_back(std::move(alive));
    }
    // With no connection left, nothing would ever call onLastGone, so the context is stopped here.
    if (open.empty())
        return context.stop();
    // Set before the shutdowns, because a connection may already go away during them.
    core.onLastGone = [this] { context.stop(); };
    for (const auto& connection : open)
        connection->shutdown();
    // These copies would keep the connections alive; they are released before the grace period
    // begins.
    open.clear();
    stopTimer.expires_after(limits::kStopGrace);
    // Runs only if the context is still going after the grace period. It takes a fresh copy for
    // the same reason as above, then stops the context whether or not each connection has
    // finished.
    stopTimer.async_wait([this](const boost::system::error_code&) {
        std::vector<std::shared_ptr<Connection>> left;
        for (const auto& [id, connection] : core.connections) {
            if (auto alive = connection.lock())
                left.push_back(std::move(alive));
        }
        for (const auto& connection : left)
            connection->forceClose();
        context.stop();
    });
}

void HttpServer::stop()
{
    Impl& impl = *impl_;
    // Makes stop() harmless when start() failed, was never called, or stop() has already run, as
    // it has when the destructor follows an explicit stop.
    if (!impl.thread.joinable())
        return;
    // The stopping work has to be posted before the gate is closed. join() then waits until
    // context.stop() has made run() return.
    impl.gate->post([&impl] { impl.stopOnIoThread(); });
    impl.gate->close();
    impl.thread.join();
    // The I/O thread has ended, so these can be cleared without a lock. Sessions still held by
    // handlers are destroyed later, together with the context.
    impl.core.events = nullptr;
    impl.core.onLastGone = nullptr;
}

void HttpServer::answer(quint64 id, Reply reply)
{
    // The connection is looked up on the I/O thread, not here, so it can't vanish between the
    // lookup and the delivery. The lambda is mutable so that the reply can be moved out.
    impl_->gate->post([&core = impl_->core, id, reply = std::move(reply)]() mutable {
        if (const auto connection = core.find(id))
            connection->deliver(std::move(reply));
    });
}

void HttpServer::sendTo(quint64 listener, std::shared_ptr<const std::string> message)
{
    impl_->gate->post([&core = impl_->core, listener, message = std::move(message)] {
        if (const auto connection = core.find(listener))
            connection->send(std::string(), message);
    });
}

void HttpServer::broadcast(std::vector<Delivery> deliveries)
{
    // The whole batch is one posted task, so no other task on the I/O thread runs between its
    // deliveries. Readers that have left since are skipped.
    impl_->gate->post([&core = impl_->core, deliveries = std::move(deliveries)] {
        for (const Delivery& delivery : deliveries) {
            for (const quint64 listener : *delivery.listeners) {
                if (const auto connection = core.find(listener))
                    connection->send(delivery.key, delivery.message);
            }
        }
    });
}

} // namespace web
