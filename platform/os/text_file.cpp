#include "platform/os/text_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "platform/os/file_descriptor.hpp"

namespace platform {

namespace {

[[noreturn]] void readFailed(const std::string& path)
{
    throw std::system_error(errno, std::generic_category(), "Cannot read " + path);
}

// The byte-order marks that say a text is in another encoding; UTF-32 LE before UTF-16 LE.
std::string_view foreignByteOrderMark(std::string_view text)
{
    using namespace std::string_view_literals;
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 4> marks{{
        {"\x00\x00\xFE\xFF"sv, "UTF-32"},
        {"\xFF\xFE\x00\x00"sv, "UTF-32"},
        {"\xFE\xFF"sv, "UTF-16"},
        {"\xFF\xFE"sv, "UTF-16"},
    }};
    for (const auto& [mark, encoding] : marks) {
        if (text.starts_with(mark))
            return encoding;
    }
    return {};
}

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

std::optional<std::size_t> findInvalidUtf8(std::string_view text)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    for (std::size_t at = 0; at < size;) {
        unsigned char lead = bytes[at];
        if (lead < 0x80) {
            ++at;
            continue;
        }
        // The length of the sequence and the range its second byte must lie in, which
        // is what rules out overlong forms, surrogates and code points above U+10FFFF.
        std::size_t length = 0;
        unsigned char low = 0x80, high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0)
                low = 0xA0;
            else if (lead == 0xED)
                high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0)
                low = 0x90;
            else if (lead == 0xF4)
                high = 0x8F;
        } else {
            return at;
        }
        if (size - at < length || bytes[at + 1] < low || bytes[at + 1] > high)
            return at;
        for (std::size_t i = 2; i < length; ++i) {
            if (!isContinuation(bytes[at + i]))
                return at;
        }
        at += length;
    }
    return std::nullopt;
}

std::string readTextFile(const std::string& path)
{
    // O_NONBLOCK: a named pipe in place of the file must not hold the caller up until
    // some writer comes; what is not a regular file is refused before reading.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.get() < 0)
        readFailed(path);
    struct stat info;
    if (::fstat(file.get(), &info) != 0)
        readFailed(path);
    if (S_ISDIR(info.st_mode)) {
        errno = EISDIR;
        readFailed(path);
    }
    if (!S_ISREG(info.st_mode))
        throw std::runtime_error("Cannot read " + path + ": it is not a regular file");
    std::string text;
    std::array<char, 65536> buffer;
    for (;;) {
        ssize_t count = ::read(file.get(), buffer.data(), buffer.size());
        if (count == 0)
            break;
        if (count < 0) {
            if (errno == EINTR)
                continue;
            readFailed(path);
        }
        text.append(buffer.data(), static_cast<std::size_t>(count));
    }

    if (auto encoding = foreignByteOrderMark(text); !encoding.empty())
        throw EncodingError(path + " is not UTF-8 text: it begins with a " + std::string(encoding) +
                            " byte-order mark");
    if (auto offset = findInvalidUtf8(text))
        throw EncodingError(path + " is not UTF-8 text: invalid byte sequence at offset " + std::to_string(*offset));
    return text;
}

}  // namespace platform
