// The request reader of a connection, without a socket: one byte stream of several
// requests (well-formed, malformed, pipelined, with bodies) delivered in pieces cut
// at arbitrary points must give the same requests and refusals, in the same order,
// as the stream delivered in pieces as large as the reader takes.
//
// Input: one byte M, then the cut points, then the stream. M = 0 delivers the stream
// a byte at a time; otherwise M % 16 cut points follow, two bytes each (a position
// within the stream, modulo its length).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.hpp"
#include "platform/http/request.hpp"
#include "platform/http/request_reader.hpp"

namespace http = platform::http;

namespace {

// Small limits, so that the refusals for size are within reach of short inputs.
constexpr std::size_t HEADER_LIMIT = 512;
constexpr std::size_t REQUEST_LIMIT = 4096;

const char* const SHOWN_HEADERS[] = {"Host", "Content-Length", "Transfer-Encoding", "Expect", "Connection", "X-A"};

std::string describe(const http::ReadResult& result, const http::Request& request)
{
    std::string text;
    switch (result.kind) {
    case http::ReadResult::Kind::request: text = "request"; break;
    case http::ReadResult::Kind::refused: return "refused " + std::to_string(result.status);
    case http::ReadResult::Kind::closed: return "closed";
    }
    text += result.keepAlive ? " keep-alive" : " close";
    text += result.bodyFollows ? " body-follows" : "";
    text.append(" ").append(request.method()).append(" ").append(request.target());
    text += " " + std::to_string(request.version());
    for (const char* name : SHOWN_HEADERS)
        if (auto value = request.header(name))
            text.append("\n").append(name).append(": ").append(*value);
    return text;
}

// What the reader makes of the stream delivered in pieces that end at the cuts (sorted,
// within the stream); the last entry tells how the stream ended.
std::vector<std::string> readAll(std::string_view stream, const std::vector<std::size_t>& cuts)
{
    http::RequestReader reader(HEADER_LIMIT, REQUEST_LIMIT);
    http::Request request;
    std::vector<std::string> outcomes;
    std::size_t at = 0;
    auto nextCut = cuts.begin();
    for (;;) {
        while (auto result = reader.next(request)) {
            outcomes.push_back(describe(*result, request));
            if (result->kind != http::ReadResult::Kind::request)
                return outcomes;
        }
        if (at == stream.size()) {
            // The client went in the middle of a request, or between two.
            outcomes.push_back("ended");
            return outcomes;
        }
        while (nextCut != cuts.end() && *nextCut <= at)
            ++nextCut;
        std::size_t end = nextCut == cuts.end() ? stream.size() : *nextCut;
        auto room = reader.room(end - at);
        // A reader that wants more must have room for it; a full one refuses instead.
        FUZZ_CHECK(room.size() > 0);
        std::memcpy(room.data(), stream.data() + at, room.size());
        reader.received(room.size());
        at += room.size();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const unsigned mode = data[0];
    const std::size_t cutCount = mode == 0 ? 0 : mode % 16;
    const std::size_t cutBytes = std::min(size - 1, cutCount * 2);
    std::string_view stream(reinterpret_cast<const char*>(data) + 1 + cutBytes, size - 1 - cutBytes);
    if (stream.size() > 3 * REQUEST_LIMIT)
        return 0;

    std::vector<std::size_t> cuts;
    if (mode == 0) {
        for (std::size_t at = 1; at < stream.size(); ++at)
            cuts.push_back(at);
    } else if (!stream.empty()) {
        for (std::size_t i = 0; i + 1 < cutBytes; i += 2)
            cuts.push_back((std::size_t{data[1 + i]} << 8 | data[2 + i]) % stream.size());
        std::sort(cuts.begin(), cuts.end());
    }

    const std::vector<std::string> whole = readAll(stream, {});
    FUZZ_CHECK(readAll(stream, cuts) == whole);
    return 0;
}
