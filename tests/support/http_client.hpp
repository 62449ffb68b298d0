#pragma once
// A small blocking HTTP/1.x client for tests: raw bytes out, parsed answers back,
// so that tests can send malformed requests and see exactly what comes back.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testing_support {

struct HttpResponse {
    std::string version;  // "HTTP/1.1"
    int status = 0;
    std::string reason;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    bool chunked = false;

    // The first header of that name (case-insensitive).
    std::optional<std::string> header(std::string_view name) const;
    std::size_t headerCount(std::string_view name) const;
};

class HttpConnection {
public:
    // A receiveBuffer other than 0 fixes the socket's receive buffer at about that size
    // before connecting, so that the kernel cannot take in a large answer for it.
    explicit HttpConnection(std::uint16_t port, std::string host = "127.0.0.1", int receiveBuffer = 0);
    ~HttpConnection();
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;

    void send(std::string_view bytes);
    // Reads one answer; a HEAD answer has no body whatever its headers say.
    // Throws when the connection closes or times out before a whole answer arrived.
    HttpResponse read(bool head = false, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // True when the peer has closed the connection (waits up to the timeout).
    bool closedByPeer(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    int fd() const { return fd_; }

private:
    bool fill(std::chrono::milliseconds timeout);  // false on end of stream
    std::size_t readLine(std::string& line, std::chrono::milliseconds timeout);

    int fd_ = -1;
    std::string pending_;
};

// One request on a new connection: "GET path HTTP/1.1" with Host and Connection: close.
HttpResponse httpGet(std::uint16_t port, std::string_view path,
                     const std::vector<std::pair<std::string, std::string>>& headers = {},
                     std::string_view method = "GET");

}  // namespace testing_support
