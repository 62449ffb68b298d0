#pragma once
// The in-memory form of one content directory: its documents by slug and the same
// documents in display order.

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "content/article.hpp"
#include "content/page.hpp"

// Slug to document; a document without a slug is kept under "".
template <class Doc>
using Collection = std::unordered_map<std::string, std::shared_ptr<const Doc>>;

// The collection's documents in display order. Every rebuild makes a new list and
// replaces the pointer, so a request that took the previous list walks it unchanged.
template <class Doc>
using DisplayList = std::shared_ptr<const std::vector<std::shared_ptr<const Doc>>>;

// Display order by title, byte by byte as unsigned values (std::char_traits<char>
// compares so); an absent title counts as empty.
struct ByTitle {
    bool operator()(const Page& a, const Page& b) const { return textOf(a.title()) < textOf(b.title()); }

private:
    static std::string_view textOf(const Text& text) { return text ? std::string_view(*text) : std::string_view(); }
};

// Display order of posts: the latest firstPublished first.
struct NewestFirst {
    bool operator()(const Article& a, const Article& b) const { return a.firstPublished() > b.firstPublished(); }
};
