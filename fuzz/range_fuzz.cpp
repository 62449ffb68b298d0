// The file server's Range and conditional request headers: a range it honours lies
// inside the file, it is the range the header asks for, and the validators compare
// as they should whatever the header texts.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <regex>
#include <string>
#include <string_view>

#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz_check.hpp"
#include "platform/files/conditional.hpp"
#include "platform/http/date.hpp"

namespace files = platform::files;
namespace http = platform::http;
using Kind = files::ByteRange::Kind;

namespace {

// The last second of the year 9999, the latest an HTTP date writes in four digits.
constexpr std::time_t LATEST_DATE = 253402300799;
// The first second of 1900, the earliest an HTTP date is read for.
constexpr std::time_t EARLIEST_DATE = -2208988800;

constexpr std::size_t MAX_COMPARED_HEADER = 128;

// A decimal number, or nothing when it does not fit 64 bits.
std::optional<std::uint64_t> number(const std::string& digits)
{
    unsigned __int128 value = 0;
    for (char digit : digits) {
        value = value * 10 + static_cast<unsigned>(digit - '0');
        if (value > UINT64_MAX)
            return std::nullopt;
    }
    return static_cast<std::uint64_t>(value);
}

// One "bytes" range as the header spells it, read for a body of `size` bytes; a
// header of another form, several ranges or numbers beyond 64 bits are not honoured.
files::ByteRange expectedRange(const std::string& header, std::uint64_t size)
{
    static const std::regex ONE_RANGE(R"(^[ \t]*[bB][yY][tT][eE][sS][ \t]*=[ \t]*(\d*)[ \t]*-[ \t]*(\d*)[ \t]*$)");
    const files::ByteRange whole;
    const files::ByteRange unsatisfiable{Kind::unsatisfiable, 0, 0};
    std::smatch m;
    if (!std::regex_match(header, m, ONE_RANGE) || (m[1].length() == 0 && m[2].length() == 0))
        return whole;
    const auto first = number(m[1].str());
    const auto last = number(m[2].str());
    if (!first || !last)
        return whole;
    if (m[1].length() == 0) {
        // The last n bytes.
        if (*last == 0 || size == 0)
            return unsatisfiable;
        const std::uint64_t length = std::min(*last, size);
        return {Kind::partial, size - length, length};
    }
    if (m[2].length() != 0 && *last < *first)
        return whole;
    if (*first >= size)
        return unsatisfiable;
    const std::uint64_t end = m[2].length() == 0 ? size - 1 : std::min(*last, size - 1);
    return {Kind::partial, *first, end - *first + 1};
}

void checkRange(const std::string& header, std::uint64_t size)
{
    const files::ByteRange range = files::parseRange(header, size);
    if (range.kind == Kind::partial)
        FUZZ_CHECK(range.length >= 1 && range.first < size && range.length <= size - range.first);
    // The regular expression grows slow and deep on long runs of blanks.
    if (header.size() > MAX_COMPARED_HEADER)
        return;
    const files::ByteRange wanted = expectedRange(header, size);
    FUZZ_CHECK(range.kind == wanted.kind && range.first == wanted.first && range.length == wanted.length);
}

std::optional<std::string> maybeHeader(FuzzedDataProvider& input)
{
    if (!input.ConsumeBool())
        return std::nullopt;
    return input.ConsumeRandomLengthString(96);
}

std::optional<std::string_view> view(const std::optional<std::string>& text)
{
    return text ? std::optional<std::string_view>(*text) : std::nullopt;
}

std::string_view trim(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// A date that reads back as the same second when written again.
void checkDate(std::string_view text)
{
    const auto date = http::parseHttpDate(text);
    if (date && *date >= EARLIEST_DATE && *date <= LATEST_DATE)
        FUZZ_CHECK(http::parseHttpDate(http::formatHttpDate(*date)) == date);
}

void checkValidators(const files::FileFacts& file, const std::optional<std::string>& ifNoneMatch,
                     const std::optional<std::string>& ifModifiedSince, const std::optional<std::string>& ifRange)
{
    const std::string etag = files::entityTag(file);
    FUZZ_CHECK(etag.size() >= 2 && etag.front() == '"' && etag.back() == '"');
    FUZZ_CHECK(etag.find_first_not_of("0123456789abcdef-", 1) == etag.size() - 1);
    const std::time_t modified = file.modifiedSeconds;
    const std::string date = http::formatHttpDate(modified);
    const std::string later = http::formatHttpDate(modified + 1);

    // The server's clock, here just late enough for `later` to be no date in the future.
    const std::time_t now = modified + 1;

    // If-None-Match decides alone when it is there.
    FUZZ_CHECK(files::isNotModified(etag, ifModifiedSince, etag, modified, now));
    FUZZ_CHECK(files::isNotModified("W/" + etag, ifModifiedSince, etag, modified, now));
    const bool notModified = files::isNotModified(view(ifNoneMatch), view(ifModifiedSince), etag, modified, now);
    if (ifNoneMatch) {
        FUZZ_CHECK(notModified == files::isNotModified(*ifNoneMatch, std::nullopt, etag, modified, now));
    } else {
        const auto since = ifModifiedSince ? http::parseHttpDate(trim(*ifModifiedSince)) : std::nullopt;
        FUZZ_CHECK(notModified == (since && *since <= now && modified <= *since));
    }
    FUZZ_CHECK(files::isNotModified(std::nullopt, date, etag, modified, now));
    FUZZ_CHECK(files::isNotModified(std::nullopt, later, etag, modified, now));
    FUZZ_CHECK(!files::isNotModified(std::nullopt, http::formatHttpDate(now + 1), etag, modified, now));
    if (modified > EARLIEST_DATE)
        FUZZ_CHECK(!files::isNotModified(std::nullopt, http::formatHttpDate(modified - 1), etag, modified, now));

    // If-Match compares strongly and decides alone; If-Unmodified-Since fails only
    // for a file changed after its date.
    FUZZ_CHECK(!files::preconditionFailed(etag, ifModifiedSince, etag, modified));
    FUZZ_CHECK(files::preconditionFailed("W/" + etag, std::nullopt, etag, modified));
    FUZZ_CHECK(!files::preconditionFailed("*", later, etag, modified));
    FUZZ_CHECK(!files::preconditionFailed(std::nullopt, date, etag, modified));
    if (modified > EARLIEST_DATE)
        FUZZ_CHECK(files::preconditionFailed(std::nullopt, http::formatHttpDate(modified - 1), etag, modified));

    // If-Range: only the strong tag itself or the very modification time.
    FUZZ_CHECK(files::rangeStillValid(std::nullopt, etag, modified));
    FUZZ_CHECK(files::rangeStillValid(etag, etag, modified));
    FUZZ_CHECK(!files::rangeStillValid("W/" + etag, etag, modified));
    FUZZ_CHECK(files::rangeStillValid(date, etag, modified));
    FUZZ_CHECK(!files::rangeStillValid(later, etag, modified));
    // Any other If-Range names a different version of the file.
    if (ifRange && files::rangeStillValid(*ifRange, etag, modified))
        FUZZ_CHECK(trim(*ifRange) == etag || http::parseHttpDate(trim(*ifRange)) == modified);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    files::FileFacts file;
    file.size = input.ConsumeBool() ? input.ConsumeIntegralInRange<std::uint64_t>(0, 4096)
                                    : input.ConsumeIntegral<std::uint64_t>();
    file.inode = input.ConsumeIntegral<std::uint64_t>();
    // Modification times an HTTP date can state, to the second.
    file.modifiedSeconds = input.ConsumeIntegralInRange<std::int64_t>(EARLIEST_DATE + 1, LATEST_DATE - 1);
    file.modifiedNanoseconds = input.ConsumeIntegralInRange<std::int64_t>(0, 999'999'999);
    const auto ifNoneMatch = maybeHeader(input);
    const auto ifModifiedSince = maybeHeader(input);
    const auto ifRange = maybeHeader(input);
    const std::string range = input.ConsumeRemainingBytesAsString();

    checkRange(range, file.size);
    if (ifModifiedSince)
        checkDate(*ifModifiedSince);
    if (ifRange)
        checkDate(*ifRange);
    checkValidators(file, ifNoneMatch, ifModifiedSince, ifRange);
    return 0;
}
