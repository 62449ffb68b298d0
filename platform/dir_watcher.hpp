#pragma once
// A recursive directory watch on inotify: the directory and every directory
// below it, with directories that appear later watched as they come.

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
    // every pending change in the order they happened.
    boost::asio::awaitable<std::vector<Change>> wait();

private:
    std::string absolute(const std::string& relative) const;
    void watchTree(const std::string& relative);
    void unwatchTree(const std::string& relative);
    void moveTree(const std::string& from, const std::string& to);
    void readPending(std::vector<Change>& changes);
    void handle(const inotify_event& event, std::string_view name, std::vector<Change>& changes);

    // A directory that left its place; whether it stays in the tree shows with the next event.
    struct Move {
        std::uint32_t cookie;
        std::string from;
    };

    std::string root_;
    boost::asio::posix::stream_descriptor inotify_;
    // Watch descriptor to the directory's path below the root ("" for the root).
    std::unordered_map<int, std::string> directories_;
    std::optional<Move> pendingMove_;
    std::vector<char> buffer_;
};

}  // namespace platform
