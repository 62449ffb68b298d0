/*
 * Speaks HTTP over a plain blocking socket, sending bytes unchanged and cutting the answers out of
 * the received stream. Everything received goes through one buffer: fill appends to it, and the
 * line and body readers remove exactly what they consume. Bytes beyond one answer therefore stay
 * for the next read on the same connection. The body's end is found from the chunk sizes, the
 * stated length or the close of the connection, in that order.
 */
#include "support/http_client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <strings.h>
#include <system_error>

namespace testing_support {

namespace {
using Clock = std::chrono::steady_clock;

// The sizes are compared first because the views need not end in a zero byte; strncasecmp then
// stays within both.
bool equalsIgnoreCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::string trim(std::string_view text)
{
    std::size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string_view::npos)
        return {};
    std::size_t end = text.find_last_not_of(" \t");
    return std::string(text.substr(begin, end - begin + 1));
}
}  // namespace

std::optional<std::string> HttpResponse::header(std::string_view name) const
{
    for (const auto& [key, value] : headers)
        if (equalsIgnoreCase(key, name))
            return value;
    return std::nullopt;
}

std::size_t HttpResponse::headerCount(std::string_view name) const
{
    std::size_t count = 0;
    for (const auto& entry : headers)
        count += equalsIgnoreCase(entry.first, name) ? 1 : 0;
    return count;
}

HttpConnection::HttpConnection(std::uint16_t port, std::string host, int receiveBuffer)
{
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0)
        throw std::system_error(errno, std::generic_category(), "socket");
    // Has to come before connect, as the receive window is negotiated while connecting.
    if (receiveBuffer != 0)
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1)
        throw std::invalid_argument("not an IPv4 address: " + host);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // Closed by hand because the destructor does not run for a constructor that throws; errno
        // is saved since close may change it.
        int error = errno;
        ::close(fd_);
        throw std::system_error(error, std::generic_category(), "connect to port " + std::to_string(port));
    }
}

