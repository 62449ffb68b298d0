/*
 * Overruns an inotify watch by reading the kernel's queue limit and making more one-byte writes
 * than that, through two files opened once in the given directory.
 */
#include "support/inotify_flood.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace testing_support {

std::size_t inotifyQueueLength()
{
    std::ifstream setting("/proc/sys/fs/inotify/max_queued_events");
    std::size_t length = 0;
    if (!(setting >> length))
        throw std::runtime_error("Cannot read /proc/sys/fs/inotify/max_queued_events");
    return length;
}

void floodWatch(const std::string& directory)
{
    // Alternating files keep the kernel from merging the events into one.
    int files[2];
    for (int i = 0; i < 2; ++i) {
        const std::string path = directory + (i ? "/flood-b.kate-swp" : "/flood-a.kate-swp");
        files[i] = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (files[i] < 0)
            throw std::system_error(errno, std::generic_category(), "Cannot open " + path);
    }
    // The 1000 extra writes go past the limit: with a setting of 16384 the loop makes 17384.
    const std::size_t writes = inotifyQueueLength() + 1000;
    bool written = true;
    for (std::size_t i = 0; i < writes && written; ++i)
        written = ::pwrite(files[i % 2], "x", 1, 0) == 1;
    // Kept before the closes, which may overwrite errno; it has a meaning only when a write
    // failed.
    const int error = errno;
    ::close(files[0]);
    ::close(files[1]);
    if (!written)
        throw std::system_error(error, std::generic_category(), "Cannot write in " + directory);
}

}  // namespace testing_support
