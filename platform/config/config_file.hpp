#pragma once
// The server runtime's optional configuration file: one JSON object whose keys are
// named like the long command-line options.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform {

// A file that cannot be read, is not valid JSON, or holds an unknown key or a value
// of the wrong type. The program ends with exit status 1.
class ConfigError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Option values as one source gives them; what it leaves out stays empty.
struct GivenOptions {
    std::optional<int> verbosity;
    std::optional<std::string> user, group;
    std::optional<std::string> balancerHost;
    std::optional<std::uint16_t> balancerPort;
};

// Where the file is looked for, in order: webstek.json in the working directory,
// .webstek.json in $HOME (when set), /etc/webstek.json.
std::vector<std::filesystem::path> configFileCandidates();

// The first candidate that exists. Throws ConfigError when one cannot be examined.
std::optional<std::filesystem::path> findConfigFile(const std::vector<std::filesystem::path>& candidates);

// Throws ConfigError naming the file.
GivenOptions readConfigFile(const std::filesystem::path& path);

}  // namespace platform
