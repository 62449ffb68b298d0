#pragma once
// Loading a content directory into its collection, then keeping the collection in
// step with every change below the directory for as long as the process runs.
//
// One loader task per collection is the collection's only writer; it runs on the
// event loop's thread, so the request handlers that read the collection need no lock.

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/this_coro.hpp>

#include "content/collection.hpp"
#include "content/document_files.hpp"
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

// Whether the path is the directory's own or lies below it.
inline bool isAtOrBelow(std::string_view path, std::string_view directory)
{
    return path == directory || path.starts_with(platform::fs::joinPath(directory, ""));
}

// The steps that the first scan and the watch loop share, for one collection.
// Each is a member function of its own, so that its log entries name it. Each file
// holds one document at most (see DocumentFiles).
template <class Doc, class Order>
class CollectionLoader {
public:
    CollectionLoader(platform::Tasks& tasks, Collection<Doc>& array, DisplayList<Doc>& sortedRange,
                     std::chrono::milliseconds converterTimeLimit)
        : tasks_(tasks), array_(array), sortedRange_(sortedRange), converterTimeLimit_(converterTimeLimit), files_(array)
    {
    }

    // What ends a conversion early: its time limit, and a stop request.
    platform::ChildBounds converterBounds() const { return {converterTimeLimit_, tasks_.stopNotice()}; }

