#include "platform/os/dir_watcher.hpp"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include <boost/asio/use_awaitable.hpp>

#include "platform/os/console.hpp"
#include "platform/os/file_system.hpp"

namespace platform {

namespace {

constexpr std::uint32_t WATCH_MASK =
    IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM | IN_MODIFY | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// Large enough for many events; one read takes as many whole events as fit.
constexpr std::size_t BUFFER_SIZE = 64 * 1024;

int openInotify()
{
    int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), "Cannot open a directory watch");
    return fd;
}

// The directory went away before it could be watched or listed; its removal is reported anyway.
bool vanished(int error) { return error == ENOENT || error == ENOTDIR; }

// Whether a directory's path below the root is the directory or lies inside it.
bool isWithin(std::string_view path, std::string_view directory)
{
    return path.starts_with(directory) && (path.size() == directory.size() || path[directory.size()] == '/');
}

}  // namespace

std::optional<Change::Kind> changeKind(std::uint32_t mask)
{
    if (mask & IN_Q_OVERFLOW)
        return Change::Kind::overflow;
    if (mask & (IN_CREATE | IN_MOVED_TO))
        return Change::Kind::added;
    if (mask & (IN_DELETE | IN_MOVED_FROM))
        return Change::Kind::removed;
    if (mask & IN_MODIFY)
        return Change::Kind::modified;
    return std::nullopt;
}

DirWatcher::DirWatcher(const boost::asio::any_io_executor& executor, std::string path)
    : root_(std::move(path)), inotify_(executor, openInotify()), buffer_(BUFFER_SIZE)
{
    std::string_view trimmed = root_;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.remove_suffix(1);
    const std::size_t slash = trimmed.rfind('/');
    if (slash != std::string_view::npos && trimmed.size() > 1) {
        parent_ = std::string(trimmed.substr(0, slash == 0 ? 1 : slash));
        rootName_ = std::string(trimmed.substr(slash + 1));
    }
    watchTree("");
}

boost::asio::awaitable<std::vector<Change>> DirWatcher::wait()
{
    std::vector<Change> changes;
    // A readiness can outlast the events it announced (they were read with an earlier
    // batch), so a wake-up may find nothing to hand over.
    while (changes.empty()) {
        // Only now, so that the changes that came before the root went away are handed over first.
        if (std::exchange(rootGone_, false)) {
            awaitRoot(changes);
            if (!changes.empty())
                break;
        }
        co_await inotify_.async_wait(boost::asio::posix::descriptor_base::wait_read, boost::asio::use_awaitable);
        readPending(changes);
    }
    co_return changes;
}

std::string DirWatcher::absolute(const std::string& relative) const
{
    return relative.empty() ? root_ : fs::joinPath(root_, relative);
}

void DirWatcher::watchTree(const std::string& relative, std::vector<Change>* found)
{
    const bool isRoot = relative.empty();
    const std::string path = absolute(relative);
    int watch = ::inotify_add_watch(inotify_.native_handle(), path.c_str(), WATCH_MASK);
    if (watch < 0) {
        if (!isRoot && vanished(errno))
            return;
        throw std::system_error(errno, std::generic_category(), "Cannot watch directory " + path);
    }
    // A directory reached a second time, through a symbolic link, keeps its first path.
    if (!directories_.try_emplace(watch, relative).second)
        return;

    std::vector<fs::DirectoryEntry> entries;
    try {
        entries = fs::listDirectory(path);
    } catch (const std::system_error& error) {
        if (isRoot || !vanished(error.code().value()))
            throw;
        return;
    }
    for (const auto& entry : entries) {
        const std::string below = fs::joinPath(relative, entry.name);
        if (entry.isDirectory)
            watchTree(below, found);
        else if (found)
            found->push_back({Change::Kind::added, absolute(below)});
    }
}

void DirWatcher::unwatchTree(const std::string& relative)
{
    for (auto it = directories_.begin(); it != directories_.end();) {
        if (isWithin(it->second, relative)) {
            ::inotify_rm_watch(inotify_.native_handle(), it->first);
            it = directories_.erase(it);
        } else {
            ++it;
        }
    }
}

void DirWatcher::unwatchAll()
{
    for (const auto& [watch, path] : directories_)
        ::inotify_rm_watch(inotify_.native_handle(), watch);
    directories_.clear();
    pendingMove_.reset();
}

void DirWatcher::awaitRoot(std::vector<Change>& changes)
{
    if (parent_.empty())
        throw std::system_error(ENOENT, std::generic_category(), "The watched directory " + root_ + " went away");
    // Watching first and looking then: a directory that comes in between is seen either way.
    parentWatch_ = ::inotify_add_watch(inotify_.native_handle(), parent_.c_str(), IN_CREATE | IN_MOVED_TO | IN_ONLYDIR);
    if (parentWatch_ < 0)
        throw std::system_error(errno, std::generic_category(),
                                "Cannot watch directory " + parent_ + " for the return of " + root_);
    if (fs::isDirectory(root_))
        rootReturned(changes);
}

