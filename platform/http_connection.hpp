#pragma once
// One client connection: read a request, answer it, and go on while the connection
// is kept alive.

#include "platform/http_date.hpp"
#include "platform/http_responder.hpp"
#include "platform/http_settings.hpp"

#include <boost/asio/ip/tcp.hpp>

#include <exception>
#include <string_view>

namespace platform::http {

// What every connection of a server shares; it must outlive them all.
struct ConnectionContext {
    const Settings& settings;
    Responder responder;
    DateClock dateClock;
};

// Spawns the connection's coroutine on the socket's executor.
void startConnection(boost::asio::ip::tcp::socket socket, ConnectionContext& context);

// Writes the exception that ended one of the server's coroutines, if one did; `what`
// names the coroutine ("A connection").
void logEndingFailure(std::string_view what, std::exception_ptr failure);

}  // namespace platform::http
