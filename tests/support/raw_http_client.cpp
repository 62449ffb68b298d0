/*
 * Sends bytes as given and parses answers from a blocking socket. Received data passes through
 * buffer_: fill() appends what arrives, takeLine() and take() remove from its front, and read()
 * builds a response from them. Bytes beyond one answer stay in buffer_ for the next read(), so
 * answers must be read in the order of their requests. Failures surface as std::runtime_error,
 * except where a broken chunked body is recorded in the response.
 */
#include "support/raw_http_client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace test {

namespace {

bool sameIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    // The cast matters because std::tolower is undefined for negative values other than EOF, which
    // a plain char above 127 may become.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace

std::optional<std::string> RawResponse::header(std::string_view name) const
{
    for (const auto& [key, value] : headers)
        if (sameIgnoringCase(key, name))
            return value;
    return std::nullopt;
}

std::size_t RawResponse::count(std::string_view name) const
{
    std::size_t n = 0;
    for (const auto& header : headers)
        n += sameIgnoringCase(header.first, name);
    return n;
}

RawHttpClient::RawHttpClient(std::uint16_t port)
{
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0)
        throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        std::string error = std::strerror(errno);
        ::close(fd_);
        throw std::runtime_error("connect: " + error);
    }
}

RawHttpClient::~RawHttpClient() { ::close(fd_); }

void RawHttpClient::send(std::string_view bytes)
{
    while (!bytes.empty()) {
        // One call may take part of the bytes, so the loop sends the rest. MSG_NOSIGNAL turns a
        // closed connection into an error instead of a SIGPIPE that would end the test process.
        ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0)
            throw std::runtime_error(std::string("send: ") + std::strerror(errno));
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
}

// Closes the sending direction alone: the server sees end of stream, while its answer can still be
// read.
void RawHttpClient::shutdownWrite() { ::shutdown(fd_, SHUT_WR); }

// The deadline applies to each call, so a server that keeps sending small pieces can take longer
// in total. A reset counts as end of stream, like a read of zero bytes.
bool RawHttpClient::fill()
{
    pollfd waiting{fd_, POLLIN, 0};
    int ready = ::poll(&waiting, 1, static_cast<int>(std::chrono::milliseconds(DEADLINE).count()));
    if (ready == 0)
        throw std::runtime_error("no answer from the server within the deadline");
    char chunk[65536];
    ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
    if (got < 0 && errno == ECONNRESET)
        return false;
    if (got < 0)
        throw std::runtime_error(std::string("recv: ") + std::strerror(errno));
    buffer_.append(chunk, static_cast<std::size_t>(got));
    return got > 0;
}

// Removes the line with its CRLF and returns it without. An empty result is a blank line, which
// read() takes as the end of the headers.
std::string RawHttpClient::takeLine()
{
    std::size_t end;
    while ((end = buffer_.find("\r\n")) == std::string::npos)
        if (!fill())
            throw std::runtime_error("the connection closed in the middle of a line: \"" + buffer_ + "\"");
    std::string line = buffer_.substr(0, end);
    buffer_.erase(0, end + 2);
    return line;
}

// Returns fewer bytes than asked when the connection closes first; read() compares sizes to notice
// this.
std::string RawHttpClient::take(std::size_t count)
{
    while (buffer_.size() < count)
        if (!fill())
            break;
    std::string bytes = buffer_.substr(0, count);
    buffer_.erase(0, bytes.size());
    return bytes;
}

RawResponse RawHttpClient::read(bool headRequest)
{
    RawResponse response;
    response.statusLine = takeLine();
    // "HTTP/1.1 200" has 12 characters and its code starts at index 9, so this length is needed
    // for the substr below.
    if (response.statusLine.size() < 12 || response.statusLine.compare(0, 5, "HTTP/") != 0)
        throw std::runtime_error("not a status line: \"" + response.statusLine + "\"");
    response.status = std::stoi(response.statusLine.substr(9, 3));
    for (std::string line = takeLine(); !line.empty(); line = takeLine()) {
        std::size_t colon = line.find(':');
        std::string value = line.substr(colon + 1);
        // Strips leading spaces; a value of spaces alone gives npos and is erased whole.
        value.erase(0, value.find_first_not_of(' '));
        response.headers.emplace_back(line.substr(0, colon), value);
    }
    // These answers have no body even when they carry a Content-Length, so waiting for one would
    // run into the deadline.
    if (headRequest || response.status == 304 || response.status == 204)
        return response;
    if (auto length = response.header("Content-Length")) {
        std::size_t size = std::stoul(*length);
        response.body = take(size);
        response.complete = response.body.size() == size;
    } else if (auto encoding = response.header("Transfer-Encoding"); encoding && *encoding == "chunked") {
        response.chunked = true;
        try {
            for (;;) {
                // The size is hexadecimal and parsing stops at the first other character: "1a;x=1"
                // gives 26.
                std::size_t size = std::stoul(takeLine(), nullptr, 16);
                if (size == 0) {
                    takeLine();
                    break;
                }
                std::string chunk = take(size);
                response.body += chunk;
                // Each chunk is followed by a CRLF, read here as an empty line.
                if (chunk.size() != size || takeLine() != "")
                    throw std::runtime_error("chunk broke off");
            }
        } catch (const std::exception&) {
            // Keeps what arrived of the broken chunk for the test to see, and empties the buffer
            // so a later read() does not parse it as an answer.
            response.body += buffer_;
            buffer_.clear();
            response.complete = false;
        }
    } else {
        // Without a length or chunks the end of the connection ends the body, so complete stays
        // true.
        response.body = readToEnd();
    }
    return response;
}

RawResponse RawHttpClient::request(std::string_view bytes, bool headRequest)
{
    send(bytes);
    return read(headRequest);
}

std::string RawHttpClient::readToEnd()
{
    while (fill()) {
    }
    // A moved-from string has an unspecified value, hence the explicit clear.
    std::string rest = std::move(buffer_);
    buffer_.clear();
    return rest;
}

// Data that arrives while waiting stays in buffer_. A connection left open costs the full deadline
// before the result is false.
bool RawHttpClient::closedByServer()
{
    try {
        while (fill()) {
        }
        return true;
    } catch (const std::runtime_error&) {
        return false;
    }
}

}  // namespace test
