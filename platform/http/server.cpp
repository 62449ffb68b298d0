/*
 * Opens the listening sockets, accepts connections on them and winds everything down again. The
 * order is listen(), start(), then drain(): listen() fills acceptors_, start() spawns one accept
 * loop for each, and drain() closes them, which ends the loops. The loops and drain() share the
 * connection context, whose set of open connections tells drain() when it is done. All of it runs
 * on one thread, so no locks are taken.
 */
#include "platform/http/server.hpp"

#include "platform/http/connection.hpp"
#include "platform/http/endpoint_text.hpp"
#include "platform/os/console.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <stdexcept>

namespace platform::http {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

// Errors come back as the first tuple element instead of being thrown, so one failed accept does
// not end its loop.
constexpr auto USE_TUPLE = asio::as_tuple(asio::use_awaitable);
// How long accepting pauses when the process is out of file descriptors or memory.
constexpr auto ACCEPT_PAUSE = std::chrono::milliseconds(50);
// How long broken-off connections may take to see it; they need one turn each.
constexpr auto BREAK_OFF_TIMEOUT = std::chrono::seconds(1);

bool outOfResources(const boost::system::error_code& ec)
{
    // no_descriptors is the limit of this process; ENFILE, the limit of the whole system, has no
    // asio name and is compared by value.
    return ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space ||
           ec == asio::error::no_memory || ec.value() == ENFILE;
}

asio::awaitable<void> acceptLoop(tcp::acceptor& acceptor, ConnectionContext& context)
{
    asio::steady_timer pause(acceptor.get_executor());
    for (;;) {
        auto [ec, socket] = co_await acceptor.async_accept(USE_TUPLE);
        // The second test catches an acceptor closed during the pause below, and drops a
        // connection accepted just as drain() closed the acceptor, so that none starts after it.
        if (ec == asio::error::operation_aborted || !acceptor.is_open())
            co_return;
        if (ec) {
            // A full descriptor table leaves the connection queued; trying again at once would spin.
            if (outOfResources(ec)) {
                console::write(console::Level::debug, "Accepting paused: " + ec.message());
                pause.expires_after(ACCEPT_PAUSE);
                co_await pause.async_wait(USE_TUPLE);
            }
            continue;
        }
        boost::system::error_code ignored;
        // Small writes go out without waiting for earlier ones to be acknowledged. A failure costs
        // only delay, so the connection is served anyway.
        socket.set_option(tcp::no_delay(true), ignored);
        startConnection(std::move(socket), context);
    }
}

}  // namespace

Server::Server(asio::io_context& io, Settings settings, const Router& router)
    : io_(io), settings_(std::move(settings))
{
    // Reads the member, as the parameter has been moved from. The Responder keeps a reference to
    // the router, which must therefore outlive the server.
    context_.reset(new ConnectionContext{settings_, Responder(router, settings_.errorPage, settings_.errorDetails), {}});
}

Server::~Server() = default;

void Server::listen()
{
    // With port 0 and two addresses, if the kernel gives the first 40123, the second is bound to
    // 40123 as well. If the first address fails, the port is still 0 and the second gets the
    // kernel's choice.
    std::uint16_t port = settings_.port;
    for (const std::string& text : settings_.bindAddresses) {
        boost::system::error_code ec;
        asio::ip::address address = asio::ip::make_address(text, ec);
        tcp::acceptor acceptor(io_);
        tcp::endpoint endpoint(address, port);
        // Each step runs only while ec is clear, so the error logged is that of the first step
        // that failed. An address that fails is skipped; only when none is left does listen()
        // throw.
        if (!ec)
            acceptor.open(endpoint.protocol(), ec);
        if (!ec)
            acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
        if (!ec && address.is_v6())
            acceptor.set_option(asio::ip::v6_only(true), ec);
        if (!ec)
            acceptor.bind(endpoint, ec);
        if (!ec)
            acceptor.listen(tcp::acceptor::max_listen_connections, ec);
        if (ec) {
            console::error("Failed to listen on " + text + ":" + std::to_string(port));
            console::error(ec.message());
            continue;
        }
        // With port 0 the first socket's port is the kernel's choice; the others follow it.
        port = acceptor.local_endpoint().port();
        console::info("Listening for HTTP requests on http://" + endpointText(tcp::endpoint(address, port)) + "/");
        acceptors_.push_back(std::move(acceptor));
    }
    if (acceptors_.empty())
        throw std::runtime_error("Failed to listen for incoming HTTP connections on any of the supplied interfaces.");
    port_ = port;
}

void Server::start()
{
    // Each loop holds a reference to its acceptor and to the context, so both must stay in place
    // while it runs.
    for (tcp::acceptor& acceptor : acceptors_)
        asio::co_spawn(io_, acceptLoop(acceptor, *context_),
                       [](std::exception_ptr failure) { logEndingFailure("Accepting HTTP connections", failure); });
}

asio::awaitable<void> Server::drain(std::chrono::steady_clock::duration grace)
{
    for (tcp::acceptor& acceptor : acceptors_) {
        boost::system::error_code ignored;
        acceptor.close(ignored);
    }
    ConnectionContext& context = *context_;
    // Serves as an event with a time limit: the last connection to end cancels it. With a grace of
    // 10 seconds and the last answer done after 3, the wait ends after 3.
    asio::steady_timer allClosed(io_, grace);
    context.drained = [&allClosed] { allClosed.cancel(); };
    drainConnections(context);
    // Everything runs on this thread, so no connection can end between a test and the wait.
    if (!context.open.empty())
        co_await allClosed.async_wait(USE_TUPLE);
    // The wait ends alike on cancelling and on expiry, so the set of open connections decides
    // whether the grace ran out.
    if (!context.open.empty()) {
        console::warning("Breaking off the connections still busy with an answer: " +
                         std::to_string(context.open.size()));
        allClosed.expires_after(BREAK_OFF_TIMEOUT);
        closeConnections(context);
        co_await allClosed.async_wait(USE_TUPLE);
    }
    // The callback refers to the local timer and must not outlive this coroutine.
    context.drained = nullptr;
}

}  // namespace platform::http
