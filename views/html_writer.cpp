#include "html_writer.hpp"

#include <algorithm>
#include <bit>
#include <charconv>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr std::string_view replacementOf(char special)
{
    switch (special) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '\r': return "&#13;";
    case '\n': return "&#10;";
    case '"': return "&quot;";
    case '\'': return "&#39;";
    }
    return {};
}

// The first of the bytes at or after `at` that is one of Specials, or end. Most text
// has none of them, so with SSE2 (every x86-64) it looks at sixteen bytes at a time.
template <char... Specials>
const char* findAny(const char* at, const char* end)
{
#if defined(__SSE2__)
    for (; end - at >= 16; at += 16) {
        __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        __m128i hits = _mm_setzero_si128();
        ((hits = _mm_or_si128(hits, _mm_cmpeq_epi8(block, _mm_set1_epi8(Specials)))), ...);
        if (int mask = _mm_movemask_epi8(hits))
            return at + std::countr_zero(static_cast<unsigned>(mask));
    }
#endif
    while (at != end && ((*at != Specials) && ...))
        ++at;
    return at;
}

// Calls emit with the runs of unchanged bytes and the replacements, in order.
// Every byte replaced is ASCII, so this is right for UTF-8 text too.
template <char... Specials, class Emit>
void escape(std::string_view value, Emit emit)
{
    const char* at = value.data();
    const char* end = at + value.size();
    for (;;) {
        const char* special = findAny<Specials...>(at, end);
        if (special != at)
            emit(std::string_view(at, static_cast<std::size_t>(special - at)));
        if (special == end)
            return;
        emit(replacementOf(*special));
        at = special + 1;
    }
}

}  // namespace

BodySink::~BodySink() = default;

void HtmlWriter::text(std::string_view value)
{
    escape<'&', '<', '>', '\r', '\n'>(value, [this](std::string_view bytes) { copy(bytes); });
}

void HtmlWriter::attr(std::string_view value)
{
    escape<'&', '<', '>', '\r', '\n', '"', '\''>(value, [this](std::string_view bytes) { copy(bytes); });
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
