#pragma once
// Sends a collected answer: status line, headers and body (or its first part) in one
// gathered write; a file body follows the headers through sendfile(2).

#include "platform/http/serializer.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <string>
#include <vector>

namespace platform::http {

class Response;

class ResponseSender {
public:
    // Returns false when the client has gone; the connection then ends. The socket
    // must be in non-blocking mode.
    boost::asio::awaitable<bool> send(boost::asio::ip::tcp::socket& socket, const Response& response,
                                      const AnswerContext& context);

private:
    void gatherBody(const Response& response, Framing framing);

    // Kept between answers so that their capacity is reused.
    std::string head_;
    std::vector<boost::asio::const_buffer> buffers_;
};

}  // namespace platform::http
