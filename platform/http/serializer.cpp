/*
 * Writes the text that frames an answer on the wire. framingOf() picks how the client finds the
 * end of the body, and the same choice must be passed to writeHead(), which announces it.
 * Everything is appended to the caller's string, so a chunk size can follow the head directly.
 */
#include "platform/http/serializer.hpp"

#include "platform/http/response.hpp"
#include "platform/http/status.hpp"

#include <charconv>

namespace platform::http {

namespace {

template <class Number>
void appendNumber(std::string& out, Number value, int base = 10)
{
    // Enough for any 64-bit value in the bases used here, 10 and 16: at most 20 characters, so the
    // conversion cannot run out of room.
    char digits[24];
    auto result = std::to_chars(digits, digits + sizeof digits, value, base);
    out.append(digits, result.ptr);
}

std::uint64_t bodyLength(const Response& response)
{
    switch (response.body()) {
    case Response::Body::whole: return response.wholeBody().size();
    case Response::Body::file: return response.file().length();
    case Response::Body::stream: return response.stream().size();
    case Response::Body::none: return 0;
    }
    return 0;
}

}  // namespace

Framing framingOf(const Response& response, int version)
{
    int status = response.status();
    // The status outranks the body: a handler that writes text under 304 gets neither a length nor
    // a body sent.
    if (status < 200 || status == 204 || status == 304)
        return Framing::none;
    // An answer without a body lands here too and announces a length of 0, without which the
    // client would wait for more.
    if (response.body() != Response::Body::stream)
        return Framing::length;
    return version >= 11 ? Framing::chunked : Framing::close;
}

void writeHead(std::string& out, const Response& response, const AnswerContext& context, Framing framing)
{
    out.append("HTTP/1.1 ");
    appendNumber(out, response.status());
    out.push_back(' ');
    out.append(reasonPhrase(response.status()));
    out.append("\r\nServer: ");
    out.append(context.serverName);
    out.append("\r\nDate: ");
    out.append(context.date);
    out.append("\r\n");
    // HTTP/1.1 connections stay open by default and HTTP/1.0 ones close, so only the departure
    // from the default needs a Connection line. The framing is not consulted: with Framing::close
    // the caller must pass keepAlive as false.
    if (context.keepAlive) {
        if (context.version < 11)
            out.append("Connection: keep-alive\r\n");
        out.append("Keep-Alive: timeout=");
        appendNumber(out, context.keepAliveSeconds);
        out.append("\r\n");
    } else if (context.version >= 11) {
        out.append("Connection: close\r\n");
    }
    out.append(response.fieldText());
    switch (framing) {
    case Framing::length:
        out.append("Content-Length: ");
        appendNumber(out, bodyLength(response));
        out.append("\r\n");
        break;
    case Framing::chunked: out.append("Transfer-Encoding: chunked\r\n"); break;
    case Framing::none:
    case Framing::close: break;
    }
    out.append("\r\n");
}

// In hexadecimal, so 26 bytes give "1a\r\n". A size of 0 would read as the last chunk.
void writeChunkSize(std::string& out, std::size_t size)
{
    appendNumber(out, size, 16);
    out.append("\r\n");
}

}  // namespace platform::http
