#pragma once
// Reads requests off one connection within the size limits, keeping the bytes of a
// pipelined next request for the next read.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <cstddef>
#include <memory>

namespace platform::http {

class IdleDeadline;
class Request;

struct ReadResult {
    enum class Kind {
        request,  // a whole request, body read and dropped
        closed,   // the client went or waited too long; nothing to answer
        refused,  // answer `status` and close
    };
    Kind kind = Kind::closed;
    int status = 0;
    bool keepAlive = false;  // what the request asks for (its version and Connection header)
};

class RequestReader {
public:
    RequestReader(std::size_t headerLimit, std::size_t requestLimit);
    ~RequestReader();

    // Fills `request` with the next request. The idle deadline is disarmed as soon as
    // its first byte is there: once a request has begun it may take any time.
    boost::asio::awaitable<ReadResult> read(boost::asio::ip::tcp::socket& socket, Request& request,
                                            IdleDeadline& deadline);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform::http
