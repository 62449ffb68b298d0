#pragma once
// A program found on the search path, run with pipes to its standard input,
// output and error.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct ChildResult {
    std::string output;       // everything the child wrote to its standard output
    std::string errorOutput;  // everything it wrote to its standard error
    int exitStatus = 0;       // its exit code, or 128 + the signal that ended it
    int signal = 0;           // the signal that ended it; 0 when it exited by itself
};

// What ends a child before it is done.
struct ChildBounds {
    // Counted from the start; once it has passed the child is killed.
    std::chrono::milliseconds timeLimit;
    // A descriptor that turns readable when the process is asked to stop (see
    // Tasks::stopNotice), or -1 for none. It is only watched, never read.
    int stopNotice = -1;
};

// Starts argv[0], looked up on PATH, with the arguments argv and the process's own
// environment and working directory, in a process group of its own; writes input to
// its standard input and closes it, reads both outputs to their ends and waits for
// the child to end. The three pipes are served together, so a child that fills one
// output before it reads its input does not stall. Blocks the calling thread
// throughout, for at most the bounds' time limit.
//
// Raises std::system_error naming the program when it cannot be started, when it
// closes its input before all of it is written (SIGPIPE never ends the process)
// or when a pipe fails; std::runtime_error naming the program and the limit when the
// time limit passes; StopRequested when the stop notice turns readable. Whenever the
// run ends, its process group is killed with SIGKILL and the child is reaped, so that
// nothing it started is left running and no zombie remains. A failing exit status is
// not an error.
ChildResult runChild(const std::vector<std::string>& argv, std::string_view input, const ChildBounds& bounds);

}  // namespace platform
