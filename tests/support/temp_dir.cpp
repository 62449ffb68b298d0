/*
 * Gives a test a private directory, and writes, replaces and reads files by full path. TempDir
 * creates the directory in its constructor and deletes it in its destructor, where file system
 * errors are dropped because a destructor must not throw. The free functions work without a
 * TempDir, and moveIn builds on writeFile. Failures reach the test as exceptions.
 */
#include "support/temp_dir.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace {

[[noreturn]] void fail(const std::string& what) { throw std::system_error(errno, std::generic_category(), what); }

}  // namespace

namespace testing_support {

TempDir::TempDir()
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/webstek-test-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
        fail("Cannot create a temporary directory from " + pattern);
    // Readable by others, so that a server switched to another user can serve from it.
    if (::chmod(pattern.c_str(), 0755) != 0)
        fail("Cannot open up " + pattern);
    // canonical needs an existing path, so this comes after mkdtemp. If TMPDIR goes through a
    // symbolic link, path_ holds the target.
    path_ = std::filesystem::canonical(pattern);
}

TempDir::~TempDir()
{
    std::error_code ignored;
    // Make everything removable again in case a test took permissions away.
    namespace fs = std::filesystem;
    // The iterator hands out a directory before it descends into it, so a directory with mode 000
    // gets its permissions back in time for the increment to open it.
    for (auto it = fs::recursive_directory_iterator(path_, ignored); it != fs::recursive_directory_iterator();
         it.increment(ignored))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
}

std::string TempDir::operator/(std::string_view name) const { return path_.string() + "/" + std::string(name); }

void TempDir::write(const std::filesystem::path& relative, std::string_view contents) const
{
    std::filesystem::path target = path_ / relative;
    std::filesystem::create_directories(target.parent_path());
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    if (!out)
        throw std::runtime_error("could not write " + target.string());
}

}  // namespace testing_support

void writeFile(const std::string& path, std::string_view text)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        fail("Cannot open " + path);
    struct stat info;
    // With 10 bytes in the file and a text of 4, the last 6 old bytes would survive the write.
    // Equal sizes pass.
    if (::fstat(fd, &info) != 0 || static_cast<std::size_t>(info.st_size) > text.size()) {
        ::close(fd);
        throw std::logic_error("writeFile would leave old bytes at the end of " + path);
    }
    ssize_t written = ::write(fd, text.data(), text.size());
    int error = errno;
    ::close(fd);
    if (written != static_cast<ssize_t>(text.size())) {
        // close may change errno, so the value left by write is put back for fail to read.
        errno = error;
        fail("Cannot write " + path);
    }
}

void moveIn(const std::string& staging, const std::string& path, std::string_view text)
{
    // A longer leftover staging file would make writeFile throw. Removing a file that does not
    // exist is no error.
    std::filesystem::remove(staging);
    writeFile(staging, text);
    // rename works within one file system, so staging and path must share one.
    if (std::rename(staging.c_str(), path.c_str()) != 0)
        fail("Cannot rename " + staging + " to " + path);
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("Cannot read " + path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
