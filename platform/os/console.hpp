#pragma once
// The server runtime's own console messages, on standard error, with a threshold
// that the verbosity options lower. The content library's diagnostic log is apart.

#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace platform::console {

// From most to least detailed; the default threshold is info.
enum class Level { trace, detailedDebug, debug, diagnostic, info, warning, error };

void setThreshold(Level level);
bool enabled(Level level);

// Writes the message and a line feed when the level passes the threshold.
void write(Level level, std::string_view message);

inline void info(std::string_view message) { write(Level::info, message); }
inline void warning(std::string_view message) { write(Level::warning, message); }
inline void error(std::string_view message) { write(Level::error, message); }

// The what() of a failure that is a std::exception; nothing for any other.
std::optional<std::string> failureMessage(std::exception_ptr failure);

}  // namespace platform::console
