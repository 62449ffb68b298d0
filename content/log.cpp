/*
 * Builds a log entry from a call site, a level and a message, and writes it to standard error
 * before returning. The public calls test the level against the calling thread's logger, read the
 * clock and pass the message to the internal write. That puts the whole entry together first and
 * only then takes the lock of the one writer all threads share. Failures reach the logging caller
 * as exceptions.
 */
#include "content/log.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <stdexcept>
#include <system_error>

namespace diag {

namespace {

// Nothing in the program changes these levels; they stand for the filter's three tests.
constexpr Level globalLevel = Level::all;
constexpr Level writerLevel = Level::all;

// off needs its own tests: it is the highest enumerator, so level >= threshold alone would let an
// entry at off through. Against warning, info gives 2 >= 3 and is dropped, while error gives 4 >=
// 3 and passes.
bool passes(Level level, Level threshold)
{
    return level != Level::off && threshold != Level::off && level >= threshold && level >= globalLevel;
}

// One per thread. It is only ever used by its own thread, so it needs no lock.
struct ThreadLogger {
    Level level = Level::all;
};

ThreadLogger& threadLogger()
{
    thread_local ThreadLogger logger;
    return logger;
}

std::string_view baseName(std::string_view path)
{
    // In "src/content/log.cpp" the last slash is at 11, so the name starts at 12.
    auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

[[noreturn]] void writeFailed(int error)
{
    throw std::system_error(error, std::generic_category(), "Cannot write a log entry to standard error");
}

// Writes all of text to standard error; partial writes continue where they stopped.
void writeAll(std::string_view text)
{
    while (!text.empty()) {
        ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
        if (written > 0) {
            text.remove_prefix(static_cast<std::size_t>(written));
        } else if (written == 0) {
            writeFailed(EIO);
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // Standard error may be shared with a process that made it non-blocking.
            pollfd out{STDERR_FILENO, POLLOUT, 0};
            // The timeout of -1 waits without limit, and the writer's lock is held meanwhile, so
            // other threads' entries wait too. An interrupted poll just leads back to write.
            if (::poll(&out, 1, -1) < 0 && errno != EINTR)
                writeFailed(errno);
        } else if (errno != EINTR) {
            writeFailed(errno);
        }
    }
}

// The standard-error writer: one per process; its lock keeps entries from interleaving.
class StderrWriter {
public:
    void write(Level level, std::string_view entryText)
    {
        std::lock_guard lock(mutex_);
        if (passes(level, writerLevel))
            writeAll(entryText);
    }

private:
    std::mutex mutex_;
};

StderrWriter& stderrWriter()
{
    static StderrWriter writer;
    return writer;
}

// Writes one entry whose time stamp was read before its message was built.
void write(Level level, Location where, std::chrono::system_clock::time_point when, std::string_view message)
{
    std::string text = timeStamp(when);
    text += " [";
    text += levelName(level);
    text += "] ";
    text += baseName(where.file);
    text += ':';
    text += std::to_string(where.line);
    text += ':';
    text += where.function;
    text += ' ';
    text += message;
    text += '\n';
    stderrWriter().write(level, text);
}

}  // namespace

std::string_view levelName(Level level)
{
    switch (level) {
    case Level::all: return "all";
    case Level::trace: return "trace";
    case Level::info: return "info";
    case Level::warning: return "warning";
    case Level::error: return "error";
    case Level::critical: return "critical";
    case Level::fatal: return "fatal";
    case Level::off: return "off";
    }
    return "?";
}

std::string format(std::string_view formatText, std::initializer_list<Arg> args)
{
    std::string message;
    message.reserve(formatText.size());
    auto next = args.begin();
    for (std::size_t at = 0;;) {
        auto conversion = formatText.find("%s", at);
        // Without a further "%s", conversion is npos and substr cuts the huge count to the rest of
        // the text. For "Added %s" the first round appends "Added " and moves at to 8, the text's
        // end, where substr is still valid and gives nothing.
        message.append(formatText.substr(at, conversion - at));
        if (conversion == std::string_view::npos)
            break;
        if (next == args.end())
            throw std::invalid_argument("Log format text has more %s than arguments: " + std::string(formatText));
        // Only the format text is searched, so a "%s" inside an argument is copied as it stands.
        message.append((next++)->text());
        at = conversion + 2;
    }
    if (next != args.end())
        throw std::invalid_argument("Log format text has fewer %s than arguments: " + std::string(formatText));
    return message;
}

std::string timeStamp(std::chrono::system_clock::time_point when)
{
    using namespace std::chrono;
    // floor rounds down even before 1970, which keeps millis between 0 and 999: 1 ms before the
    // epoch gives second -1 and 999 ms, where duration_cast would give 0 and -1.
    auto seconds = floor<std::chrono::seconds>(when);
    auto millis = duration_cast<milliseconds>(when - seconds).count();
    std::time_t time = system_clock::to_time_t(seconds);
    std::tm local{};
    if (!::localtime_r(&time, &local))
        throw std::system_error(errno, std::generic_category(), "Cannot convert the time to local time");
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(millis));
    return text;
}

void entry(Level level, Location where, std::string_view formatText, std::initializer_list<Arg> args)
{
    // Filtering comes first, so a dropped entry is never formatted and a wrong argument count
    // raises only for an entry that passes.
    if (!passes(level, threadLogger().level))
        return;
    auto now = std::chrono::system_clock::now();
    write(level, where, now, format(formatText, args));
}

void routine(Location where, std::string_view formatText, std::initializer_list<Arg> args)
{
    entry(threadLogger().level, where, formatText, args);
}

void routineText(Location where, Arg text)
{
    // Tested against itself, the level fails only when it is off. The text bypasses format, so a
    // "%s" in it needs no argument.
    Level level = threadLogger().level;
    if (passes(level, level))
        write(level, where, std::chrono::system_clock::now(), text.text());
}

}  // namespace diag
