#pragma once
// One client connection: read a request, answer it, and go on while the connection
// is kept alive.

#include "platform/http_date.hpp"
#include "platform/http_responder.hpp"
#include "platform/http_settings.hpp"

#include <boost/asio/ip/tcp.hpp>

namespace platform::http {

// What every connection of a server shares; it must outlive them all.
struct ConnectionContext {
    const Settings& settings;
    Responder responder;
    DateClock dateClock;
};

// Spawns the connection's coroutine on the socket's executor.
void startConnection(boost::asio::ip::tcp::socket socket, ConnectionContext& context);

}  // namespace platform::http