    // Loads every file of the directory and of the directories below it, depth first.
    // A file that fails to load is reported and skipped; a directory that cannot be
    // listed ends the scan. A symbolic link that leads back to a directory the scan is
    // already in is reported and not followed. A stop request ends the scan before the
    // next entry, or during the conversion under way, with StopRequested.
    boost::asio::awaitable<void> scan(std::string path)
    {
        // Named: GCC 12 destroys a temporary lambda in a co_await expression twice.
        const auto lookUp = [path] { return platform::fs::fileId(path); };
        const auto id = co_await fileSystem(lookUp);
        if (id && std::find(scanning_.begin(), scanning_.end(), *id) != scanning_.end()) {
            LOG_WARNING("Not scanning %s: it leads back to a directory that is being scanned", path);
            co_return;
        }
        const Within within(scanning_, {id});
        LOG("Scanning %s", path);
        const auto list = [path] { return platform::fs::listDirectory(path); };
        const auto entries = co_await fileSystem(list);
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

    // Scans a directory that came into the watched tree below the root as if the scan
    // had come down to it from the root, so that its links are held to the same rule.
    boost::asio::awaitable<void> scanArrived(const std::string& root, std::string path)
    {
        std::vector<std::optional<platform::fs::FileId>> above;
        for (std::size_t end = root.size(); end < path.size(); end = path.find('/', end + 1))
            above.push_back(platform::fs::fileId(path.substr(0, end)));
        const Within within(scanning_, above);
        co_await scan(std::move(path));
    }

    // Loads every file below the root again, as the first scan does. The result holds
    // the path of every file met, loaded or not.
    boost::asio::awaitable<std::unordered_set<std::string>> rescan(std::string root)
    {
        met_.emplace();
        try {
            co_await scan(std::move(root));
        } catch (...) {
            met_.reset();
            throw;
        }
        std::unordered_set<std::string> met = std::move(*met_);
        met_.reset();
        co_return met;
    }

    // Loads the file and stores the document under its slug, in place of any other, as
    // the file's one document. False when the file holds no header delimiter; every
    // other failure is raised.
    bool addPage(const std::string& path)
    {
        if (met_)
            met_->insert(path);
        std::shared_ptr<const Doc> document;
        try {
            document = load<Doc>(path, converterBounds());
        } catch (const ArticleParseException&) {
            LOG("Could not parse %s", path);
            return false;
        }
        LOG("Added %s", document->slug());
        dropOtherSlug(*document);
        store(std::move(document));
        return true;
    }

    // From now on every scan is part of applying a change.
    void startWatching() { watching_ = true; }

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

    // Removes the collection's entry that the document's file holds under another slug
    // than the document's, with the watch loop's entry for it: the loop is where a
    // file that already has a document comes to be loaded again.
    void dropOtherSlug(const Doc& document)
    {
        const std::string& name = nameOf(document);
        const auto old = files_.shownSlug(name);
        const std::string slug = slugKey(document);
        if (!old || *old == slug)
            return;
        diag::routine(diag::Location{__FILE__, static_cast<unsigned>(__LINE__), "initPages"},
                      "Removed %s, which is the old slug of %s", {*old, slug});
        files_.release(name);
    }

    // Stores the document as its file's one document, under its slug.
    void store(std::shared_ptr<const Doc> document) { files_.store(std::move(document)); }

    // Forgets the documents of every file whose path passes the test.
    template <class Test>
    void forgetIf(Test test)
    {
        files_.forgetIf(std::move(test));
    }

    // Forgets the file's document; see DocumentFiles::release.
    void release(const std::string& name) { files_.release(name); }

private:
    // A directory listing or look-up: on a worker thread during the first scan, which
    // leaves the event loop its turns meanwhile; on this one while watching, where a
    // whole batch of changes is applied before any request runs.
    template <class F>
    boost::asio::awaitable<std::invoke_result_t<F>> fileSystem(F f)
    {
        if (watching_)
            co_return f();
        co_return co_await tasks_.offload(std::move(f));
    }

    // Puts directories on the stack of those being scanned for as long as it lives.
    class Within {
    public:
        Within(std::vector<platform::fs::FileId>& stack, const std::vector<std::optional<platform::fs::FileId>>& ids)
            : stack_(stack), depth_(stack.size())
        {
            for (const auto& id : ids)
                if (id)
                    stack_.push_back(*id);
        }
        ~Within() { stack_.resize(depth_); }
        Within(const Within&) = delete;
        Within& operator=(const Within&) = delete;

    private:
        std::vector<platform::fs::FileId>& stack_;
        std::size_t depth_;
    };

    platform::Tasks& tasks_;
    Collection<Doc>& array_;
    DisplayList<Doc>& sortedRange_;
    std::chrono::milliseconds converterTimeLimit_;
    DocumentFiles<Doc> files_;
    bool watching_ = false;
    // The directories that the scan is in, from the outermost.
    std::vector<platform::fs::FileId> scanning_;
    // While the tree is read again: every file met.
    std::optional<std::unordered_set<std::string>> met_;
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
    loader.startWatching();
    for (;;) {
        // The whole batch is applied without giving the loop a turn, so that no request
        // sees a change half made (an old slug gone and the new one not yet stored).
        const auto batch = co_await watcher.wait();
        if (tasks.stopRequested())
            throw platform::StopRequested();
        for (const auto& change : batch) {
            if (change.kind == Kind::overflow) {
                LOG_WARNING("Changes below %s were lost: too many came at once", change.path);
                // They could have been anything, so the tree is read again whole.
                std::optional<std::unordered_set<std::string>> met;
                try {
                    met = co_await loader.rescan(root);
                } catch (const std::exception& error) {
                    LOG_WARNING("Error while updating %s: %s", root, error.what());
                }
                if (met) {
                    const auto gone = [&](const std::string& name) { return !met->contains(name); };
                    for (const auto& [key, document] : array)
                        if (gone(nameOf(*document)))
                            LOG("Removed %s", key);
                    loader.forgetIf(gone);
                    LOG("Brought %s back in step with its files", root);
                }
            } else {
                LOG("=======[New changes]======");
                LOG("Path: %s, type: %s", change.path, changeKindName(change.kind));
                if (change.path.ends_with(".kate-swp"))
                    continue;
            }

            switch (change.kind) {
            case Kind::added:
                try {
                    if (platform::fs::isDirectory(change.path))
                        co_await loader.scanArrived(root, change.path);
                    else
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
                const auto held = array.find(slug);
                if (held != array.end() && nameOf(*held->second) == change.path) {
                    LOG("Slug not changed");
                } else {
                    LOG("Slug changed");
                    loader.dropOtherSlug(*document);
                }
                LOG("Modified %s", slug);
                loader.store(std::move(document));
                break;
            }

            case Kind::removed: {
                // A directory takes every document below it along.
                const auto gone = [&](const std::string& name) { return isAtOrBelow(name, change.path); };
                std::vector<std::string> names;
                bool passed = false;
                try {
                    for (const auto& [key, document] : array) {
                        LOG(" - %s", document->name());
                        if (gone(nameOf(*document))) {
                            LOG("Removed %s", key);
                            names.push_back(nameOf(*document));
                        }
                    }
                    passed = true;
                } catch (const std::exception&) {
                    // A log entry that cannot be written ends the pass; the removals met so
                    // far still apply, and the state dump below meets the failure again.
                }
                if (passed)
                    loader.forgetIf(gone);
                else
                    for (const auto& name : names)
                        loader.release(name);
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
