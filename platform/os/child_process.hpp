#pragma once
// A program found on the search path, run with pipes to its standard input,
// output and error.

#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct ChildResult {
    std::string output;       // everything the child wrote to its standard output
    std::string errorOutput;  // everything it wrote to its standard error
    int exitStatus = 0;       // its exit code, or 128 + the signal that ended it
};

// Starts argv[0], looked up on PATH, with the arguments argv and the process's own
// environment and working directory; writes input to its standard input and
// closes it, reads both outputs to their ends and waits for the child to end.
// The three pipes are served together, so a child that fills one output before it
// reads its input does not stall. Blocks the calling thread throughout.
//
// Raises std::system_error naming the program when it cannot be started, when it
// closes its input before all of it is written (SIGPIPE never ends the process)
// or when a pipe fails; the child is then ended and waited for. A failing exit
// status is not an error.
ChildResult runChild(const std::vector<std::string>& argv, std::string_view input);

}  // namespace platform
