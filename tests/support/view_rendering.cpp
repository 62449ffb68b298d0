/*
 * Loads expected documents and compares them with rendered output, turning a mismatch into a gtest
 * failure that shows the first differing line from both sides.
 */
#include "view_rendering.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

constexpr std::string_view WRITTEN_DOMAIN = "tovik.example";

// Line feeds need no case here, since lineAt cuts the line before them.
std::string visible(std::string_view line)
{
    std::string shown;
    for (char c : line) {
        switch (c) {
        case '\t': shown += "\\t"; break;
        case '\r': shown += "\\r"; break;
        default: shown += c;
        }
    }
    return shown;
}

// The line of text that holds the byte at offset: from the line feed before it to the one at or after it.
std::string_view lineAt(std::string_view text, std::size_t offset)
{
    // In "ab\ncd", offset 3 searches back from 2, finds the line feed there and starts at 3,
    // giving "cd". Offset 2, the line feed itself, belongs to "ab". Offset 0 is handled apart
    // because offset - 1 would wrap around to the largest size.
    std::size_t start = text.rfind('\n', offset == 0 ? 0 : offset - 1);
    start = (start == std::string_view::npos || offset == 0) ? 0 : start + 1;
    std::size_t end = text.find('\n', offset);
    return text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

}  // namespace

std::string readExpectedDocument(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw std::runtime_error("Cannot open the expected document " + path);
    }
    std::ostringstream text;
    text << file.rdbuf();
    std::string document = text.str();
    // The search goes on behind the inserted domain. Otherwise a SITE_DOMAIN that contains the
    // written one would be found and replaced again without end.
    for (std::size_t at = document.find(WRITTEN_DOMAIN); at != std::string::npos;
         at = document.find(WRITTEN_DOMAIN, at + std::string_view(SITE_DOMAIN).size())) {
        document.replace(at, WRITTEN_DOMAIN.size(), SITE_DOMAIN);
    }
    return document;
}

::testing::AssertionResult sameDocument(const std::string& expected, const std::string& actual)
{
    if (expected == actual) {
        return ::testing::AssertionSuccess();
    }
    // mismatch with four iterators stops at the end of the shorter text, so "ab" against "abc"
    // differs at byte 2, which is one past the end of the first.
    auto [expectedAt, actualAt] = std::mismatch(expected.begin(), expected.end(), actual.begin(), actual.end());
    std::size_t offset = static_cast<std::size_t>(expectedAt - expected.begin());
    std::size_t line = static_cast<std::size_t>(std::count(expected.begin(), expectedAt, '\n')) + 1;
    return ::testing::AssertionFailure()
           << "the documents differ at byte " << offset << ", line " << line << " (expected " << expected.size()
           << " bytes, got " << actual.size() << ")\n"
           << "expected: " << visible(lineAt(expected, offset)) << "\n"
           << "actual:   " << visible(lineAt(actual, offset));
}