HttpConnection::~HttpConnection()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void HttpConnection::send(std::string_view bytes)
{
    while (!bytes.empty()) {
        // The kernel may accept only part of the bytes, so the loop continues with the rest.
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a signal that
        // would end the test program.
        ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw std::system_error(errno, std::generic_category(), "send");
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Waits for one batch of bytes. The timeout applies to each wait, so an answer that trickles in
// may take longer in total.
bool HttpConnection::fill(std::chrono::milliseconds timeout)
{
    pollfd entry{fd_, POLLIN, 0};
    int ready = ::poll(&entry, 1, static_cast<int>(timeout.count()));
    if (ready == 0)
        throw std::runtime_error("timed out waiting for the server");
    if (ready < 0)
        throw std::system_error(errno, std::generic_category(), "poll");
    char buffer[65536];
    ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    // A reset counts as the end of the stream, as the server may close with unread request bytes
    // left, which resets the connection.
    if (n < 0 && errno == ECONNRESET)
        return false;
    if (n < 0)
        throw std::system_error(errno, std::generic_category(), "recv");
    pending_.append(buffer, static_cast<std::size_t>(n));
    return n > 0;
}

// The line is returned without its CRLF, and both are removed from the buffer. A result of 0 is
// the empty line that ends the headers.
std::size_t HttpConnection::readLine(std::string& line, std::chrono::milliseconds timeout)
{
    std::size_t end;
    while ((end = pending_.find("\r\n")) == std::string::npos)
        if (!fill(timeout))
            throw std::runtime_error("connection closed in the middle of a line: " + pending_);
    line = pending_.substr(0, end);
    pending_.erase(0, end + 2);
    return line.size();
}

HttpResponse HttpConnection::read(bool head, std::chrono::milliseconds timeout)
{
    HttpResponse response;
    std::string line;
    // Checked apart from readLine so that a close before the first byte gets its own message,
    // distinct from a close within a line.
    while (pending_.empty())
        if (!fill(timeout))
            throw std::runtime_error("connection closed before an answer");
    readLine(line, timeout);
    std::size_t firstBlank = line.find(' ');
    std::size_t secondBlank = line.find(' ', firstBlank + 1);
    if (firstBlank == std::string::npos)
        throw std::runtime_error("bad status line: " + line);
    response.version = line.substr(0, firstBlank);
    // For "HTTP/1.1 404 Not Found" the blanks are at 8 and 12, so 12 - 8 - 1 = 3 characters give
    // 404. Without a second blank the count becomes huge and substr stops at the end of the line.
    response.status = std::stoi(line.substr(firstBlank + 1, secondBlank - firstBlank - 1));
    if (secondBlank != std::string::npos)
        response.reason = line.substr(secondBlank + 1);
    while (readLine(line, timeout) > 0) {
        std::size_t colon = line.find(':');
        if (colon == std::string::npos)
            throw std::runtime_error("bad header line: " + line);
        response.headers.emplace_back(line.substr(0, colon), trim(std::string_view(line).substr(colon + 1)));
    }
    // These answers end with their headers even when a length is stated; waiting for that many
    // bytes would run into the timeout.
    bool noBody = head || response.status == 304 || response.status == 204 || response.status / 100 == 1;
    if (noBody)
        return response;
    if (auto encoding = response.header("Transfer-Encoding"); encoding && equalsIgnoreCase(*encoding, "chunked")) {
        response.chunked = true;
        for (;;) {
            readLine(line, timeout);
            // The size is hexadecimal, and parsing stops at the first other character, so "1a;x"
            // gives 26 and the extension is ignored.
            std::size_t size = std::stoul(line, nullptr, 16);
            // The two extra bytes are the CRLF after the chunk data. They are awaited and removed
            // with it, or the next size line would appear empty.
            while (pending_.size() < size + 2)
                if (!fill(timeout))
                    throw std::runtime_error("connection closed inside a chunk");
            response.body.append(pending_, 0, size);
            pending_.erase(0, size + 2);
            if (size == 0)
                break;
        }
    } else if (auto length = response.header("Content-Length")) {
        std::size_t size = std::stoul(*length);
        while (pending_.size() < size)
            if (!fill(timeout))
                throw std::runtime_error("connection closed before the whole body");
        response.body = pending_.substr(0, size);
        pending_.erase(0, size);
    } else {
        // With neither header the body runs until the peer closes. Part of it may have arrived
        // with the headers, so the whole buffer is the body.
        while (fill(timeout)) {
        }
        response.body = std::move(pending_);
        pending_.clear();
    }
    return response;
}

bool HttpConnection::closedByPeer(std::chrono::milliseconds timeout)
{
    auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        pollfd entry{fd_, POLLIN, 0};
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // The remaining time is rounded down to milliseconds; at least 1 is passed so that the
        // last fraction still waits.
        if (::poll(&entry, 1, static_cast<int>(std::max<long>(left.count(), 1))) <= 0)
            return false;
        char buffer[4096];
        ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n == 0 || (n < 0 && errno == ECONNRESET))
            return true;
        if (n < 0)
            return false;
        // Data is not a close, so the loop goes on until the deadline. The bytes are kept for a
        // later read.
        pending_.append(buffer, static_cast<std::size_t>(n));
    }
    return false;
}

HttpResponse httpGet(std::uint16_t port, std::string_view path,
                     const std::vector<std::pair<std::string, std::string>>& headers, std::string_view method)
{
    HttpConnection connection(port);
    std::string request = std::string(method) + " " + std::string(path) + " HTTP/1.1\r\nHost: localhost\r\n";
    for (const auto& [name, value] : headers)
        request += name + ": " + value + "\r\n";
    // Asking for a close lets an answer without a length end promptly, since read then waits for
    // the end of the stream.
    request += "Connection: close\r\n\r\n";
    connection.send(request);
    return connection.read(method == "HEAD");
}

}  // namespace testing_support
