#pragma once
// Bodies a Response can carry besides a plain string: a streamed body gathered into
// few large pieces, and an open file.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

// Gathers a streamed body: copied text goes into one growing buffer, long stable
// text is referenced, so a page leaves as a handful of large pieces.
class GatheredBody final : public BodyStream {
public:
    // Stable text shorter than this is copied: a reference costs a piece of its own.
    static constexpr std::size_t REFERENCE_MINIMUM = 512;
    // clear() keeps a buffer up to this size for the next answer.
    static constexpr std::size_t RETAINED_CAPACITY = 16384;

    void write(std::string_view text) override;
    void writeStable(std::string_view text) override;

    void clear();
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    template <class Visit>
    void forEachPiece(Visit&& visit) const
    {
        for (const Piece& piece : pieces_)
            visit(piece.stable ? std::string_view(piece.stable, piece.size)
                               : std::string_view(copies_.data() + piece.offset, piece.size));
    }

private:
    struct Piece {
        const char* stable;  // null: the piece lies in copies_ at offset
        std::size_t offset;
        std::size_t size;
    };

    std::string copies_;
    std::vector<Piece> pieces_;
    std::size_t size_ = 0;
};

// A file opened for an answer, owned until the answer has been sent.
class FileBody {
public:
    FileBody() = default;
    // Takes over `fd`; sends `length` bytes from `offset` on.
    FileBody(int fd, std::uint64_t offset, std::uint64_t length);
    FileBody(FileBody&& other) noexcept;
    FileBody& operator=(FileBody&& other) noexcept;
    ~FileBody();

    int fd() const { return fd_; }
    std::uint64_t offset() const { return offset_; }
    std::uint64_t length() const { return length_; }
    // Gives up ownership of the descriptor.
    int release() noexcept;

private:
    void close() noexcept;

    int fd_ = -1;
    std::uint64_t offset_ = 0;
    std::uint64_t length_ = 0;
};

}  // namespace platform::http
