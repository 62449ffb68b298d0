#pragma once
// Loading a content directory into its collection, then keeping the collection in
// step with every change below the directory for as long as the process runs.
//
// One loader task per collection is the collection's only writer; it runs on the
// event loop's thread, so the request handlers that read the collection need no lock.

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/this_coro.hpp>

#include "content/collection.hpp"
#include "content/log.hpp"
#include "platform/os/dir_watcher.hpp"
#include "platform/os/file_system.hpp"
#include "platform/os/stop_requested.hpp"
#include "platform/os/tasks.hpp"

// A display list as "[" and the documents' addresses in upper-case hexadecimal, joined by ", ", and "]".
template <class Doc>
std::string displayListText(const std::vector<std::shared_ptr<const Doc>>& list)
{
    std::string text = "[";
    for (const auto& document : list) {
        if (text.size() > 1)
            text += ", ";
        char address[2 * sizeof(std::uintptr_t) + 1];
        std::snprintf(address, sizeof address, "%" PRIXPTR, reinterpret_cast<std::uintptr_t>(document.get()));
        text += address;
    }
    text += "]";
    return text;
}

inline std::string_view changeKindName(platform::Change::Kind kind)
{
    switch (kind) {
    case platform::Change::Kind::added: return "added";
    case platform::Change::Kind::removed: return "removed";
    case platform::Change::Kind::modified: return "modified";
    case platform::Change::Kind::overflow: return "overflow";
    }
    return "?";
}

// The collection's key for a document.
template <class Doc>
std::string slugKey(const Doc& document)
{
    return document.slug().value_or("");
}

// The steps that the first scan and the watch loop share, for one collection.
// Each is a member function of its own, so that its log entries name it.
template <class Doc, class Order>
class CollectionLoader {
public:
    CollectionLoader(platform::Tasks& tasks, Collection<Doc>& array, DisplayList<Doc>& sortedRange,
                     std::chrono::milliseconds converterTimeLimit)
        : tasks_(tasks), array_(array), sortedRange_(sortedRange), converterTimeLimit_(converterTimeLimit)
    {
    }

    // What ends a conversion early: its time limit, and a stop request.
    platform::ChildBounds converterBounds() const { return {converterTimeLimit_, tasks_.stopNotice()}; }

    // Loads every file of the directory and of the directories below it, depth first.
    // A file that fails to load is reported and skipped; a directory that cannot be
    // listed ends the scan. A stop request ends it before the next entry, or during the
    // conversion under way, with StopRequested.
    boost::asio::awaitable<void> scan(std::string path)
    {
        LOG("Scanning %s", path);
        const auto list = [path] { return platform::fs::listDirectory(path); };
        const auto entries = co_await tasks_.offload(list);
        for (const auto& entry : entries) {
            if (tasks_.stopRequested())
                throw platform::StopRequested();
            std::string entryPath = platform::fs::joinPath(path, entry.name);
            if (entry.isDirectory) {
                co_await scan(std::move(entryPath));
                continue;
            }
            try {
                addPage(entryPath);
            } catch (const std::exception& error) {
                LOG_WARNING("Error while loading %s: %s", entryPath, error.what());
            }
        }
    }

    // Loads the file and stores the document under its slug, in place of any other.
    // False when the file holds no header delimiter; every other failure is raised.
    bool addPage(const std::string& path)
    {
        std::shared_ptr<const Doc> document;
        try {
            document = load<Doc>(path, converterBounds());
        } catch (const ArticleParseException&) {
            LOG("Could not parse %s", path);
            return false;
        }
        LOG("Added %s", document->slug());
        array_.insert_or_assign(slugKey(*document), std::move(document));
        return true;
    }

    // Rebuilds the display list from the collection.
    void sortThings()
    {
        std::vector<std::shared_ptr<const Doc>> list;
        list.reserve(array_.size());
        for (const auto& entry : array_)
            list.push_back(entry.second);
        std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return Order{}(*a, *b); });
        sortedRange_ = std::make_shared<const std::vector<std::shared_ptr<const Doc>>>(std::move(list));
        LOG("sorted: %s", displayListText(*sortedRange_));
    }

