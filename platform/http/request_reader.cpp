#include "platform/http/request_reader.hpp"

#include "platform/http/ascii.hpp"
#include "platform/http/deadline.hpp"
#include "platform/http/request.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/error.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace platform::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
using asio::ip::tcp;
using beast::error_code;

namespace {

// Most requests fit; an idle connection holds no more than this.
constexpr std::size_t READ_SIZE = 4096;
// Room for the header and the pieces of a body in flight; the body itself is not kept.
constexpr std::size_t BODY_BUFFER = 65536;

// Hands the request line and headers to a Request and drops the body. It also keeps
// what the framing checks need of the headers that decide how the request is read.
class RequestParser final : public beast::http::basic_parser<true> {
public:
    explicit RequestParser(Request& request) : request_(request) {}

    std::size_t hostCount = 0;
    bool hostMalformed = false;
    std::string transferCodings;  // every Transfer-Encoding line, joined as one list
    bool expectsContinue = false;

private:
    void on_request_impl(beast::http::verb, beast::string_view method, beast::string_view target,
                         int version, error_code&) override
    {
        request_.begin({method.data(), method.size()}, {target.data(), target.size()}, version);
    }
    void on_response_impl(int, beast::string_view, int, error_code&) override {}
    void on_field_impl(beast::http::field field, beast::string_view name, beast::string_view value,
                       error_code&) override
    {
        std::string_view text(value.data(), value.size());
        switch (field) {
        case beast::http::field::host:
            ++hostCount;
            hostMalformed = hostMalformed || !isHost(text);
            break;
        case beast::http::field::transfer_encoding:
            transferCodings.append(transferCodings.empty() ? "" : ",").append(text);
            break;
        case beast::http::field::expect:
            expectsContinue =
                expectsContinue || ascii::equalsIgnoringCase(ascii::trimWhitespace(text), "100-continue");
            break;
        default: break;
        }
        request_.addHeader({name.data(), name.size()}, {value.data(), value.size()});
    }
    void on_header_impl(error_code&) override {}
    void on_body_init_impl(const boost::optional<std::uint64_t>&, error_code&) override {}
    std::size_t on_body_impl(beast::string_view body, error_code&) override { return body.size(); }
    void on_chunk_header_impl(std::uint64_t, beast::string_view, error_code&) override {}
    std::size_t on_chunk_body_impl(std::uint64_t, beast::string_view body, error_code&) override
    {
        return body.size();
    }
    void on_finish_impl(error_code&) override {}

    // uri-host [ ":" port ], or empty: a value that names no host the way a URI
    // would leaves the request's authority open to more than one reading.
    static bool isHost(std::string_view value)
    {
        auto isRegNameChar = [](char c) {
            return ascii::isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                   std::string_view("-._~%!$&'()*+,;=").find(c) != std::string_view::npos;
        };
        std::string_view host = value;
        std::string_view port;
        if (!value.empty() && value.front() == '[') {
            std::size_t close = value.find(']');
            if (close == std::string_view::npos)
                return false;
            for (char c : value.substr(1, close - 1))
                if (!isRegNameChar(c) && c != ':')
                    return false;
            host = {};
            port = value.substr(close + 1);
            if (!port.empty() && port.front() != ':')
                return false;
        } else if (std::size_t colon = value.rfind(':'); colon != std::string_view::npos) {
            host = value.substr(0, colon);
            port = value.substr(colon);
        }
        for (char c : host)
            if (!isRegNameChar(c))
                return false;
        for (char c : port.substr(port.empty() ? 0 : 1))
            if (!ascii::isDigit(c))
                return false;
        return true;
    }

