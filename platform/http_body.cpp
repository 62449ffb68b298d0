/*
 * Gathers a streamed body into an ordered list of pieces, some copied into one buffer and some
 * referenced in place, and owns the descriptor of a file body until it is moved, released or
 * closed.
 */
#include "platform/http_body.hpp"

#include <unistd.h>

#include <utility>

namespace platform::http {

void GatheredBody::write(std::string_view text)
{
    if (text.empty())
        return;
    // Copied text lands at the end of copies_, so a copied last piece can simply grow. Writing 10
    // bytes, then 600 stable ones, then 5 gives three pieces, the last at offset 10.
    if (!pieces_.empty() && !pieces_.back().stable) {
        pieces_.back().size += text.size();
    } else {
        // An offset rather than a pointer, because copies_ may reallocate as it grows.
        pieces_.push_back({nullptr, copies_.size(), text.size()});
    }
    copies_.append(text);
    size_ += text.size();
}

void GatheredBody::writeStable(std::string_view text)
{
    if (text.size() < REFERENCE_MINIMUM) {
        write(text);
        return;
    }
    pieces_.push_back({text.data(), 0, text.size()});
    size_ += text.size();
}

void GatheredBody::clear()
{
    // Reused for the next answer, unless it grew large: idle connections should not
    // each hold the buffer of their largest page.
    if (copies_.capacity() > RETAINED_CAPACITY)
        std::string().swap(copies_);
    copies_.clear();
    pieces_.clear();
    size_ = 0;
}

FileBody::FileBody(int fd, std::uint64_t offset, std::uint64_t length)
    : fd_(fd), offset_(offset), length_(length)
{
}

FileBody::FileBody(FileBody&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), offset_(other.offset_), length_(other.length_)
{
}

FileBody& FileBody::operator=(FileBody&& other) noexcept
{
    // Self-assignment would otherwise close the descriptor it is about to keep.
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
        offset_ = other.offset_;
        length_ = other.length_;
    }
    return *this;
}

FileBody::~FileBody() { close(); }

int FileBody::release() noexcept { return std::exchange(fd_, -1); }

void FileBody::close() noexcept
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

}  // namespace platform::http
