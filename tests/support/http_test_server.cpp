/*
 * Runs a server under test on an event loop thread of its own, so the test can block on sockets or
 * on the drain future while io_ keeps turning.
 */
#include "support/http_test_server.hpp"

#include <boost/asio/co_spawn.hpp>

#include <exception>
#include <memory>

namespace test {

platform::http::Settings testSettings()
{
    platform::http::Settings settings;
    settings.bindAddresses = {"127.0.0.1"};
    settings.port = 0;
    settings.serverName = "test-server";
    return settings;
}

HttpTestServer::HttpTestServer(platform::http::Settings settings)
    : server_(std::make_unique<platform::http::Server>(io_, std::move(settings), router_))
{
    server_->listen();
}

void HttpTestServer::start()
{
    server_->start();
    loop_ = std::thread([this] { io_.run(); });
}

std::future<void> HttpTestServer::drain(std::chrono::steady_clock::duration grace)
{
    auto done = std::make_shared<std::promise<void>>();
    boost::asio::co_spawn(io_, server_->drain(grace), [done](std::exception_ptr error) {
        if (error)
            done->set_exception(error);
        else
            done->set_value();
    });
    return done->get_future();
}

HttpTestServer::~HttpTestServer()
{
    // The stop makes run() return so that the join can end. Joining here keeps io_, router_ and
    // server_ alive until the loop thread has left them.
    io_.stop();
    if (loop_.joinable())
        loop_.join();
}

}  // namespace test
