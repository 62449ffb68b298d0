#pragma once
// Reading a whole file as UTF-8 text.

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace platform {

// The file's bytes are not UTF-8 text.
class EncodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The offset of the first byte that does not begin a well-formed UTF-8 sequence:
// overlong forms, surrogates and code points above U+10FFFF are ill-formed.
// Empty when the whole text is well-formed.
std::optional<std::size_t> findInvalidUtf8(std::string_view text);

// The file's bytes, unchanged. std::system_error naming the file when it cannot be
// read; std::runtime_error naming it when it is no regular file (a named pipe, a
// device); EncodingError naming the file when the bytes are not UTF-8 or begin with
// a UTF-16 or UTF-32 byte-order mark.
std::string readTextFile(const std::string& path);

}  // namespace platform
