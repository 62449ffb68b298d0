/*
 * Picks the first configuration file that exists, reads it whole, parses it as JSON and checks it
 * key by key before a value is accepted. Unreadable files and bad contents are thrown as
 * ConfigError with the path in the message. Having no file is not an error: the search then
 * returns nothing.
 */
#include "platform/config/config_file.hpp"

#include <nlohmann/json.hpp>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

namespace platform {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Being [[noreturn]] lets nameOrId() end in a call to this without returning a value.
[[noreturn]] void fail(const fs::path& path, const std::string& problem)
{
    throw ConfigError("Config file " + path.string() + ": " + problem);
}

std::string readText(const fs::path& path)
{
    // A stream opens a directory without complaint and reads nothing from it.
    if (std::error_code error; fs::is_directory(path, error))
        throw ConfigError("Failed to read config file " + path.string() + ": it is a directory");
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw ConfigError("Failed to read config file " + path.string() + ": " + std::strerror(errno));
    std::ostringstream text;
    text << in.rdbuf();
    // Only bad() counts as failure. An empty file gives an empty string, which parse() then
    // rejects as invalid JSON.
    if (in.bad())
        throw ConfigError("Failed to read config file " + path.string() + ": " + std::strerror(errno));
    return std::move(text).str();
}

json parse(const fs::path& path)
{
    try {
        return json::parse(readText(path));
    } catch (const json::parse_error& e) {
        // The library's text starts with its own error code in brackets; the rest says where and what.
        std::string detail = e.what();
        if (auto end = detail.find("] "); end != std::string::npos)
            detail.erase(0, end + 2);
        if (!detail.empty())
            detail[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(detail[0])));
        throw ConfigError("Failed to parse config file " + path.string() + ". " + detail);
    }
}

// Non-negative JSON integers are stored unsigned, negative ones signed.
std::optional<std::uint64_t> wholeNumber(const json& value)
{
    // So -1, 3.0 and "3" all yield nothing. Keeping 64 bits lets callers test the range before
    // they narrow the number.
    if (value.is_number_unsigned())
        return value.get<std::uint64_t>();
    return std::nullopt;
}

std::string nameOrId(const fs::path& path, const std::string& key, const json& value)
{
    // A number becomes text, 1000 turning into "1000", so it has the same form as --user 1000 on
    // the command line.
    if (auto id = wholeNumber(value))
        return std::to_string(*id);
    if (value.is_string() && !value.get_ref<const std::string&>().empty())
        return value.get<std::string>();
    fail(path, "\"" + key + "\" must be a name or a numeric id");
}

}  // namespace

std::vector<fs::path> configFileCandidates()
{
    std::vector<fs::path> candidates{fs::current_path() / "webstek.json"};
    // An empty HOME is skipped like a missing one; it would otherwise give a path relative to the
    // working directory.
    if (const char* home = std::getenv("HOME"); home && *home)
        candidates.push_back(fs::path(home) / ".webstek.json");
    candidates.emplace_back("/etc/webstek.json");
    return candidates;
}

std::optional<fs::path> findConfigFile(const std::vector<fs::path>& candidates)
{
    for (const auto& candidate : candidates) {
        std::error_code error;
        // A missing file sets no error here. One that cannot be examined stops the search instead
        // of letting a later candidate take its place unnoticed.
        bool exists = fs::exists(candidate, error);
        if (error)
            throw ConfigError("Failed to look for config file " + candidate.string() + ": " + error.message());
        if (exists)
            return candidate;
    }
    return std::nullopt;
}

GivenOptions readConfigFile(const fs::path& path)
{
    json document = parse(path);
    if (!document.is_object())
        fail(path, "the contents must be a JSON object");

    // The first bad entry throws, so a partly filled result never reaches the caller.
    GivenOptions given;
    for (const auto& [key, value] : document.items()) {
        if (key == "verbose") {
            auto level = wholeNumber(value);
            if (!level || *level > 4)
                fail(path, "\"verbose\" must be a whole number from 0 to 4");
            given.verbosity = static_cast<int>(*level);
        } else if (key == "user") {
            given.user = nameOrId(path, key, value);
        } else if (key == "group") {
            given.group = nameOrId(path, key, value);
        } else if (key == "balancer-host") {
            if (!value.is_string() || value.get_ref<const std::string&>().empty())
                fail(path, "\"balancer-host\" must be a host name or address");
            given.balancerHost = value.get<std::string>();
        } else if (key == "balancer-port") {
            auto port = wholeNumber(value);
            if (!port || *port < 1 || *port > 65535)
                fail(path, "\"balancer-port\" must be a port number from 1 to 65535");
            given.balancerPort = static_cast<std::uint16_t>(*port);
        } else {
            // Rejecting unknown keys makes a misspelt name show up instead of being ignored.
            fail(path, "unknown key \"" + key + "\" (known keys: verbose, user, group, balancer-host, balancer-port)");
        }
    }
    return given;
}

}  // namespace platform
