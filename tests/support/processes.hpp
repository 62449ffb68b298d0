#pragma once
// What is left of the processes a test made run.

#include <sys/types.h>

#include <vector>

namespace testing_support {

// The processes of the process group that are still running. Zombies count as ended:
// one whose parent has gone waits for an init to reap it, which a container's may never do.
std::vector<pid_t> runningProcesses(pid_t group);

}  // namespace testing_support
