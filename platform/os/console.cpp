#include "platform/os/console.hpp"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

namespace platform::console {

namespace {
std::atomic<Level> currentThreshold{Level::info};

const char* prefix(Level level)
{
    switch (level) {
    case Level::trace: return "[trace] ";
    case Level::detailedDebug: return "[debugV] ";
    case Level::debug: return "[debug] ";
    case Level::diagnostic: return "[diag] ";
    case Level::info: return "[info] ";
    case Level::warning: return "[warning] ";
    case Level::error: return "[error] ";
    }
    return "";
}
}  // namespace

void setThreshold(Level level) { currentThreshold.store(level); }
bool enabled(Level level) { return level >= currentThreshold.load(); }

void write(Level level, std::string_view message)
{
    if (!enabled(level))
        return;
    std::string line = prefix(level);
    line.append(message);
    line.push_back('\n');
    // One write per message, so that lines of different threads never interleave.
    const char* data = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        ssize_t n = ::write(STDERR_FILENO, data, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;  // the console is gone; a message is not worth ending the server for
        data += n;
        left -= static_cast<std::size_t>(n);
    }
}

std::optional<std::string> failureMessage(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace platform::console
