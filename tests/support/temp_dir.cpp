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

TempDir::TempDir()
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/webstek-test-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
        fail("Cannot create a temporary directory from " + pattern);
    // Documents are named by the working directory's resolved path; compare like with like.
    path_ = std::filesystem::canonical(pattern).string();
}

TempDir::~TempDir()
{
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

void writeFile(const std::string& path, std::string_view text)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        fail("Cannot open " + path);
    struct stat info;
    if (::fstat(fd, &info) != 0 || static_cast<std::size_t>(info.st_size) > text.size()) {
        ::close(fd);
        throw std::logic_error("writeFile would leave old bytes at the end of " + path);
    }
    ssize_t written = ::write(fd, text.data(), text.size());
    int error = errno;
    ::close(fd);
    if (written != static_cast<ssize_t>(text.size())) {
        errno = error;
        fail("Cannot write " + path);
    }
}

void moveIn(const std::string& staging, const std::string& path, std::string_view text)
{
    std::filesystem::remove(staging);
    writeFile(staging, text);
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
