#pragma once
// Validators, conditional requests and byte ranges of the file server, each a pure
// function of header texts and file facts.

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace platform::files {

struct FileFacts {
    std::uint64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;
    std::uint64_t inode = 0;
};

// A strong entity tag, quotes included; it changes whenever size, time or inode do.
std::string entityTag(const FileFacts& file);

// Whether the request's preconditions fail (412), evaluated before any other:
// If-Match decides when present (strong comparison, "*" matches), otherwise
// If-Unmodified-Since does; a date that does not parse is ignored.
bool preconditionFailed(std::optional<std::string_view> ifMatch, std::optional<std::string_view> ifUnmodifiedSince,
                        std::string_view etag, std::time_t modified);

// Whether GET or HEAD may answer 304: If-None-Match decides when present (weak
// comparison, "*" matches), otherwise If-Modified-Since does. A date later than
// `now`, the server's clock, says nothing about the file and is ignored.
bool isNotModified(std::optional<std::string_view> ifNoneMatch, std::optional<std::string_view> ifModifiedSince,
                   std::string_view etag, std::time_t modified, std::time_t now);

// Whether a Range header is to be honoured under If-Range: a strong tag must match
// exactly, a date must equal the modification time.
bool rangeStillValid(std::optional<std::string_view> ifRange, std::string_view etag, std::time_t modified);

struct ByteRange {
    enum class Kind {
        whole,          // no usable Range header: send everything
        partial,        // send `length` bytes from `first` on
        unsatisfiable,  // 416
    };
    Kind kind = Kind::whole;
    std::uint64_t first = 0;
    std::uint64_t length = 0;
};

// Reads a Range header for a body of `size` bytes. Only a single range is honoured;
// a malformed header, another unit or several ranges give `whole`.
ByteRange parseRange(std::string_view header, std::uint64_t size);

}  // namespace platform::files
