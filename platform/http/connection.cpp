#include "platform/http/connection.hpp"

#include "platform/http/endpoint_text.hpp"
#include "platform/http/idle_deadline.hpp"
#include "platform/http/request.hpp"
#include "platform/http/request_reader.hpp"
#include "platform/http/response.hpp"
#include "platform/http/sender.hpp"
#include "platform/os/console.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <array>
#include <memory>

namespace platform::http {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

// After a refused or last answer the client may still be sending; closing at once
// would reset the connection and could destroy the answer before it is read.
constexpr auto LINGER_TIMEOUT = std::chrono::seconds(2);
constexpr std::size_t LINGER_BYTES = 4 * 1024 * 1024;

// The debug lines are built only when they are shown: a busy server pays one
// threshold test per request for them.
bool debugging() { return console::enabled(console::Level::debug); }

std::string peerText(const tcp::socket& socket)
{
    boost::system::error_code ec;
    tcp::endpoint peer = socket.remote_endpoint(ec);
    if (ec)
        return "an unknown peer";
    return endpointText(peer);
}

// "GET /posts/ HTTP/1.1 -> 200"; a request refused before its line was read has none.
std::string exchangeText(const Request& request, const Response& response)
{
    std::string text;
    if (request.method().empty()) {
        text = "(unreadable request)";
    } else {
        text.append(request.method()).append(" ").append(request.target());
        text.append(request.version() == 10 ? " HTTP/1.0" : " HTTP/1.1");
    }
    return text + " -> " + std::to_string(response.status());
}

}  // namespace

struct Connection {
    Connection(tcp::socket socket, ConnectionContext& context)
        : socket(std::move(socket)),
          context(context),
          deadline(this->socket, std::min(context.settings.keepAliveTimeout, context.settings.firstRequestTimeout)),
          reader(context.settings.headerLimit, context.settings.requestLimit)
    {
    }

    asio::awaitable<void> serve();
    asio::awaitable<void> lingeringClose();

    tcp::socket socket;
    ConnectionContext& context;
    IdleDeadline deadline;
    RequestReader reader;
    ResponseSender sender;
    Request request;
    Response response;
    std::string peer;  // "address:port", for the debug lines only
    bool reading = false;
};

asio::awaitable<void> Connection::serve()
{
    const Settings& settings = context.settings;
    boost::system::error_code ec;
    socket.native_non_blocking(true, ec);
    for (bool first = true;; first = false) {
        // A stopping server takes no new request.
        if (context.draining)
            co_return;
        deadline.arm(first ? settings.firstRequestTimeout : settings.keepAliveTimeout);
        reading = true;
        ReadResult read = co_await reader.read(socket, request, deadline);
        reading = false;
        deadline.disarm();
        if (read.kind == ReadResult::Kind::closed)
            co_return;
        if (read.kind == ReadResult::Kind::refused)
            context.responder.respondWithError(request, response, HttpError(read.status));
        else
            context.responder.respond(request, response);
        if (debugging())
            console::write(console::Level::debug, peer + ": " + exchangeText(request, response));

        bool keepAlive = read.keepAlive && !context.draining && !response.truncated() &&
                         framingOf(response, request.version()) != Framing::close;
        AnswerContext answer{settings.serverName, context.dateClock.now(), request.version(),
                             request.isHead(),   keepAlive,                 settings.keepAliveTimeout.count()};
        bool sent = co_await sender.send(socket, response, answer);
        // Let go of what the answer held (documents, files) before waiting for the next request.
        response.clear();
        if (!sent)
            co_return;
        if (!keepAlive) {
            co_await lingeringClose();
            co_return;
        }
    }
}

asio::awaitable<void> Connection::lingeringClose()
{
    boost::system::error_code ec;
    socket.shutdown(tcp::socket::shutdown_send, ec);
    deadline.arm(LINGER_TIMEOUT);
    std::array<char, 4096> scratch;
    for (std::size_t drained = 0; !ec && drained < LINGER_BYTES;) {
        auto [readError, count] = co_await socket.async_read_some(asio::buffer(scratch), asio::as_tuple(asio::use_awaitable));
        ec = readError;
        drained += count;
    }
}

namespace {

asio::awaitable<void> watchIdle(std::shared_ptr<Connection> connection) { co_await connection->deadline.watch(); }

void finish(Connection& connection)
{
    connection.deadline.stop();
    boost::system::error_code ignored;
    connection.socket.close(ignored);
    if (debugging())
        console::write(console::Level::debug, "Connection closed: " + connection.peer);
    ConnectionContext& context = connection.context;
    context.open.erase(&connection);
    if (context.draining && context.open.empty() && context.drained)
        context.drained();
}

asio::awaitable<void> serveConnection(std::shared_ptr<Connection> connection)
{
    try {
        co_await connection->serve();
    } catch (...) {
        finish(*connection);
        throw;
    }
    finish(*connection);
}

}  // namespace

void logEndingFailure(std::string_view what, std::exception_ptr failure)
{
    if (!failure)
        return;
    if (const auto message = console::failureMessage(failure))
        console::error(std::string(what) + " ended with an exception: " + *message);
    else
        console::error(std::string(what) + " ended with an unknown exception");
}

void startConnection(tcp::socket socket, ConnectionContext& context)
{
    auto connection = std::make_shared<Connection>(std::move(socket), context);
    if (debugging()) {
        connection->peer = peerText(connection->socket);
        console::write(console::Level::debug, "Connection opened: " + connection->peer);
    }
    context.open.insert(connection.get());
    auto executor = connection->socket.get_executor();
    auto logFailure = [](std::exception_ptr failure) { logEndingFailure("A connection", failure); };
    asio::co_spawn(executor, watchIdle(connection), logFailure);
    asio::co_spawn(executor, serveConnection(std::move(connection)), logFailure);
}

void drainConnections(ConnectionContext& context)
{
    context.draining = true;
    for (Connection* connection : context.open)
        // An idle wait ends at the deadline's next turn; a request under way is answered
        // first, and a closing connection keeps its lingering time.
        if (connection->reading && connection->deadline.armed())
            connection->deadline.arm(IdleDeadline::Clock::duration::zero());
}

void closeConnections(ConnectionContext& context)
{
    for (Connection* connection : context.open) {
        // Shut down rather than closed: the coroutine still owns the descriptor and closes it.
        boost::system::error_code ignored;
        connection->socket.shutdown(tcp::socket::shutdown_both, ignored);
        connection->socket.cancel(ignored);
    }
}

}  // namespace platform::http
