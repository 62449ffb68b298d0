#pragma once
// HTTP dates ("Sun, 06 Nov 1994 08:49:37 GMT"), always in UTC.

#include <array>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace platform::http {

// The preferred form, exactly 29 characters.
std::string formatHttpDate(std::time_t time);

// Reads the preferred form and the two obsolete ones that clients still send
// ("Sunday, 06-Nov-94 08:49:37 GMT", "Sun Nov  6 08:49:37 1994"); nothing for
// anything else, which conditional requests then treat as absent.
std::optional<std::time_t> parseHttpDate(std::string_view text);

// The "Date" header of every answer: formatted once a second, not per request.
class DateClock {
public:
    std::string_view now();

private:
    std::time_t second_ = -1;
    std::array<char, 29> text_{};
};

}  // namespace platform::http
