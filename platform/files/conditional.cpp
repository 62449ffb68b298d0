/*
 * Derives a file's validator and weighs the conditional and range headers of a request against it.
 * The tag-list headers share one matching loop and differ only in the comparison passed in;
 * If-Range holds a single value and is compared directly. The file server builds the tag first,
 * then tests the preconditions, then the 304 case, and reads a range only after If-Range has
 * agreed to it. No state is kept between calls, and text that cannot be read becomes an ordinary
 * result instead of an exception.
 */
#include "platform/files/conditional.hpp"

#include "platform/http/ascii.hpp"
#include "platform/http/date.hpp"

#include <charconv>

namespace platform::files {

using http::parseHttpDate;

namespace {

void appendHex(std::string& out, std::uint64_t value)
{
    // Sixteen hex digits hold the largest 64-bit value, so to_chars cannot run out of room and its
    // error code goes unread. It writes no terminator, hence the append up to result.ptr.
    char digits[17];
    auto result = std::to_chars(digits, digits + sizeof digits, value, 16);
    out.append(digits, result.ptr);
}

// Weak comparison: "W/" is ignored on both sides.
bool sameTagIgnoringWeakness(std::string_view a, std::string_view b)
{
    if (a.substr(0, 2) == "W/")
        a.remove_prefix(2);
    if (b.substr(0, 2) == "W/")
        b.remove_prefix(2);
    return a == b;
}

// Strong comparison: a weak tag matches nothing.
bool sameTagStrongly(std::string_view a, std::string_view b) { return a.substr(0, 2) != "W/" && a == b; }

bool tagListMatches(std::string_view list, std::string_view etag,
                    bool (*same)(std::string_view, std::string_view) = sameTagIgnoringWeakness)
{
    if (ascii::trimWhitespace(list) == "*")
        return true;
    while (!list.empty()) {
        // Tags from entityTag contain no comma, so cutting at commas cannot split the one sought.
        // Without a further comma, substr(0, npos) takes the rest.
        std::size_t comma = list.find(',');
        if (same(ascii::trimWhitespace(list.substr(0, comma)), etag))
            return true;
        if (comma == std::string_view::npos)
            break;
        list.remove_prefix(comma + 1);
    }
    return false;
}

// A decimal number filling the whole text; nothing on overflow or a stray byte.
std::optional<std::uint64_t> parseNumber(std::string_view text)
{
    if (text.empty() || !ascii::isDigit(text.front()))
        return std::nullopt;
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first non-digit and still reports success, so "12x" is caught only
    // by comparing `end`.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

}  // namespace

std::string entityTag(const FileFacts& file)
{
    std::string tag = "\"";
    appendHex(tag, file.inode);
    tag.push_back('-');
    appendHex(tag, file.size);
    tag.push_back('-');
    // Nanoseconds since the epoch in one number: inode 0x1a, size 0x400 and a time of exactly 1 s
    // give "1a-400-3b9aca00". The casts keep the arithmetic unsigned.
    appendHex(tag, static_cast<std::uint64_t>(file.modifiedSeconds) * 1000000000u +
                       static_cast<std::uint64_t>(file.modifiedNanoseconds));
    tag.push_back('"');
    return tag;
}

bool preconditionFailed(std::optional<std::string_view> ifMatch, std::optional<std::string_view> ifUnmodifiedSince,
                        std::string_view etag, std::time_t modified)
{
    if (ifMatch)
        return !tagListMatches(*ifMatch, etag, sameTagStrongly);
    if (!ifUnmodifiedSince)
        return false;
    auto since = parseHttpDate(ascii::trimWhitespace(*ifUnmodifiedSince));
    // Both sides count whole seconds; a file modified in the very second named still passes.
    return since && modified > *since;
}

bool isNotModified(std::optional<std::string_view> ifNoneMatch, std::optional<std::string_view> ifModifiedSince,
                   std::string_view etag, std::time_t modified, std::time_t now)
{
    if (ifNoneMatch)
        return tagListMatches(*ifNoneMatch, etag);
    if (!ifModifiedSince)
        return false;
    auto since = parseHttpDate(ascii::trimWhitespace(*ifModifiedSince));
    return since && *since <= now && modified <= *since;
}

bool rangeStillValid(std::optional<std::string_view> ifRange, std::string_view etag, std::time_t modified)
{
    if (!ifRange)
        return true;
    std::string_view value = ascii::trimWhitespace(*ifRange);
    // A quote or "W/" marks a tag, anything else is read as a date. Plain equality suffices for
    // the strong comparison, since entityTag never produces a "W/" tag.
    if (!value.empty() && (value.front() == '"' || value.substr(0, 2) == "W/"))
        return value == etag;
    auto date = parseHttpDate(value);
    return date && *date == modified;
}

ByteRange parseRange(std::string_view header, std::uint64_t size)
{
    ByteRange whole;
    header = ascii::trimWhitespace(header);
    std::size_t equals = header.find('=');
    if (equals == std::string_view::npos ||
        !ascii::equalsIgnoringCase(ascii::trimWhitespace(header.substr(0, equals)), "bytes"))
        return whole;
    std::string_view rangeText = ascii::trimWhitespace(header.substr(equals + 1));
    if (rangeText.find(',') != std::string_view::npos)
        return whole;
    std::size_t dash = rangeText.find('-');
    if (dash == std::string_view::npos)
        return whole;
    std::string_view firstText = ascii::trimWhitespace(rangeText.substr(0, dash));
    std::string_view lastText = ascii::trimWhitespace(rangeText.substr(dash + 1));

    ByteRange range{ByteRange::Kind::partial, 0, 0};
    if (firstText.empty()) {
        // "-n": the last n bytes.
        auto suffix = parseNumber(lastText);
        if (!suffix)
            return whole;
        // A partial range must hold at least one byte: the server computes its last position as
        // first + length - 1.
        if (*suffix == 0 || size == 0)
            return {ByteRange::Kind::unsatisfiable, 0, 0};
        // For 1000 bytes, "-200" gives first 800 and length 200; "-5000" is cut to the whole 1000.
        range.length = std::min(*suffix, size);
        range.first = size - range.length;
        return range;
    }
    auto first = parseNumber(firstText);
    if (!first)
        return whole;
    // Size 0 is set apart because size - 1 would wrap around; the test against `size` below then
    // refuses every start.
    std::uint64_t last = size == 0 ? 0 : size - 1;
    if (!lastText.empty()) {
        auto given = parseNumber(lastText);
        if (!given || *given < *first)
            return whole;
        last = std::min(*given, last);
    }
    // Must precede the subtraction: with first < size, `last` cannot be below `first`. For 1000
    // bytes, "900-2000" ends at 999 and has length 100.
    if (*first >= size)
        return {ByteRange::Kind::unsatisfiable, 0, 0};
    range.first = *first;
    range.length = last - *first + 1;
    return range;
}

}  // namespace platform::files
