#include "support/http_test_server.hpp"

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

HttpTestServer::~HttpTestServer()
{
    io_.stop();
    if (loop_.joinable())
        loop_.join();
}

}  // namespace test