    Request& request_;
};

int statusFor(const error_code& ec)
{
    if (ec == beast::http::error::header_limit)
        return 431;
    if (ec == beast::http::error::body_limit)
        return 413;
    return 400;
}

// Folded header lines are obsolete and a way to smuggle requests past proxies that
// read them differently; the parser would join them silently.
bool hasObsoleteFolding(std::string_view header)
{
    for (std::size_t at = header.find("\r\n"); at != std::string_view::npos; at = header.find("\r\n", at + 2))
        if (at + 2 < header.size() && (header[at + 2] == ' ' || header[at + 2] == '\t'))
            return true;
    return false;
}

// The parser refuses every version but 1.0 and 1.1 alike; a well-formed request line
// with another version deserves 505, anything else that does not parse 400.
bool namesAnotherVersion(std::string_view header)
{
    std::string_view line = header.substr(0, header.find("\r\n"));
    std::size_t firstBlank = line.find(' ');
    std::size_t lastBlank = line.rfind(' ');
    if (firstBlank == 0 || firstBlank == std::string_view::npos || line.find(' ', firstBlank + 1) != lastBlank ||
        lastBlank == firstBlank + 1)
        return false;
    std::string_view version = line.substr(lastBlank + 1);
    return version.size() == 8 && version.substr(0, 5) == "HTTP/" && ascii::isDigit(version[5]) &&
           version[6] == '.' && ascii::isDigit(version[7]);
}

// Only chunked is understood, and only alone: anything else would let a proxy in
// front frame the body otherwise than this reader. 0 when the codings are fine.
int transferCodingStatus(std::string_view codings)
{
    int chunked = 0;
    bool parameters = false;
    while (!codings.empty()) {
        std::size_t comma = codings.find(',');
        std::string_view element = codings.substr(0, comma);
        codings = comma == std::string_view::npos ? std::string_view() : codings.substr(comma + 1);
        std::size_t semicolon = element.find(';');
        std::string_view name = ascii::trimWhitespace(element.substr(0, semicolon));
        if (name.empty() && semicolon == std::string_view::npos)
            continue;  // lists may hold empty elements
        if (!ascii::equalsIgnoringCase(name, "chunked"))
            return 501;
        ++chunked;
        parameters = parameters || semicolon != std::string_view::npos;
    }
    return chunked == 1 && !parameters ? 0 : 400;
}

std::string_view text(const beast::flat_buffer& buffer)
{
    auto data = buffer.data();
    return {static_cast<const char*>(data.data()), data.size()};
}

ReadResult refused(int status) { return {ReadResult::Kind::refused, status, false}; }

}  // namespace

struct RequestReader::Impl {
    enum class Phase {
        idle,         // before the next request
        head,         // its request line and headers
        body,         // its body
        droppedBody,  // the body of a request already answered
    };

    Impl(std::size_t headerLimit, std::size_t requestLimit)
        : headerLimit(headerLimit), requestLimit(requestLimit), buffer(headerLimit + BODY_BUFFER)
    {
    }

    // Reads more bytes; false when the client has gone or waited too long.
    asio::awaitable<bool> fill(tcp::socket& socket)
    {
        auto [ec, count] = co_await socket.async_read_some(buffer.prepare(std::min(room(), READ_SIZE)),
                                                           asio::as_tuple(asio::use_awaitable));
        buffer.commit(count);
        co_return !ec;
    }

    std::size_t room() const { return buffer.max_size() - buffer.size(); }

    // Clients may send blank lines between requests; they are ignored.
    void skipBlankLines()
    {
        std::string_view data = text(buffer);
        std::size_t blank = 0;
        while (data.substr(blank, 2) == "\r\n")
            blank += 2;
        buffer.consume(blank);
        searchFrom = blank > searchFrom ? 0 : searchFrom - blank;
    }

    std::optional<ReadResult> next(Request& request);
    std::optional<ReadResult> readHead(Request& request);
    std::optional<ReadResult> readBody();

    std::size_t headerLimit;
    std::size_t requestLimit;
    beast::flat_buffer buffer;
    std::optional<RequestParser> parser;
    Phase phase = Phase::idle;
    std::size_t searchFrom = 0;  // where the end of the head may be, given what was searched
};

std::optional<ReadResult> RequestReader::Impl::next(Request& request)
{
    if (phase == Phase::droppedBody) {
        std::optional<ReadResult> dropped = readBody();
        if (!dropped)
            return std::nullopt;
        // That request has had its answer: a body that fails can only end the connection.
        if (dropped->kind != ReadResult::Kind::request)
            return ReadResult{};
    }
    if (phase == Phase::idle) {
        request.begin({}, {}, 11);
        parser.emplace(request).header_limit(static_cast<std::uint32_t>(headerLimit));
        searchFrom = 0;
        phase = Phase::head;
    }
    if (phase == Phase::head) {
        std::optional<ReadResult> refusal = readHead(request);
        if (refusal || phase == Phase::head)
            return refusal;
        if (parser->expectsContinue && request.version() >= 11 && !parser->is_done()) {
            // Nothing here takes a body: the final answer can go at once, and the
            // client need not send it.
            phase = Phase::droppedBody;
            return ReadResult{ReadResult::Kind::request, 0, parser->keep_alive(), true};
        }
    }
    return readBody();
}

