#pragma once
// An HTTP server on 127.0.0.1 with a kernel-chosen port, its event loop on a thread
// of its own; the test thread talks to it over loopback.

#include "platform/http/router.hpp"
#include "platform/http/server.hpp"

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <future>
#include <thread>

namespace test {

// Settings for tests: loopback only, port 0.
platform::http::Settings testSettings();

class HttpTestServer {
public:
    // Listens at once; serves once start() runs the loop. Routes are added before.
    explicit HttpTestServer(platform::http::Settings settings = testSettings());
    ~HttpTestServer();

    platform::http::Router& router() { return router_; }
    void start();
    std::uint16_t port() const { return server_->port(); }
    // Runs Server::drain on the loop; the future is ready once it has ended.
    std::future<void> drain(std::chrono::steady_clock::duration grace);

private:
    boost::asio::io_context io_;
    platform::http::Router router_;
    std::unique_ptr<platform::http::Server> server_;
    std::thread loop_;
};

}  // namespace test