void DirWatcher::rootReturned(std::vector<Change>& changes)
{
    ::inotify_rm_watch(inotify_.native_handle(), std::exchange(parentWatch_, -1));
    watchTree("", &changes);
}

void DirWatcher::rootWentAway(std::vector<Change>& changes)
{
    unwatchAll();
    rootGone_ = true;
    console::warning("The watched directory " + root_ + " went away; it is followed again once it returns");
    // Everything below it left the tree with it.
    changes.push_back({Change::Kind::removed, root_});
}

void DirWatcher::rewatch(std::vector<Change>& changes)
{
    if (rootGone_)
        return;  // the next wait looks for it
    if (parentWatch_ >= 0) {
        if (fs::isDirectory(root_))
            rootReturned(changes);
        return;
    }
    // Lost events may have told of directories that came, went or moved, so the watches
    // and their paths are set up anew from the tree as it is now.
    unwatchAll();
    try {
        watchTree("");
    } catch (const std::system_error& error) {
        if (!vanished(error.code().value()))
            throw;
        rootWentAway(changes);
    }
}

void DirWatcher::handleParentEvent(const inotify_event& event, std::string_view name, std::vector<Change>& changes)
{
    if (event.mask & IN_IGNORED) {
        parentWatch_ = -1;
        throw std::system_error(ENOENT, std::generic_category(),
                                "Directory " + parent_ + " went away while waiting for " + root_ + " to return");
    }
    if ((event.mask & IN_ISDIR) && name == rootName_ && fs::isDirectory(root_))
        rootReturned(changes);
}

void DirWatcher::moveTree(const std::string& from, const std::string& to)
{
    for (auto& [watch, path] : directories_)
        if (isWithin(path, from))
            path = to + path.substr(from.size());
}

void DirWatcher::readPending(std::vector<Change>& changes)
{
    for (;;) {
        ssize_t length = ::read(inotify_.native_handle(), buffer_.data(), buffer_.size());
        if (length < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return;
            throw std::system_error(errno, std::generic_category(), "Cannot read the watch of " + root_);
        }
        std::size_t offset = 0;
        while (offset + sizeof(inotify_event) <= static_cast<std::size_t>(length)) {
            inotify_event event;
            std::memcpy(&event, buffer_.data() + offset, sizeof event);
            const char* name = buffer_.data() + offset + sizeof event;
            handle(event, std::string_view(name, ::strnlen(name, event.len)), changes);
            offset += sizeof event + event.len;
        }
    }
}

void DirWatcher::handle(const inotify_event& event, std::string_view name, std::vector<Change>& changes)
{
    const auto kind = changeKind(event.mask);
    const bool isDirectory = event.mask & IN_ISDIR;
    // The two halves of a rename come one right after the other: a directory moved
    // within the tree keeps its watches under the new path, one moved out loses them.
    const bool movedWithin =
        pendingMove_ && isDirectory && (event.mask & IN_MOVED_TO) && event.cookie == pendingMove_->cookie;
    std::optional<Move> move = std::exchange(pendingMove_, std::nullopt);
    if (move && !movedWithin)
        unwatchTree(move->from);

    if (kind == Change::Kind::overflow) {
        changes.push_back({*kind, root_});
        rewatch(changes);
        return;
    }
    if (parentWatch_ >= 0 && event.wd == parentWatch_) {
        handleParentEvent(event, name, changes);
        return;
    }
    const auto directory = directories_.find(event.wd);
    if (directory == directories_.end())
        return;  // a watch already ended: what it still reports lies outside the tree
    // The root deleted, moved away or unmounted: the tree as watched is gone, and what
    // its watches still report would carry paths that are no longer true.
    if (directory->second.empty() && (event.mask & (IN_IGNORED | IN_MOVE_SELF))) {
        rootWentAway(changes);
        return;
    }
    if (event.mask & IN_IGNORED) {
        directories_.erase(directory);
        return;
    }
    // Events about a watched directory itself come without a name and are not reported.
    if (!kind || name.empty())
        return;

    const std::string relative = fs::joinPath(directory->second, name);
    if (isDirectory) {
        if (movedWithin)
            moveTree(move->from, relative);
        else if (event.mask & IN_MOVED_FROM)
            pendingMove_ = Move{event.cookie, relative};
        else if (*kind == Change::Kind::added)
            watchTree(relative);
        else if (*kind == Change::Kind::removed)
            unwatchTree(relative);
    }
    changes.push_back({*kind, absolute(relative)});
}

}  // namespace platform
