#pragma once
// Reads requests off one connection within the size and time limits, keeping the
// bytes of a pipelined next request for the next read. The parsing itself takes its
// bytes from a buffer that anyone may fill (see received()), so that it can be driven
// without a socket.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>

namespace platform::http {

class Deadline;
class Request;

struct ReadResult {
    enum class Kind {
        request,  // a whole request, body read and dropped (or still to drop, see below)
        closed,   // the client went or waited too long; nothing to answer
        refused,  // answer `status` and close
    };
    Kind kind = Kind::closed;
    int status = 0;
    bool keepAlive = false;  // what the request asks for (its version and Connection header)
    // The request asked to be answered before it sends its body (Expect: 100-continue);
    // the next read drops that body first.
    bool bodyFollows = false;
};

// How long each phase of reading may take.
struct ReadTimeouts {
    std::chrono::steady_clock::duration firstRequest;  // the first request's whole head, from the start
    std::chrono::steady_clock::duration keepAlive;     // the first byte of a later request
    std::chrono::steady_clock::duration header;        // a later request's head, from its first byte
    std::chrono::steady_clock::duration bodyStall;     // a body without a byte arriving
};

class RequestReader {
public:
    RequestReader(std::size_t headerLimit, std::size_t requestLimit);
    ~RequestReader();

    // Fills `request` with the next request, arming the deadline for every phase of it
    // and disarming it once the request is read. `first` is the connection's first read.
    boost::asio::awaitable<ReadResult> read(boost::asio::ip::tcp::socket& socket, Request& request,
                                            Deadline& deadline, const ReadTimeouts& timeouts, bool first);

    // True while no byte of the next request has arrived.
    bool waitingForRequest() const;

    // The parsing step on the bytes received so far: the next result, or nothing when
    // it needs more bytes. A refusal ends the stream; nothing may follow it. When the
    // stream ends while it needs more, there is nothing to answer (Kind::closed).
    std::optional<ReadResult> next(Request& request);
    // Where more bytes may go (empty when the buffer is full), and how many went there.
    boost::asio::mutable_buffer room(std::size_t most);
    void received(std::size_t count);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform::http
