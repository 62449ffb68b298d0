/*
 * Writes HTTP dates in one fixed form and reads them in three. Reading tries each format in turn
 * with a fresh Cursor, then checks the ranges and converts to a time_t in UTC. The clock at the
 * end reuses its text until the second changes.
 */
#include "platform/http/date.hpp"

#include "platform/http/ascii.hpp"

#include <cstdio>

namespace platform::http {

namespace {

// Ordered as tm_wday and tm_mon count, from Sunday and January as 0. The views cover whole
// literals, so data() is terminated as "%s" requires.
constexpr std::array<std::string_view, 7> DAYS{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 12> MONTHS{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

void formatInto(std::time_t time, char* out)
{
    std::tm tm{};
    gmtime_r(&time, &tm);
    // 29 characters for every year up to 9999; the rest is room the compiler can prove.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%s, %02d %s %04d %02d:%02d:%02d GMT", DAYS[tm.tm_wday].data(),
                  tm.tm_mday, MONTHS[tm.tm_mon].data(), tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                  tm.tm_sec);
    // Copies exactly 29 bytes without the terminator, so `out` needs room for 29.
    std::copy(buffer, buffer + 29, out);
}

// A left-to-right reader over the date text; every step fails softly.
class Cursor {
public:
    explicit Cursor(std::string_view text) : text_(text) {}

    // Consumes the text only on a match, which lets month() and dayName() try one name after
    // another.
    bool literal(std::string_view expected)
    {
        if (text_.substr(0, expected.size()) != expected)
            return false;
        text_.remove_prefix(expected.size());
        return true;
    }

    // Exactly `digits` decimal digits; a leading blank stands for a zero when allowed.
    bool number(int digits, int& value, bool leadingBlank = false)
    {
        if (text_.size() < static_cast<std::size_t>(digits))
            return false;
        // On failure `value` may hold a part of the number, but the text stays unconsumed.
        value = 0;
        for (int i = 0; i < digits; ++i) {
            char c = text_[i];
            if (leadingBlank && i == 0 && c == ' ')
                continue;
            if (!ascii::isDigit(c))
                return false;
            value = value * 10 + (c - '0');
        }
        text_.remove_prefix(digits);
        return true;
    }

    bool month(int& value)
    {
        for (std::size_t i = 0; i < MONTHS.size(); ++i)
            if (literal(MONTHS[i])) {
                value = static_cast<int>(i);
                return true;
            }
        return false;
    }

    // A day name, short or long, whose value the date itself already implies.
    bool dayName(bool longForm)
    {
        static constexpr std::array<std::string_view, 7> LONG_DAYS{
            "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
        for (std::string_view day : longForm ? LONG_DAYS : DAYS)
            if (literal(day))
                return true;
        return false;
    }

    bool time(std::tm& tm)
    {
        return number(2, tm.tm_hour) && literal(":") && number(2, tm.tm_min) && literal(":") &&
               number(2, tm.tm_sec);
    }

    bool atEnd() const { return text_.empty(); }

private:
    std::string_view text_;
};

// The && chain runs left to right, so its order is the order of the format. The year is stored in
// full here, 1994 and not 94.
bool parseImfFixdate(std::string_view text, std::tm& tm)
{
    Cursor c(text);
    return c.dayName(false) && c.literal(", ") && c.number(2, tm.tm_mday) && c.literal(" ") &&
           c.month(tm.tm_mon) && c.literal(" ") && c.number(4, tm.tm_year) && c.literal(" ") &&
           c.time(tm) && c.literal(" GMT") && c.atEnd();
}

bool parseRfc850(std::string_view text, std::tm& tm)
{
    Cursor c(text);
    if (!(c.dayName(true) && c.literal(", ") && c.number(2, tm.tm_mday) && c.literal("-") &&
          c.month(tm.tm_mon) && c.literal("-") && c.number(2, tm.tm_year) && c.literal(" ") &&
          c.time(tm) && c.literal(" GMT") && c.atEnd()))
        return false;
    // Two-digit years: the nearer century, as mail and HTTP have always read them.
    tm.tm_year += tm.tm_year < 70 ? 2000 : 1900;
    return true;
}

bool parseAsctime(std::string_view text, std::tm& tm)
{
    Cursor c(text);
    // A one-digit day is padded with a blank: " 6" reads as 6.
    return c.dayName(false) && c.literal(" ") && c.month(tm.tm_mon) && c.literal(" ") &&
           c.number(2, tm.tm_mday, true) && c.literal(" ") && c.time(tm) && c.literal(" ") &&
           c.number(4, tm.tm_year) && c.atEnd();
}

bool inRange(const std::tm& tm)
{
    // No lower bounds for the time are needed, as number() accepts no sign. Second 60 admits a
    // leap second.
    return tm.tm_mday >= 1 && tm.tm_mday <= 31 && tm.tm_hour <= 23 && tm.tm_min <= 59 &&
           tm.tm_sec <= 60 && tm.tm_year >= 1900;
}

}  // namespace

std::string formatHttpDate(std::time_t time)
{
    std::string text(29, ' ');
    formatInto(time, text.data());
    return text;
}

std::optional<std::time_t> parseHttpDate(std::string_view text)
{
    std::tm tm{};
    // A failed attempt may leave fields behind in `tm`; the format that succeeds overwrites all
    // six.
    if (!parseImfFixdate(text, tm) && !parseRfc850(text, tm) && !parseAsctime(text, tm))
        return std::nullopt;
    if (!inRange(tm))
        return std::nullopt;
    // Only after inRange, which expects the full year; timegm counts from 1900. It reads the
    // fields as UTC whatever the local zone, and carries second 60 into the next minute.
    tm.tm_year -= 1900;
    return timegm(&tm);
}

// The view points into the clock's own buffer, whose text changes with a call in a later second.
std::string_view DateClock::now()
{
    std::time_t second = std::time(nullptr);
    if (second != second_) {
        formatInto(second, text_.data());
        second_ = second;
    }
    return {text_.data(), text_.size()};
}

}  // namespace platform::http
