#include "views/html_writer.hpp"

#include <algorithm>
#include <array>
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

#if defined(__SSE2__)
// 0xff in every byte of the block that is one of Specials, 0 in the others.
template <char... Specials>
__m128i specialBytes(__m128i block)
{
    __m128i hits = _mm_setzero_si128();
    ((hits = _mm_or_si128(hits, _mm_cmpeq_epi8(block, _mm_set1_epi8(Specials)))), ...);
    return hits;
}
#endif

// The first of the bytes at or after `at` that is one of Specials, or end. Most text
// has none of them, so with SSE2 (every x86-64) it looks at sixteen bytes at a time.
template <char... Specials>
const char* findAny(const char* at, const char* end)
{
#if defined(__SSE2__)
    for (; end - at >= 16; at += 16) {
        __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        if (int mask = _mm_movemask_epi8(specialBytes<Specials...>(block)))
            return at + std::countr_zero(static_cast<unsigned>(mask));
    }
#endif
    // One look-up per byte rather than a comparison with each special one.
    static constexpr std::array<bool, 256> SPECIAL = [] {
        std::array<bool, 256> special{};
        ((special[static_cast<unsigned char>(Specials)] = true), ...);
        return special;
    }();
    while (at != end && !SPECIAL[static_cast<unsigned char>(*at)])
        ++at;
    return at;
}

}  // namespace

BodySink::~BodySink() = default;

// Every byte replaced is ASCII, so this is right for UTF-8 text too.
template <char... Specials>
void HtmlWriter::escaped(std::string_view value)
{
    const char* at = value.data();
    const char* end = at + value.size();
    for (;;) {
        at = copyPlain<Specials...>(at, end);
        if (at == end)
            return;
        copy(replacementOf(*at));
        ++at;
    }
}

// Copies the bytes up to the next special one and returns where it stands (or end).
// With SSE2, while the buffer has room it copies sixteen bytes at a time as it
// searches, counting only those before a special one: one pass over the text.
template <char... Specials>
const char* HtmlWriter::copyPlain(const char* at, const char* end)
{
#if defined(__SSE2__)
    for (; end - at >= 16 && BUFFER_SIZE - used_ >= 16; at += 16, used_ += 16) {
        __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(buffer_.data() + used_), block);
        if (int mask = _mm_movemask_epi8(specialBytes<Specials...>(block))) {
            auto plain = static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(mask)));
            used_ += plain;
            return at + plain;
        }
    }
#endif
    // Near the end of the value or of the buffer.
    const char* special = findAny<Specials...>(at, end);
    copy(std::string_view(at, static_cast<std::size_t>(special - at)));
    return special;
}

void HtmlWriter::text(std::string_view value)
{
    escaped<'&', '<', '>', '\r', '\n'>(value);
}

void HtmlWriter::attr(std::string_view value)
{
    escaped<'&', '<', '>', '\r', '\n', '"', '\''>(value);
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

void HtmlWriter::stableOrFlush(std::string_view bytes)
{
    if (used_ + bytes.size() < DIRECT_WRITE_SIZE) {
        copyAndFlush(bytes);
        return;
    }
    flush();
    sink_.writeStable(bytes);
}

void HtmlWriter::copyAndFlush(std::string_view bytes)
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
    append(bytes);
}
