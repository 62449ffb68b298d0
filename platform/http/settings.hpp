#pragma once

#include "platform/http/error.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::http {

struct Settings {
    // One listening socket each; "::" takes IPv6 only, so that it can sit beside "0.0.0.0".
    std::vector<std::string> bindAddresses{"::", "0.0.0.0"};
    // 0 lets the kernel choose; Server::port() tells which.
    std::uint16_t port = 80;
    // Sent as the "Server" header of every answer.
    std::string serverName = "webstek-http/1.0";
    ErrorPage errorPage = plainTextErrorPage;
    // Puts a failure's text into the error page's debug message.
    bool errorDetails = false;
    // How long an open connection waits for its next request.
    std::chrono::seconds keepAliveTimeout{10};
    // How long a new connection may take to send the whole head of its first request;
    // its first byte does not stop the clock.
    std::chrono::seconds firstRequestTimeout{10};
    // How long the head of every later request may take from its first byte.
    std::chrono::seconds headerTimeout{10};
    // How long a request body may go without a byte arriving.
    std::chrono::seconds bodyStallTimeout{10};
    // How long an answer may go without the client taking a byte of it; a slow client
    // that keeps reading may take as long as it likes.
    std::chrono::seconds sendStallTimeout{60};
    // The request line and headers together.
    std::size_t headerLimit = 8192;
    // The whole request, body included.
    std::size_t requestLimit = 2097152;
};

}  // namespace platform::http
