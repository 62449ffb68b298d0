/*
 * Swaps descriptor 2 for an already unlinked temporary file, reads that file back on request, and
 * puts the saved descriptor back on destruction.
 */
#include "support/stderr_capture.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace testing_support {

namespace {

[[noreturn]] void fail(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

}  // namespace

StderrCapture::StderrCapture()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "webstek-stderr-XXXXXX").string();
    file_ = ::mkstemp(pattern.data());
    if (file_ < 0)
        fail("Cannot create the stderr capture file");
    ::unlink(pattern.c_str());
    savedStderr_ = ::dup(STDERR_FILENO);
    if (savedStderr_ < 0 || ::dup2(file_, STDERR_FILENO) < 0)
        fail("Cannot redirect standard error");
}

StderrCapture::~StderrCapture()
{
    ::dup2(savedStderr_, STDERR_FILENO);
    ::close(savedStderr_);
    ::close(file_);
}

std::string StderrCapture::text() const
{
    std::string text;
    char buffer[65536];
    for (off_t at = 0;;) {
        // Descriptor 2 is a duplicate of file_ and shares its file offset. pread takes its own
        // position and leaves that offset alone, so reading in the middle of a capture does not
        // move the place where the next diagnostic lands.
        ssize_t count = ::pread(file_, buffer, sizeof buffer, at);
        if (count < 0)
            fail("Cannot read the stderr capture file");
        if (count == 0)
            return text;
        text.append(buffer, static_cast<std::size_t>(count));
        at += count;
    }
}

}  // namespace testing_support
