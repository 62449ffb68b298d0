/*
 * Collects an answer as a status, one string of ready-to-send header lines and at most one body.
 * Headers enter through checkField(), and forEachField() depends on the line shape that these
 * checks guarantee. The functions that set a body all pass through startBody(), which admits one
 * until discardBody() or clear() resets the kind. The error page relies on the former, the next
 * answer on the latter.
 */
#include "platform/http/response.hpp"

#include "platform/http/ascii.hpp"
#include "platform/http/status.hpp"

#include <stdexcept>

namespace platform::http {

namespace {

bool isTokenChar(char c)
{
    // What a name may hold besides letters and digits. Colon and space are not among them, so the
    // first colon of a stored line is the one that ends its name.
    static constexpr std::string_view SEPARATORS = "!#$%&'*+-.^_`|~";
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           SEPARATORS.find(c) != std::string_view::npos;
}

void checkField(std::string_view name, std::string_view value)
{
    if (name.empty())
        throw std::invalid_argument("An HTTP header needs a name");
    for (char c : name)
        if (!isTokenChar(c))
            throw std::invalid_argument("Invalid HTTP header name \"" + std::string(name) + "\"");
    // writeHead() adds these lines itself from the framing it is given; one set here could
    // contradict it.
    if (ascii::equalsIgnoringCase(name, "Content-Length") || ascii::equalsIgnoringCase(name, "Transfer-Encoding"))
        throw std::invalid_argument("The server frames the body itself; " + std::string(name) +
                                    " cannot be set");
    // A line break in a value would let it smuggle in headers of its own.
    if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
        throw std::invalid_argument("The value of HTTP header " + std::string(name) +
                                    " holds a line break or NUL");
}

// Visits each "Name: value\r\n" line of the field text until the visitor returns true.
template <class Visit>
void forEachField(std::string_view text, Visit&& visit)
{
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find("\r\n", start);
        std::string_view line = text.substr(start, end - start);
        std::size_t colon = line.find(':');
        // The size includes the line break, so that a visitor can erase the whole line. For "A:
        // 1\r\nB: 2\r\n" the visits get start 0 and 6, size 6 each, and the values "1" and "2".
        // Neither search result is tested, since setHeader() stores complete lines only.
        if (visit(start, end + 2 - start, line.substr(0, colon), line.substr(colon + 2)))
            return;
        start = end + 2;
    }
}

}  // namespace

void Response::setStatus(int status)
{
    status_ = checkedStatus(status);
}

void Response::setHeader(std::string_view name, std::string_view value)
{
    checkField(name, value);
    auto inFields = [this](std::string_view text) {
        return text.data() >= fields_.data() && text.data() < fields_.data() + fields_.size();
    };
    // A value read from these very headers would move under the edit below.
    if (inFields(name) || inFields(value)) {
        std::string copiedName(name), copiedValue(value);
        // The copies lie outside fields_, so this goes one level deep at most.
        setHeader(copiedName, copiedValue);
        return;
    }
    std::size_t at = std::string::npos;
    std::size_t length = 0;
    // The first match is the only one, because a name is never stored twice: a second Set-Cookie
    // replaces the first.
    forEachField(fields_, [&](std::size_t start, std::size_t size, std::string_view fieldName, std::string_view) {
        if (!ascii::equalsIgnoringCase(fieldName, name))
            return false;
        at = start;
        length = size;
        return true;
    });
    if (at == std::string::npos) {
        fields_.append(name).append(": ").append(value).append("\r\n");
        return;
    }
    // In place, so that the header keeps its position; the pieces go in back to front.
    fields_.erase(at, length);
    fields_.insert(at, "\r\n");
    fields_.insert(at, value);
    fields_.insert(at, ": ");
    fields_.insert(at, name);
}

// The view points into fields_ and is good only until the next setHeader() or clear().
std::optional<std::string_view> Response::header(std::string_view name) const
{
    std::optional<std::string_view> found;
    forEachField(fields_, [&](std::size_t, std::size_t, std::string_view fieldName, std::string_view value) {
        if (!ascii::equalsIgnoringCase(fieldName, name))
            return false;
        found = value;
        return true;
    });
    return found;
}

void Response::startBody(Body kind)
{
    // Tested before the caller stores anything, so a refused second answer leaves the first one
    // intact.
    if (body_ != Body::none)
        throw std::logic_error("The response has already been answered");
    body_ = kind;
}

void Response::write(std::string body)
{
    startBody(Body::whole);
    // The view must be taken of the member after the move; the argument is gone when this returns.
    owned_ = std::move(body);
    whole_ = owned_;
}

void Response::writeShared(std::string_view body, std::shared_ptr<const void> owner)
{
    startBody(Body::whole);
    whole_ = body;
    retain(std::move(owner));
}

// Counts as an answer even if nothing is written to the stream, so the router tries no further
// route.
BodyStream& Response::openStream()
{
    startBody(Body::stream);
    return stream_;
}

void Response::sendFile(FileBody file)
{
    startBody(Body::file);
    file_ = std::move(file);
}

void Response::retain(std::shared_ptr<const void> owner)
{
    if (owner)
        retained_.push_back(std::move(owner));
}

void Response::discardBody()
{
    body_ = Body::none;
    owned_.clear();
    whole_ = {};
    stream_.clear();
    file_ = FileBody();
    truncated_ = false;
}

void Response::clear()
{
    // The body goes first, so that no view is left when the owners of its bytes are released
    // below.
    discardBody();
    status_ = 200;
    fields_.clear();
    retained_.clear();
}

}  // namespace platform::http
