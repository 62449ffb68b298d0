// The YAML 1.1 timestamp reader against a regular expression of the same forms:
// both accept the same texts, and an accepted text gives the fields written in it.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <regex>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "platform/yaml/timestamp.hpp"
#include "timestamp_properties.hpp"

namespace yaml = platform::yaml;

namespace {

// Groups: 1 year, 2 month, 3 day; 4 hour, 5 minute, 6 second, 7 fraction digits,
// 8 "Z", 9 sign, 10 offset hours, 11 offset minutes.
const std::regex DATE_ONLY(R"(^(\d{4})-(\d{2})-(\d{2})$)");
const std::regex DATE_TIME(R"(^(\d{4})-(\d{1,2})-(\d{1,2})(?:[Tt]|[ \t]+)(\d{1,2}):(\d{2}):(\d{2}))"
                           R"((?:\.(\d*))?[ \t]*(?:(Z)|([-+])(\d{1,2})(?::(\d{2}))?)?$)");

int number(const std::ssub_match& group) { return group.matched ? std::stoi(group.str()) : 0; }

// The first nine digits of a fraction as nanoseconds.
std::int32_t nanoseconds(std::string digits)
{
    digits.resize(9, '0');
    return std::stoi(digits);
}

// What the reader must give for the text: the fields it states when the regular
// expression matches and they name a real date and time, nothing otherwise.
std::optional<yaml::Timestamp> expected(const std::string& text)
{
    std::smatch m;
    if (!std::regex_match(text, m, DATE_ONLY) && !std::regex_match(text, m, DATE_TIME))
        return std::nullopt;
    yaml::Timestamp t;
    t.year = number(m[1]);
    t.month = number(m[2]);
    t.day = number(m[3]);
    const bool hasTime = m.size() > 4;
    if (hasTime) {
        t.hour = number(m[4]);
        t.minute = number(m[5]);
        t.second = number(m[6]);
        t.nanosecond = nanoseconds(m[7].str());
        const int offsetHours = number(m[10]);
        const int offsetMinutes = number(m[11]);
        if (offsetHours > 23 || offsetMinutes > 59)
            return std::nullopt;
        t.offsetSeconds = (m[9].str() == "-" ? -1 : 1) * (offsetHours * 3600 + offsetMinutes * 60);
    }
    using namespace std::chrono;
    if (t.month > 12 || !year_month_day(year(t.year), month(t.month), day(t.day)).ok())
        return std::nullopt;
    if (t.hour > 23 || t.minute > 59 || t.second > 59)
        return std::nullopt;
    return t;
}

bool sameFields(const yaml::Timestamp& a, const yaml::Timestamp& b)
{
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour && a.minute == b.minute &&
           a.second == b.second && a.nanosecond == b.nanosecond && a.offsetSeconds == b.offsetSeconds;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Every form is short; longer texts only slow the regular expressions down.
    if (size > 64)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto parsed = yaml::parseTimestamp(text);
    const auto wanted = expected(text);
    FUZZ_CHECK(parsed.has_value() == wanted.has_value());
    if (parsed) {
        FUZZ_CHECK(sameFields(*parsed, *wanted));
        checkTimestamp(*parsed);
    }
    return 0;
}
