#pragma once
// One client connection: read a request, answer it, and go on while the connection
// is kept alive.

#include "platform/http/date.hpp"
#include "platform/http/responder.hpp"
#include "platform/http/settings.hpp"

#include <boost/asio/ip/tcp.hpp>

#include <exception>
#include <functional>
#include <string_view>
#include <unordered_set>

namespace platform::http {

struct Connection;

// What every connection of a server shares; it must outlive them all.
struct ConnectionContext {
    const Settings& settings;
    Responder responder;
    DateClock dateClock;
    // The connections open now. Each is owned by its own coroutine and leaves the set
    // as it ends, so that a stopping server can reach those still open.
    std::unordered_set<Connection*> open{};
    // Once set, a connection closes instead of waiting for another request.
    bool draining = false;
    // Called when the last open connection has ended while draining.
    std::function<void()> drained{};
};

// Spawns the connection's coroutine on the socket's executor.
void startConnection(boost::asio::ip::tcp::socket socket, ConnectionContext& context);

// Lets every open connection finish the request it is busy with, then close; the
// ones waiting for a request close at once.
void drainConnections(ConnectionContext& context);

// Breaks off every open connection, an answer in progress included; each ends at its
// next turn.
void closeConnections(ConnectionContext& context);

// Writes the exception that ended one of the server's coroutines, if one did; `what`
// names the coroutine ("A connection").
void logEndingFailure(std::string_view what, std::exception_ptr failure);

}  // namespace platform::http
