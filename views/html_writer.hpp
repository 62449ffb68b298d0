#pragma once
// The output of a view: a 1024-byte buffer in front of the response body, with
// the two HTML escapings.
//
// Small writes are copied into the buffer, which goes to the sink each time it
// fills; a write that would bring the buffered bytes and its own length to 2048
// or more first flushes the buffer and then goes to the sink as it is, without
// a copy. Only fixed text and raw output take that path, so the bytes a writer
// hands over through writeStable are always fixed text or a document's content:
// the caller keeps the document alive until the answer has been sent.

#include <algorithm>
#include <array>
#include <concepts>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Where a rendered body goes: in the server the response's streamed body, in tests a string.
class BodySink {
public:
    virtual ~BodySink();
    // The bytes are copied before the call returns.
    virtual void write(std::string_view bytes) = 0;
    // The bytes stay valid until the answer has been sent, so the sink may keep a reference.
    virtual void writeStable(std::string_view bytes) { write(bytes); }
};

class HtmlWriter {
public:
    static constexpr std::size_t BUFFER_SIZE = 1024;
    static constexpr std::size_t DIRECT_WRITE_SIZE = 2 * BUFFER_SIZE;

    explicit HtmlWriter(BodySink& sink) : sink_(sink) {}
    HtmlWriter(const HtmlWriter&) = delete;
    HtmlWriter& operator=(const HtmlWriter&) = delete;

    // Markup and texts of the program itself, which must stay valid until the answer is sent.
    void fixed(std::string_view bytes) { stable(bytes); }

    // Element content: "&", "<", ">", carriage return and line feed escaped.
    void text(std::string_view value);
    // Inside a double-quoted attribute value: as text, and also double quote and apostrophe.
    void attr(std::string_view value);
    // HTML made elsewhere, unchanged; it must stay valid until the answer is sent.
    void raw(std::string_view value) { stable(value); }

    // An absent text writes nothing. (Templates, so that strings and literals take
    // the string_view forms instead of being ambiguous between the two.)
    template <std::same_as<std::optional<std::string>> T>
    void text(const T& value) { if (value) text(std::string_view(*value)); }
    template <std::same_as<std::optional<std::string>> T>
    void attr(const T& value) { if (value) attr(std::string_view(*value)); }
    template <std::same_as<std::optional<std::string>> T>
    void raw(const T& value) { if (value) raw(std::string_view(*value)); }

    // Decimal digits, through text escaping.
    void integer(long value);

    // Hands the buffered bytes to the sink; the render path calls it once at the end.
    void flush();

private:
    // The common case inline, so that fixed text of known length is copied without a call.
    void stable(std::string_view bytes)
    {
        if (bytes.size() < BUFFER_SIZE - used_)
            append(bytes);
        else
            stableOrFlush(bytes);
    }
    void copy(std::string_view bytes)
    {
        if (bytes.size() < BUFFER_SIZE - used_)
            append(bytes);
        else
            copyAndFlush(bytes);
    }
    // Bytes that fit without filling the buffer.
    void append(std::string_view bytes)
    {
        std::copy_n(bytes.data(), bytes.size(), buffer_.data() + used_);
        used_ += bytes.size();
    }
    void stableOrFlush(std::string_view bytes);
    void copyAndFlush(std::string_view bytes);
    template <char... Specials>
    void escaped(std::string_view value);
    template <char... Specials>
    const char* copyPlain(const char* at, const char* end);

    BodySink& sink_;
    std::array<char, BUFFER_SIZE> buffer_;
    std::size_t used_ = 0;
};
