#include "support/stderr_capture.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

StderrCapture::StderrCapture()
{
    std::fflush(stderr);
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/webstek-stderr-XXXXXX";
    file_ = ::mkstemp(pattern.data());
    if (file_ < 0)
        throw std::system_error(errno, std::generic_category(), "Cannot create " + pattern);
    ::unlink(pattern.c_str());
    saved_ = ::dup(STDERR_FILENO);
    ::dup2(file_, STDERR_FILENO);
}

StderrCapture::~StderrCapture()
{
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    ::close(file_);
}

std::string StderrCapture::text() const
{
    std::fflush(stderr);
    struct stat info;
    if (::fstat(file_, &info) != 0)
        throw std::system_error(errno, std::generic_category(), "Cannot read the captured standard error");
    std::string text(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::pread(file_, text.data() + done, text.size() - done, static_cast<off_t>(done));
        if (n <= 0)
            throw std::system_error(errno, std::generic_category(), "Cannot read the captured standard error");
        done += static_cast<std::size_t>(n);
    }
    return text;
}
