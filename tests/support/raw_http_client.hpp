#pragma once
// A blocking HTTP client over a raw loopback socket, for tests that must send
// arbitrary bytes and see exactly what comes back.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace test {

struct RawResponse {
    std::string statusLine;
    int status = 0;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    bool chunked = false;
    bool complete = true;  // false when the body broke off before its end

    // The first header of that name, compared without case.
    std::optional<std::string> header(std::string_view name) const;
    std::size_t count(std::string_view name) const;
};

class RawHttpClient {
public:
    // Connects to 127.0.0.1:port; throws std::runtime_error when it cannot.
    explicit RawHttpClient(std::uint16_t port);
    ~RawHttpClient();
    RawHttpClient(const RawHttpClient&) = delete;
    RawHttpClient& operator=(const RawHttpClient&) = delete;

    void send(std::string_view bytes);
    // Reads one answer; `headRequest` means it has no body. Throws std::runtime_error
    // when the connection closes before a whole header arrived or nothing comes for
    // the deadline.
    RawResponse read(bool headRequest = false);
    RawResponse request(std::string_view bytes, bool headRequest = false);
    // Whether the server closed the connection: end of stream or a reset, waiting at
    // most the deadline.
    bool closedByServer();
    // Everything until the server closes.
    std::string readToEnd();
    void shutdownWrite();

    static constexpr std::chrono::seconds DEADLINE{20};

private:
    // Reads at least one more byte into the buffer; false at end of stream.
    bool fill();
    std::string takeLine();
    std::string take(std::size_t count);

    int fd_ = -1;
    std::string buffer_;
};

}  // namespace test
