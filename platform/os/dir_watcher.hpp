#pragma once
// A recursive directory watch on inotify: the directory and every directory
// below it, with directories that appear later watched as they come.
//
// When the watched directory itself is deleted or moved away, that comes as a removed
// change of its own path; the watch then waits for a directory of that name to appear
// again and follows it as before; the files it already holds then come as added
// changes, since no event told of them.
//
// When the kernel's queue runs over, the overflow change comes and the watches are set
// up again from the tree as it is then: changes after it are reported as usual, while
// what the lost events told must be read from the tree itself.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>

struct inotify_event;

namespace platform {

struct Change {
    enum class Kind {
        added = 0,
        removed = 1,
        modified = 2,
        // The kernel's queue ran over and changes were lost; the path is the watched directory.
        // Every change after it is reported again.
        overflow = 3,
    };

    Kind kind;
    // The watched path, the subdirectory below it and the entry's name, joined by "/".
    std::string path;

    bool operator==(const Change&) const = default;
};

// The kind an inotify event mask reports, or nothing for events that are not reported.
std::optional<Change::Kind> changeKind(std::uint32_t mask);

class DirWatcher {
public:
    // Opens the watch on the directory and everything below it; raises
    // std::system_error naming the directory that cannot be watched.
    DirWatcher(const boost::asio::any_io_executor& executor, std::string path);

    // Suspends the task until at least one change is pending, then hands over
    // every pending change in the order they happened. Raises std::system_error
    // when the watch cannot go on: the directory came back but cannot be watched,
    // or the directory that holds it went away as well.
    boost::asio::awaitable<std::vector<Change>> wait();

private:
    std::string absolute(const std::string& relative) const;
    // Watches the directory and those below it; with `found`, also lists the files
    // in them there as added.
    void watchTree(const std::string& relative, std::vector<Change>* found = nullptr);
    void unwatchTree(const std::string& relative);
    void unwatchAll();
    // The root's watch ended: its removal is reported, and the next wait looks for its return.
    void rootWentAway(std::vector<Change>& changes);
    // The root went away: watch its parent for a directory of its name.
    void awaitRoot(std::vector<Change>& changes);
    // After an overflow: drops every watch and watches the tree as it is now.
    void rewatch(std::vector<Change>& changes);
    void rootReturned(std::vector<Change>& changes);
    void handleParentEvent(const inotify_event& event, std::string_view name, std::vector<Change>& changes);
    void moveTree(const std::string& from, const std::string& to);
    void readPending(std::vector<Change>& changes);
    void handle(const inotify_event& event, std::string_view name, std::vector<Change>& changes);

    // A directory that left its place; whether it stays in the tree shows with the next event.
    struct Move {
        std::uint32_t cookie;
        std::string from;
    };

    std::string root_;
    std::string parent_;
    std::string rootName_;
    boost::asio::posix::stream_descriptor inotify_;
    // Watch descriptor to the directory's path below the root ("" for the root).
    std::unordered_map<int, std::string> directories_;
    std::optional<Move> pendingMove_;
    // The root's own watch has ended; the next wait starts looking for its return.
    bool rootGone_ = false;
    // While the root is gone: the watch on the directory that held it.
    int parentWatch_ = -1;
    std::vector<char> buffer_;
};

}  // namespace platform
