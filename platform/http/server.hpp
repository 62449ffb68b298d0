#pragma once
// The HTTP server: one listening socket per bind address, one coroutine per
// connection, everything on the thread that runs the io_context.

#include "platform/http/settings.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

namespace platform::http {

class Router;
struct ConnectionContext;

class Server {
public:
    // The router must outlive the server; the server must outlive the running loop.
    Server(boost::asio::io_context& io, Settings settings, const Router& router);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Opens a listening socket, with address reuse, on every bind address and writes
    // the listening line for each. An address that cannot be bound is reported and
    // skipped; when none can be, throws std::runtime_error.
    void listen();
    // The port listened on; the kernel's choice when the settings say 0.
    std::uint16_t port() const { return port_; }
    // Spawns the accept loops; connections are accepted once the io_context runs.
    void start();
    // Stops accepting and lets the open connections finish the answers in progress;
    // those waiting for a request close at once. After `grace`, the rest are broken
    // off. Ends when no connection is left open.
    boost::asio::awaitable<void> drain(std::chrono::steady_clock::duration grace);

private:
    boost::asio::io_context& io_;
    Settings settings_;
    std::unique_ptr<ConnectionContext> context_;
    std::vector<boost::asio::ip::tcp::acceptor> acceptors_;
    std::uint16_t port_ = 0;
};

}  // namespace platform::http
