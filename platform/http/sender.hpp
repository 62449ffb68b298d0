#pragma once
// Sends a collected answer: status line, headers and body (or its first part) in one
// gathered write; a file body follows the headers through sendfile(2).

#include "platform/http/serializer.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <string>
#include <vector>

namespace platform::http {

class Deadline;
class Response;

// The deadline of an answer under way, and whether the client took bytes since it
// was last armed.
struct StallWatch {
    Deadline& deadline;
    std::chrono::steady_clock::duration stall;
    bool progress = false;
};

class ResponseSender {
public:
    // Returns false when the client has gone, or has taken no byte for `stall`; the
    // connection then ends. The deadline is armed while sending and disarmed after.
    // The socket must be in non-blocking mode.
    boost::asio::awaitable<bool> send(boost::asio::ip::tcp::socket& socket, const Response& response,
                                      const AnswerContext& context, Deadline& deadline,
                                      std::chrono::steady_clock::duration stall);

private:
    boost::asio::awaitable<bool> sendArmed(boost::asio::ip::tcp::socket& socket, const Response& response,
                                           const AnswerContext& context, StallWatch& watch);
    void gatherBody(const Response& response, Framing framing);

    // Kept between answers so that their capacity is reused.
    std::string head_;
    std::vector<boost::asio::const_buffer> buffers_;
};

}  // namespace platform::http
