#include "html_writer.hpp"

#include <algorithm>
#include <charconv>

namespace {

// For every byte value its replacement; empty where the byte goes out unchanged.
using EscapeTable = std::array<std::string_view, 256>;

constexpr EscapeTable textEscapes()
{
    EscapeTable table{};
    table['&'] = "&amp;";
    table['<'] = "&lt;";
    table['>'] = "&gt;";
    table['\r'] = "&#13;";
    table['\n'] = "&#10;";
    return table;
}

constexpr EscapeTable attributeEscapes()
{
    EscapeTable table = textEscapes();
    table['"'] = "&quot;";
    table['\''] = "&#39;";
    return table;
}

constexpr EscapeTable TEXT_ESCAPES = textEscapes();
constexpr EscapeTable ATTRIBUTE_ESCAPES = attributeEscapes();

// Calls emit with the runs of unchanged bytes and the replacements, in order.
// Every byte the tables replace is ASCII, so this is right for UTF-8 text too.
template <class Emit>
void escape(std::string_view value, const EscapeTable& table, Emit emit)
{
    std::size_t runStart = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        std::string_view replacement = table[static_cast<unsigned char>(value[i])];
        if (replacement.empty()) {
            continue;
        }
        if (i > runStart) {
            emit(value.substr(runStart, i - runStart));
        }
        emit(replacement);
        runStart = i + 1;
    }
    if (runStart < value.size()) {
        emit(value.substr(runStart));
    }
}

}  // namespace

BodySink::~BodySink() = default;

void HtmlWriter::text(std::string_view value)
{
    escape(value, TEXT_ESCAPES, [this](std::string_view bytes) { copy(bytes); });
}

void HtmlWriter::attr(std::string_view value)
{
    escape(value, ATTRIBUTE_ESCAPES, [this](std::string_view bytes) { copy(bytes); });
}

void HtmlWriter::integer(long value)
{
    std::array<char, 24> digits;  // room for every long
    char* end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
    text(std::string_view(digits.data(), end));
}

void HtmlWriter::flush()
{
    if (used_ == 0) {
        return;
    }
    sink_.write(std::string_view(buffer_.data(), used_));
    used_ = 0;
}

void HtmlWriter::stable(std::string_view bytes)
{
    if (used_ + bytes.size() < DIRECT_WRITE_SIZE) {
        copy(bytes);
        return;
    }
    flush();
    sink_.writeStable(bytes);
}

void HtmlWriter::copy(std::string_view bytes)
{
    while (bytes.size() >= BUFFER_SIZE - used_) {
        std::size_t room = BUFFER_SIZE - used_;
        std::copy_n(bytes.data(), room, buffer_.data() + used_);
        bytes.remove_prefix(room);
        // Emptied only once the sink took it: after a failed write the bytes are still buffered.
        used_ = BUFFER_SIZE;
        sink_.write(std::string_view(buffer_.data(), BUFFER_SIZE));
        used_ = 0;
    }
    std::copy_n(bytes.data(), bytes.size(), buffer_.data() + used_);
    used_ += bytes.size();
}
