/*
 * Wraps POSIX path and directory calls and keeps no state between them. The queries that answer
 * with a flag or an optional swallow the error, while reading the working directory, creating and
 * listing throw std::system_error built from errno. Listing falls back on the link-following
 * directory query where readdir leaves an entry's type open.
 */
#include "platform/os/file_system.hpp"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <system_error>

namespace platform::fs {

namespace {

std::system_error osError(int error, const std::string& what)
{
    return std::system_error(error, std::generic_category(), what);
}

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

std::string joinPath(std::string_view path, std::string_view name)
{
    std::string joined(path);
    // An empty path gets no slash, so joining "" and "b" gives the relative "b" and not "/b".
    if (!joined.empty() && joined.back() != '/')
        joined.push_back('/');
    joined.append(name);
    return joined;
}

std::string workingDirectory()
{
    std::string buffer(256, '\0');
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        // ERANGE means the buffer is too small: it grows from 256 to 512, 1024 and so on.
        if (errno != ERANGE)
            throw osError(errno, "Cannot read the working directory");
        buffer.resize(buffer.size() * 2);
    }
    // Cuts the unused tail: "/srv" leaves 4 of the 256 characters.
    buffer.resize(buffer.find('\0'));
    return buffer;
}

bool exists(const std::string& path) noexcept
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

bool isDirectory(const std::string& path) noexcept
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::optional<FileId> fileId(const std::string& path) noexcept
{
    struct stat info;
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    // Inode numbers are unique only within one file system, so the device belongs to the identity.
    return FileId{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

void createDirectory(const std::string& path)
{
    // The process's umask narrows 0777; a path that already exists is an error too.
    if (::mkdir(path.c_str(), 0777) != 0)
        throw osError(errno, "Cannot create directory " + path);
}

std::vector<DirectoryEntry> listDirectory(const std::string& path)
{
    std::unique_ptr<DIR, DirCloser> dir(::opendir(path.c_str()));
    if (!dir)
        throw osError(errno, "Cannot list directory " + path);

    std::vector<DirectoryEntry> entries;
    for (;;) {
        // readdir returns null both at the end and on failure, and only errno tells them apart. It
        // is cleared each round because the stat of a dangling link may have left it set.
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (entry == nullptr) {
            if (errno != 0)
                throw osError(errno, "Cannot list directory " + path);
            return entries;
        }
        std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        bool isDirectory = entry->d_type == DT_DIR;
        // Links, and file systems that do not report the type, need a look at the target.
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN)
            isDirectory = fs::isDirectory(joinPath(path, name));
        entries.push_back({std::string(name), isDirectory});
    }
}

}  // namespace platform::fs
