#pragma once
// The server runtime's options: read from the command line, with the gaps filled from
// the first configuration file found (JSON, keys named like the long options).

#include "platform/config/config_file.hpp"
#include "platform/os/console.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct Options {
    int verbosity = 0;  // 0 to 4; each step lets one more detailed console level through
    std::optional<std::string> user, group;  // a name or a numeric id
    std::optional<std::string> balancerHost;
    std::uint16_t balancerPort = 9999;
};

// What the program does after reading its options: serve with them, or print the
// texts and end with exit status 0 without serving.
struct CommandLine {
    enum class Action { serve, exit };
    Action action = Action::serve;
    Options options;
    std::string output;       // for standard output: the help
    std::string errorOutput;  // for standard error: an argument not understood, then the option list
};

// Reads argv; the first existing file of configFiles supplies what the command line
// leaves out. The configuration file is not read when the program is to end without
// serving. Throws ConfigError.
CommandLine parseCommandLine(int argc, const char* const* argv,
                             const std::vector<std::filesystem::path>& configFiles = configFileCandidates());

// The console threshold for a verbosity: info, diagnostic, debug, detailed debug, trace.
console::Level consoleThreshold(int verbosity);

}  // namespace platform
