#pragma once
// Reading back the diagnostic log's entries from captured standard error.

#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

struct LogEntry {
    std::string level;
    std::string file;
    std::string function;
    // Lines that follow an entry without a time stamp of their own belong to its message.
    std::string message;
};

// The entries in the order written; lines before the first entry and the runtime's own
// console lines ("[error] ...") are left out.
std::vector<LogEntry> parseLog(std::string_view text);

}  // namespace testing_support
