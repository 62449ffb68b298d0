#pragma once
// The status line and headers of an answer, and how its body is delimited.

#include <string>
#include <string_view>

namespace platform::http {

class Response;

// What the connection adds to a response's own headers.
struct AnswerContext {
    std::string_view serverName{};
    std::string_view date{};
    int version = 11;  // the request's: 10 or 11
    bool headRequest = false;
    bool keepAlive = true;  // the connection stays open after this answer
    long keepAliveSeconds = 10;
};

enum class Framing {
    none,     // no body at all (1xx, 204, 304)
    length,   // Content-Length
    chunked,  // chunked transfer encoding
    close,    // the body ends where the connection closes (a stream on HTTP/1.0)
};

Framing framingOf(const Response& response, int version);

// Appends the status line and all headers, blank line included, to `out`.
void writeHead(std::string& out, const Response& response, const AnswerContext& context, Framing framing);

// Appends the size line that starts a chunk of `size` bytes.
void writeChunkSize(std::string& out, std::size_t size);

}  // namespace platform::http
