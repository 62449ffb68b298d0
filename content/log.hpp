#pragma once
// The diagnostic log: one entry per event on standard error, flushed at once.
//
//   2020-03-07T14:05:09.042 [all] watcher.hpp:88:addPage Added first-steps
//
// Entries take file, line and function from the call site through the macros
// below; the format text knows only "%s", each filled by the next argument.

#include <chrono>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace diag {

enum class Level { all, trace, info, warning, error, critical, fatal, off };

// The name shown between the brackets: "all", "trace", "info", ...
std::string_view levelName(Level level);

struct Location {
    const char* file;      // as __FILE__ gives it; the entry shows its base name
    unsigned line;
    const char* function;  // as __func__ gives it: the bare name
};

// One argument of a format text; an absent text writes nothing.
class Arg {
public:
    Arg(std::string_view text) : text_(text) {}
    Arg(const std::string& text) : text_(text) {}
    Arg(const char* text) : text_(text) {}
    Arg(const std::optional<std::string>& text) : text_(text ? std::string_view(*text) : std::string_view()) {}
    std::string_view text() const { return text_; }

private:
    std::string_view text_;
};

// Replaces each "%s" of the format text by the next argument's text; every other
// character, "%" included, stays as it is. The number of "%s" must equal the number
// of arguments, else std::invalid_argument.
std::string format(std::string_view formatText, std::initializer_list<Arg> args);

// The local wall-clock time as "2020-03-07T14:05:09.042", milliseconds truncated.
std::string timeStamp(std::chrono::system_clock::time_point when);

// Each call writes one whole entry to standard error and returns once it is written;
// a failed write raises std::system_error with the operating system's reason.

// An entry at a given level.
void entry(Level level, Location where, std::string_view formatText, std::initializer_list<Arg> args);
// A routine entry: at the level of the calling thread's logger ("all").
void routine(Location where, std::string_view formatText, std::initializer_list<Arg> args);
// A routine text entry: the text is the whole message, written unchanged.
void routineText(Location where, Arg text);

}  // namespace diag

#define DIAG_HERE (::diag::Location{__FILE__, static_cast<unsigned>(__LINE__), __func__})
#define LOG_AT(level, formatText, ...) ::diag::entry((level), DIAG_HERE, (formatText), {__VA_ARGS__})
#define LOG_INFO(formatText, ...) LOG_AT(::diag::Level::info, formatText __VA_OPT__(, ) __VA_ARGS__)
#define LOG_WARNING(formatText, ...) LOG_AT(::diag::Level::warning, formatText __VA_OPT__(, ) __VA_ARGS__)
#define LOG(formatText, ...) ::diag::routine(DIAG_HERE, (formatText), {__VA_ARGS__})
#define LOG_TEXT(text) ::diag::routineText(DIAG_HERE, (text))
