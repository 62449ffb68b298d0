#include "platform/http/request_reader.hpp"

#include "platform/http/ascii.hpp"
#include "platform/http/idle_deadline.hpp"
#include "platform/http/request.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/error.hpp>

#include <optional>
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

// Hands the request line and headers to a Request and drops the body.
class RequestParser final : public beast::http::basic_parser<true> {
public:
    explicit RequestParser(Request& request) : request_(request) {}

private:
    void on_request_impl(beast::http::verb, beast::string_view method, beast::string_view target,
                         int version, error_code&) override
    {
        request_.begin({method.data(), method.size()}, {target.data(), target.size()}, version);
    }
    void on_response_impl(int, beast::string_view, int, error_code&) override {}
    void on_field_impl(beast::http::field, beast::string_view name, beast::string_view value,
                       error_code&) override
    {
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

// The parser refuses every version but 1.0 and 1.1 alike; a well-formed other one
// deserves 505 rather than 400.
bool namesAnotherVersion(std::string_view header)
{
    std::string_view line = header.substr(0, header.find("\r\n"));
    std::string_view version = line.substr(line.rfind(' ') + 1);
    return version.size() == 8 && version.substr(0, 5) == "HTTP/" && ascii::isDigit(version[5]) &&
           version[6] == '.' && ascii::isDigit(version[7]);
}

std::string_view text(const beast::flat_buffer& buffer)
{
    auto data = buffer.data();
    return {static_cast<const char*>(data.data()), data.size()};
}

ReadResult refused(int status) { return {ReadResult::Kind::refused, status, false}; }

}  // namespace

struct RequestReader::Impl {
    Impl(std::size_t headerLimit, std::size_t requestLimit)
        : headerLimit(headerLimit), requestLimit(requestLimit), buffer(headerLimit + BODY_BUFFER)
    {
    }

    // Reads more bytes; false when the client has gone, waited too long, or sent more
    // than the buffer may hold.
    asio::awaitable<bool> fill(tcp::socket& socket)
    {
        std::size_t room = buffer.max_size() - buffer.size();
        if (room == 0)
            co_return false;
        auto [ec, count] = co_await socket.async_read_some(buffer.prepare(std::min(room, READ_SIZE)),
                                                           asio::as_tuple(asio::use_awaitable));
        buffer.commit(count);
        co_return !ec;
    }

    // Clients may send blank lines between requests; they are ignored.
    void skipBlankLines()
    {
        std::string_view data = text(buffer);
        std::size_t blank = 0;
        while (data.substr(blank, 2) == "\r\n")
            blank += 2;
        buffer.consume(blank);
    }

    std::size_t headerLimit;
    std::size_t requestLimit;
    beast::flat_buffer buffer;
    std::optional<RequestParser> parser;
};

RequestReader::RequestReader(std::size_t headerLimit, std::size_t requestLimit)
    : impl_(std::make_unique<Impl>(headerLimit, requestLimit))
{
}

RequestReader::~RequestReader() = default;

asio::awaitable<ReadResult> RequestReader::read(tcp::socket& socket, Request& request, IdleDeadline& deadline)
{
    Impl& in = *impl_;
    request.begin({}, {}, 11);
    RequestParser& parser = in.parser.emplace(request);
    parser.header_limit(static_cast<std::uint32_t>(in.headerLimit));

    // The header: wait until it is whole, so that its size is known before the body limit is set.
    std::size_t headerSize = 0;
    std::size_t searchFrom = 0;
    for (;;) {
        in.skipBlankLines();
        std::string_view data = text(in.buffer);
        if (!data.empty())
            deadline.disarm();
        std::size_t end = data.find("\r\n\r\n", searchFrom);
        if (end != std::string_view::npos) {
            headerSize = end + 4;
            break;
        }
        if (data.size() >= in.headerLimit)
            co_return refused(data.substr(0, in.headerLimit).find("\r\n") == std::string_view::npos ? 414 : 431);
        searchFrom = data.size() < 3 ? 0 : data.size() - 3;
        if (!co_await in.fill(socket))
            co_return ReadResult{};
    }
    std::string_view header = text(in.buffer).substr(0, headerSize);
    if (headerSize > in.headerLimit)
        co_return refused(header.substr(0, in.headerLimit).find("\r\n") == std::string_view::npos ? 414 : 431);
    if (hasObsoleteFolding(header))
        co_return refused(400);

    parser.body_limit(in.requestLimit - headerSize);
    error_code ec;
    in.buffer.consume(parser.put(asio::buffer(header.data(), header.size()), ec));
    if (ec == beast::http::error::bad_version && namesAnotherVersion(header))
        co_return refused(505);
    if (ec)
        co_return refused(statusFor(ec));
    // Without chunked as its last coding a request body has no knowable end.
    if (!parser.chunked() && request.hasHeader("Transfer-Encoding"))
        co_return refused(400);

    while (!parser.is_done()) {
        if (in.buffer.size() > 0) {
            in.buffer.consume(parser.put(in.buffer.data(), ec));
            if (ec && ec != beast::http::error::need_more)
                co_return refused(statusFor(ec));
            if (!ec)
                continue;
        }
        // A body cut short by the client leaves nothing to answer.
        if (!co_await in.fill(socket))
            co_return in.buffer.size() == in.buffer.max_size() ? refused(400) : ReadResult{};
    }
    co_return ReadResult{ReadResult::Kind::request, 0, parser.keep_alive()};
}

}  // namespace platform::http
