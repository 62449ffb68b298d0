/*
 * Collects an answer's body as an ordered list of pieces, which point either into its own blocks
 * or at the caller's stable text. Views handed out by forEachPiece are void after clear().
 */
#include "platform/http/body.hpp"

#include <algorithm>

#include <utility>

namespace platform::http {

// Returns at least 1, so the loop in write() always advances. A block kept by clear() is reused
// before a new one is allocated.
std::size_t GatheredBody::roomInBlock()
{
    if (blocksInUse_ == 0 || blockUsed_ == BLOCK_SIZE) {
        if (blocksInUse_ == blocks_.size())
            blocks_.push_back(std::make_unique_for_overwrite<char[]>(BLOCK_SIZE));
        ++blocksInUse_;
        blockUsed_ = 0;
    }
    return BLOCK_SIZE - blockUsed_;
}

void GatheredBody::write(std::string_view text)
{
    size_ += text.size();
    while (!text.empty()) {
        // Call this before computing `at`, as it may move on to another block. In an empty body,
        // 20000 bytes become pieces of 16384 and 3616.
        std::size_t count = std::min(text.size(), roomInBlock());
        char* at = blocks_[blocksInUse_ - 1].get() + blockUsed_;
        std::copy_n(text.data(), count, at);
        blockUsed_ += count;
        text.remove_prefix(count);
        // A copy right after the previous one in the same block extends its piece.
        if (!pieces_.empty() && pieces_.back().copy && pieces_.back().data + pieces_.back().size == at)
            pieces_.back().size += count;
        else
            pieces_.push_back({at, count, true});
    }
}

void GatheredBody::writeStable(std::string_view text)
{
    if (text.size() < REFERENCE_MINIMUM) {
        write(text);
        return;
    }
    pieces_.push_back({text.data(), text.size(), false});
    size_ += text.size();
}

void GatheredBody::clear()
{
    // Idle connections should not each hold the blocks of their largest page.
    if (blocks_.size() > 1)
        blocks_.resize(1);
    blocksInUse_ = 0;
    blockUsed_ = 0;
    pieces_.clear();
    size_ = 0;
}

FileBody::FileBody(int fd, std::uint64_t offset, std::uint64_t length)
    : fd_(fd), offset_(offset), length_(length)
{
}

}  // namespace platform::http
