// SPDX-License-Identifier: MIT
#pragma once

#include "web/server_core.h"

#include <boost/asio/steady_timer.hpp>

namespace web::io {

// Accepts connections for as long as the server runs, whatever happens:
// out of file descriptors it says so once and tries again shortly; past the
// connection caps a client is told 503 and closed.
class HttpListener : public std::enable_shared_from_this<HttpListener>
{
  public:
    HttpListener(Core& core, asio::io_context& context);

    // The reason when it cannot listen on endpoint.
    std::optional<std::string> open(const tcp::endpoint& endpoint);
    quint16 port() const;
    void accept();
    void close();

  private:
    void onAccepted(const boost::system::error_code& ec, tcp::socket socket);
    void refuse(tcp::socket socket);

    Core& core_;
    tcp::acceptor acceptor_;
    asio::steady_timer retry_;
    bool outOfDescriptors_ = false;
};

} // namespace web::io
