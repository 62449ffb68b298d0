#pragma once
// Bodies a Response can carry besides a plain string: a streamed body gathered into
// few large pieces, and an open file.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/file_descriptor.hpp"

namespace platform::http {

// Where a handler writes a streamed body.
class BodyStream {
public:
    // Copies the text.
    virtual void write(std::string_view text) = 0;
    // May keep a reference instead of a copy: the text must stay valid until the answer
    // has been sent (a literal, or bytes whose owner the response retains).
    virtual void writeStable(std::string_view text) = 0;

protected:
    ~BodyStream() = default;
};

// Gathers a streamed body: copied text goes into blocks of fixed size, long stable
// text is referenced, so a page leaves as a handful of large pieces. Blocks never
// move, so a copy is made once, and pieces point straight into them.
class GatheredBody final : public BodyStream {
public:
    // Stable text shorter than this is copied: a reference costs a piece of its own.
    static constexpr std::size_t REFERENCE_MINIMUM = 512;
    // Copies go into blocks of this size; clear() keeps the first for the next answer,
    // so that an idle connection holds no more than one.
    static constexpr std::size_t BLOCK_SIZE = 16384;

    void write(std::string_view text) override;
    void writeStable(std::string_view text) override;

    void clear();
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    template <class Visit>
    void forEachPiece(Visit&& visit) const
    {
        for (const Piece& piece : pieces_)
            visit(std::string_view(piece.data, piece.size));
    }

private:
    struct Piece {
        const char* data;
        std::size_t size;
        bool copy;
    };

    // Room left in the last block, after taking a new one when it is full.
    std::size_t roomInBlock();

    std::vector<std::unique_ptr<char[]>> blocks_;
    std::size_t blocksInUse_ = 0;
    std::size_t blockUsed_ = 0;  // bytes taken in the last block in use
    std::vector<Piece> pieces_;
    std::size_t size_ = 0;
};

// A file opened for an answer, owned until the answer has been sent.
class FileBody {
public:
    FileBody() = default;
    // Takes over `fd`; sends `length` bytes from `offset` on.
    FileBody(int fd, std::uint64_t offset, std::uint64_t length);

    int fd() const { return fd_.get(); }
    std::uint64_t offset() const { return offset_; }
    std::uint64_t length() const { return length_; }
    // Gives up ownership of the descriptor.
    int release() noexcept { return fd_.release(); }

private:
    FileDescriptor fd_;
    std::uint64_t offset_ = 0;
    std::uint64_t length_ = 0;
};

}  // namespace platform::http