// Parses the head once it is whole; a result only when the request is refused.
std::optional<ReadResult> RequestReader::Impl::readHead(Request& request)
{
    // Wait until the head is whole, so that its size is known before the body limit is set.
    skipBlankLines();
    std::string_view data = text(buffer);
    std::size_t end = data.find("\r\n\r\n", searchFrom);
    if (end == std::string_view::npos) {
        if (data.size() >= headerLimit)
            return refused(data.substr(0, headerLimit).find("\r\n") == std::string_view::npos ? 414 : 431);
        searchFrom = data.size() < 3 ? 0 : data.size() - 3;
        return std::nullopt;
    }
    std::size_t headerSize = end + 4;
    std::string_view header = data.substr(0, headerSize);
    if (headerSize > headerLimit)
        return refused(header.substr(0, headerLimit).find("\r\n") == std::string_view::npos ? 414 : 431);
    if (hasObsoleteFolding(header))
        return refused(400);

    RequestParser& in = *parser;
    in.body_limit(requestLimit - headerSize);
    error_code ec;
    buffer.consume(in.put(asio::buffer(header.data(), header.size()), ec));
    if (ec == beast::http::error::bad_version && namesAnotherVersion(header))
        return refused(505);
    if (ec)
        return refused(statusFor(ec));
    if (request.hasHeader("Transfer-Encoding"))
        if (int status = transferCodingStatus(in.transferCodings))
            return refused(status);
    // Two hosts, or one that is no host, leave open which site the request is for.
    if (in.hostCount > 1 || in.hostMalformed)
        return refused(400);
    phase = Phase::body;
    return std::nullopt;
}

std::optional<ReadResult> RequestReader::Impl::readBody()
{
    RequestParser& in = *parser;
    while (!in.is_done()) {
        error_code ec;
        std::size_t used = buffer.size() > 0 ? in.put(buffer.data(), ec) : 0;
        buffer.consume(used);
        if (ec && ec != beast::http::error::need_more)
            return refused(statusFor(ec));
        if (used == 0) {
            // A piece the parser cannot take even with the whole buffer is not one of a body.
            if (room() == 0)
                return refused(400);
            return std::nullopt;
        }
    }
    phase = Phase::idle;
    return ReadResult{ReadResult::Kind::request, 0, in.keep_alive()};
}

RequestReader::RequestReader(std::size_t headerLimit, std::size_t requestLimit)
    : impl_(std::make_unique<Impl>(headerLimit, requestLimit))
{
}

RequestReader::~RequestReader() = default;

std::optional<ReadResult> RequestReader::next(Request& request) { return impl_->next(request); }

asio::mutable_buffer RequestReader::room(std::size_t most)
{
    return impl_->buffer.prepare(std::min(impl_->room(), most));
}

void RequestReader::received(std::size_t count) { impl_->buffer.commit(count); }

bool RequestReader::waitingForRequest() const
{
    return (impl_->phase == Impl::Phase::idle || impl_->phase == Impl::Phase::head) && impl_->buffer.size() == 0;
}

asio::awaitable<ReadResult> RequestReader::read(tcp::socket& socket, Request& request, Deadline& deadline,
                                                const ReadTimeouts& timeouts, bool first)
{
    using Phase = Impl::Phase;
    Impl& in = *impl_;
    // What the armed deadline stands for; it changes with the phase the reader is in.
    enum class Clock { wholeHead, nextRequest, head, body } clock = first ? Clock::wholeHead : Clock::nextRequest;
    deadline.arm(first ? timeouts.firstRequest : timeouts.keepAlive);
    for (;;) {
        if (std::optional<ReadResult> result = in.next(request)) {
            deadline.disarm();
            co_return *result;
        }
        if (in.phase == Phase::body || in.phase == Phase::droppedBody) {
            // Every byte of a body is progress that buys it more time.
            deadline.arm(timeouts.bodyStall);
            clock = Clock::body;
        } else if (clock != Clock::wholeHead && in.buffer.size() > 0) {
            if (clock != Clock::head)
                deadline.arm(timeouts.header);
            clock = Clock::head;
        } else if (clock == Clock::body) {
            deadline.arm(timeouts.keepAlive);
            clock = Clock::nextRequest;
        }
        if (!co_await in.fill(socket))
            co_return ReadResult{};
    }
}

}  // namespace platform::http
