#pragma once
// One HTTP request as handlers see it. The server keeps one Request per
// connection and refills it for every request, so its buffers are reused.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::http {

class Request {
public:
    Request() = default;
    // A request without headers, its target already parsed (handy in tests).
    Request(std::string_view method, std::string_view target, int version = 11);

    // Starts over with a new request line; `version` is 10 for HTTP/1.0, 11 for HTTP/1.1.
    void begin(std::string_view method, std::string_view target, int version);
    void addHeader(std::string_view name, std::string_view value);
    // Derives path and query from the target. Throws HttpError 400 for a target that is
    // neither origin nor absolute form, or whose path holds a malformed percent escape.
    void parseTarget();

    std::string_view method() const { return view(method_); }
    bool isHead() const { return method() == "HEAD"; }
    std::string_view target() const { return view(target_); }
    // Percent-decoded: it may hold any byte, "/" and NUL included.
    const std::string& path() const { return path_; }
    // As received, without the "?".
    std::string_view query() const { return view(query_); }
    int version() const { return version_; }

    // The first header of that name, compared without case; nothing when absent.
    std::optional<std::string_view> header(std::string_view name) const;
    bool hasHeader(std::string_view name) const { return header(name).has_value(); }

    // Route parameters, bound by the router; names compare with case.
    std::string_view param(std::string_view name) const;
    bool hasParam(std::string_view name) const;
    void setParam(std::string_view name, std::string_view value);
    void clearParams() { params_.clear(); }

private:
    // A piece of text_; offsets stay valid when text_ grows.
    struct Span {
        std::uint32_t offset = 0;
        std::uint32_t size = 0;
    };
    struct Field {
        Span name;
        Span value;
    };

    Span store(std::string_view text);
    std::string_view view(Span span) const { return {text_.data() + span.offset, span.size}; }

    std::string text_;  // the request line's parts and every header, back to back
    Span method_;
    Span target_;
    Span query_;
    std::vector<Field> fields_;
    std::string path_;
    int version_ = 11;
    std::vector<std::pair<std::string, std::string>> params_;
};

}  // namespace platform::http