private:
    platform::Tasks& tasks_;
    Collection<Doc>& array_;
    DisplayList<Doc>& sortedRange_;
    std::chrono::milliseconds converterTimeLimit_;
};

// GCC 12 takes Asio's recycled coroutine frames, which come from aligned_alloc and go
// back through the frame's operator delete to free, for a mismatched pair.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// Fills the collection from the directory (relative to the working directory; created
// when missing), then applies every change below it. Returns only by raising: when
// the directory cannot be created, listed or watched, or a log entry cannot be written;
// StopRequested once the process is asked to stop. Each conversion may take up to the
// time limit. The caller's collection and list must outlive the task.
template <class Doc, class Order>
boost::asio::awaitable<void> initPages(platform::Tasks& tasks, Collection<Doc>& array, DisplayList<Doc>& sortedRange,
                                       std::string directory,
                                       std::chrono::milliseconds converterTimeLimit = CONVERTER_TIME_LIMIT)
{
    using Kind = platform::Change::Kind;
    CollectionLoader<Doc, Order> loader(tasks, array, sortedRange, converterTimeLimit);

    const std::string root = platform::fs::joinPath(platform::fs::workingDirectory(), directory);
    const auto test = [root] { return platform::fs::exists(root); };
    const auto create = [root] { platform::fs::createDirectory(root); };
    const bool exists = co_await tasks.offload(test);
    if (!exists)
        co_await tasks.offload(create);
    co_await loader.scan(root);
    loader.sortThings();

    platform::DirWatcher watcher(co_await boost::asio::this_coro::executor, root);
    for (;;) {
        // The whole batch is applied without a co_await, so that no request sees a
        // change half made (an old slug gone and the new one not yet stored).
        const auto batch = co_await watcher.wait();
        if (tasks.stopRequested())
            throw platform::StopRequested();
        for (const auto& change : batch) {
            if (change.kind == Kind::overflow) {
                LOG_WARNING("Changes below %s were lost: too many came at once", change.path);
                continue;
            }
            LOG("=======[New changes]======");
            LOG("Path: %s, type: %s", change.path, changeKindName(change.kind));
            if (change.path.ends_with(".kate-swp"))
                continue;

            switch (change.kind) {
            case Kind::added:
                try {
                    loader.addPage(change.path);
                } catch (const std::exception& error) {
                    LOG_WARNING("Error while updating %s: %s", change.path, error.what());
                }
                break;

            case Kind::modified: {
                // A document that does not load keeps its previous version.
                std::shared_ptr<const Doc> document;
                try {
                    document = load<Doc>(change.path, loader.converterBounds());
                } catch (const ArticleParseException&) {
                    LOG_WARNING("Could not parse %s", change.path);
                    break;
                } catch (const std::exception& error) {
                    LOG_WARNING("Error while updating %s: %s", change.path, error.what());
                    break;
                }
                const std::string slug = slugKey(*document);
                LOG_TEXT(slug);
                if (array.contains(slug)) {
                    LOG("Slug not changed");
                } else {
                    LOG("Slug changed");
                    std::vector<std::string> oldSlugs;
                    for (const auto& [key, old] : array) {
                        if (old->name() == change.path) {
                            LOG("Removed %s, which is the old slug of %s", key, slug);
                            oldSlugs.push_back(key);
                        }
                    }
                    for (const auto& key : oldSlugs)
                        array.erase(key);
                }
                LOG("Modified %s", slug);
                array.insert_or_assign(slug, std::move(document));
                break;
            }

            case Kind::removed: {
                std::vector<std::string> gone;
                try {
                    for (const auto& [key, document] : array) {
                        LOG(" - %s", document->name());
                        if (document->name() == change.path) {
                            LOG("Removed %s", key);
                            gone.push_back(key);
                        }
                    }
                } catch (const std::exception&) {
                    // A log entry that cannot be written ends the pass; the removals met so
                    // far still apply, and the state dump below meets the failure again.
                }
                for (const auto& key : gone)
                    array.erase(key);
                break;
            }

            case Kind::overflow: break;
            }

            LOG("Current state:");
            loader.sortThings();
            for (const auto& [key, document] : array)
                LOG("%s - %s", document->name(), document->slug());
        }
    }
}

#pragma GCC diagnostic pop
