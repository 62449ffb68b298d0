#pragma once
// The answer a handler builds. Handlers run to completion without waiting, so the
// whole answer is collected here first; the connection then sends it, status line,
// headers and body together. The server keeps one Response per connection and
// clears it after every answer, so its buffers are reused.
//
// Ownership: write() owns its body; writeShared() and BodyStream::writeStable() only
// refer to bytes, whose owner must be kept alive with retain() (or writeShared's
// owner) until the answer has been sent.

#include "platform/http/body.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::http {

class Response {
public:
    enum class Body { none, whole, stream, file };

    Response() = default;
    Response(const Response&) = delete;
    Response& operator=(const Response&) = delete;

    // 200 unless set; throws std::invalid_argument outside 100..599.
    void setStatus(int status);
    int status() const { return status_; }

    // Replaces a header of the same name (compared without case) or adds one. Throws
    // std::invalid_argument for a name that is no token, a value with CR, LF or NUL, and
    // for Content-Length and Transfer-Encoding, which the server sets from the body.
    void setHeader(std::string_view name, std::string_view value);
    void setContentType(std::string_view type) { setHeader("Content-Type", type); }
    std::optional<std::string_view> header(std::string_view name) const;

    // Each of these answers the request; answering twice throws std::logic_error.
    void write(std::string body);
    void writeShared(std::string_view body, std::shared_ptr<const void> owner);
    // Chunked on HTTP/1.1, ended by closing the connection on HTTP/1.0.
    BodyStream& openStream();
    void sendFile(FileBody file);

    // Keeps an object alive until the answer has been sent.
    void retain(std::shared_ptr<const void> owner);
    bool answered() const { return body_ != Body::none; }

    // The server's side.
    Body body() const { return body_; }
    // Every header set, each as "Name: value\r\n".
    std::string_view fieldText() const { return fields_; }
    std::string_view wholeBody() const { return whole_; }
    const GatheredBody& stream() const { return stream_; }
    const FileBody& file() const { return file_; }
    // A handler failed after opening the stream: what was gathered goes out, the
    // end of the body does not, and the connection closes.
    void truncate() { truncated_ = true; }
    bool truncated() const { return truncated_; }
    // Drops the body for the error page; status, headers and retained objects stay.
    void discardBody();
    void clear();

private:
    void startBody(Body kind);

    int status_ = 200;
    std::string fields_;
    Body body_ = Body::none;
    std::string owned_;
    std::string_view whole_;
    GatheredBody stream_;
    FileBody file_;
    bool truncated_ = false;
    std::vector<std::shared_ptr<const void>> retained_;
};

}  // namespace platform::http
