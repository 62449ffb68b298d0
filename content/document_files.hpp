#pragma once
// The documents of one collection by the file each was loaded from, one a file, with
// the collection derived from them: under a slug that several files declare stands the
// document stored last, and when that one goes, the one stored last before it.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "content/collection.hpp"

// The collection's key for a document.
template <class Doc>
std::string slugKey(const Doc& document)
{
    return document.slug().value_or("");
}

// The path a document was loaded from.
template <class Doc>
const std::string& nameOf(const Doc& document)
{
    static const std::string none;
    return document.name() ? *document.name() : none;
}

template <class Doc>
class DocumentFiles {
public:
    // Takes over what the collection holds already; the collection must outlive it.
    explicit DocumentFiles(Collection<Doc>& array) : array_(array)
    {
        for (const auto& [slug, document] : array_)
            remember(document);
    }

    // The slug under which the collection shows the file's document; none when it has
    // no document, or another file's document stands under its slug.
    std::optional<std::string> shownSlug(const std::string& name) const
    {
        const auto stored = files_.find(name);
        if (stored == files_.end())
            return std::nullopt;
        std::string slug = slugKey(*stored->second.document);
        if (!holds(slug, stored->second.document))
            return std::nullopt;
        return slug;
    }

    // Stores the document as its file's one document, under its slug.
    void store(std::shared_ptr<const Doc> document)
    {
        release(nameOf(*document));
        array_.insert_or_assign(slugKey(*document), document);
        remember(std::move(document));
    }

    // Forgets the file's document. When it stood under its slug, the slug passes to the
    // document stored last among the other files that declare it, or leaves the collection.
    void release(const std::string& name)
    {
        const auto stored = files_.find(name);
        if (stored == files_.end())
            return;
        const std::string slug = slugKey(*stored->second.document);
        const auto claims = claims_.find(slug);
        claims->second.erase(stored->second.order);
        if (holds(slug, stored->second.document)) {
            if (claims->second.empty())
                array_.erase(slug);
            else
                array_.insert_or_assign(slug, files_.at(claims->second.rbegin()->second).document);
        }
        if (claims->second.empty())
            claims_.erase(claims);
        files_.erase(stored);
    }

    // Forgets the documents of every file whose path passes the test.
    template <class Test>
    void forgetIf(Test test)
    {
        std::vector<std::string> names;
        for (const auto& [name, stored] : files_)
            if (test(name))
                names.push_back(name);
        for (const auto& name : names)
            release(name);
    }

private:
    struct Stored {
        std::shared_ptr<const Doc> document;
        std::uint64_t order;  // when it was stored, counted over the object's life
    };

    bool holds(const std::string& slug, const std::shared_ptr<const Doc>& document) const
    {
        const auto entry = array_.find(slug);
        return entry != array_.end() && entry->second == document;
    }

    void remember(std::shared_ptr<const Doc> document)
    {
        const std::uint64_t order = ++stores_;
        const std::string name = nameOf(*document);
        claims_[slugKey(*document)].emplace(order, name);
        files_.insert_or_assign(name, Stored{std::move(document), order});
    }

    Collection<Doc>& array_;
    // Each file's document, by the file's path.
    std::unordered_map<std::string, Stored> files_;
    // Per slug, the files that declare it, by when their documents were stored.
    std::unordered_map<std::string, std::map<std::uint64_t, std::string>> claims_;
    std::uint64_t stores_ = 0;
};
