#pragma once
// More changes below a directory than the kernel's inotify queue holds, for tests of
// what a watch does once its queue has run over.

#include <cstddef>
#include <string>

namespace testing_support {

// How many events the kernel queues per watch before it drops the rest: read from the
// machine's setting, which tests never change.
std::size_t inotifyQueueLength();

// Writes to two files in the directory, one after the other, more often than the
// queue holds, so a watch that is not read meanwhile runs over. The files' names end
// in ".kate-swp", which the loaders only log.
void floodWatch(const std::string& directory);

}  // namespace testing_support
