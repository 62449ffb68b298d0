/*
 * Splits captured text into lines and lets each one open an entry, close the current one or extend
 * its message.
 */
#include "support/log_entries.hpp"

#include <regex>

namespace testing_support {

std::vector<LogEntry> parseLog(std::string_view text)
{
    // After the time stamp, "[all] watcher.hpp:12:initPages Path: a" gives level, file, function
    // and message; the number is dropped.
    static const std::regex entryLine(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3} \[([a-z]+)\] ([^:]*):\d+:(\S+) (.*))");
    static const std::regex consoleLine(R"(\[[a-zV]+\] .*)");
    std::vector<LogEntry> entries;
    bool inEntry = false;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string line(text.substr(0, end));
        // A last line without a newline needs its own case: npos + 1 wraps to 0 and the loop would
        // not end.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);

        std::smatch match;
        if (std::regex_match(line, match, entryLine)) {
            entries.push_back({match[1], match[2], match[3], match[4]});
            inEntry = true;
        } else if (std::regex_match(line, consoleLine)) {
            inEntry = false;
        } else if (inEntry) {
            entries.back().message += "\n" + line;
        }
    }
    return entries;
}

}  // namespace testing_support
