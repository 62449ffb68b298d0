#pragma once
// The file-system calls the content loaders need, as plain blocking functions;
// callers on the event loop run them on a worker thread (Tasks::offload).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::fs {

// Adds a name to a path text: "/" and the name, or the name alone when the path
// is empty or already ends in "/". Nothing is normalised.
std::string joinPath(std::string_view path, std::string_view name);

// The process's working directory as an absolute path, links resolved.
std::string workingDirectory();

// Whether anything exists at the path, following symbolic links. A path that
// cannot be examined counts as missing.
bool exists(const std::string& path) noexcept;

// Whether a directory is at the path, following symbolic links. A path that cannot
// be examined is no directory.
bool isDirectory(const std::string& path) noexcept;

// What a path leads to, following symbolic links: two paths with equal ids name one file.
struct FileId {
    std::uint64_t device;
    std::uint64_t inode;

    bool operator==(const FileId&) const = default;
};

// The id of what the path leads to, or nothing when the path cannot be examined.
std::optional<FileId> fileId(const std::string& path) noexcept;

// Creates one directory; its parent must exist. Raises std::system_error naming the path.
void createDirectory(const std::string& path);

struct DirectoryEntry {
    std::string name;
    bool isDirectory;  // also for a symbolic link that leads to a directory
};

// The entries of one directory, without "." and "..", in the order the system
// gives them. Raises std::system_error naming the path.
std::vector<DirectoryEntry> listDirectory(const std::string& path);

}  // namespace platform::fs
