/*
 * Parses a timestamp in one pass, without backtracking. parseTimestamp() moves a Cursor over the
 * text, collecting date, time, fraction and zone, and gives up at the first part that does not
 * fit. Only the shape is checked on the way; isRealDateTime() judges the numbers at the end, once
 * the fields are in place.
 */
#include "platform/yaml/timestamp.hpp"

namespace platform::yaml {

namespace {

// Reads the text from left to right; every read fails without moving on a mismatch.
class Cursor {
public:
    explicit Cursor(std::string_view text) : text_(text) {}

    bool atEnd() const { return text_.empty(); }

    // Between minDigits and maxDigits decimal digits.
    std::optional<int> number(std::size_t minDigits, std::size_t maxDigits)
    {
        // Reading stops at maxDigits even if more digits follow; the next read then meets the
        // surplus. In "2020-03-077" the day is 07 and the last 7 is refused as a separator.
        // Callers ask for four digits at most, so value cannot overflow.
        std::size_t count = 0;
        int value = 0;
        while (count < maxDigits && count < text_.size() && isDigit(text_[count]))
            value = value * 10 + (text_[count++] - '0');
        if (count < minDigits)
            return std::nullopt;
        text_.remove_prefix(count);
        return value;
    }

    bool take(char c)
    {
        if (text_.empty() || text_.front() != c)
            return false;
        text_.remove_prefix(1);
        return true;
    }

    std::size_t skipBlanks()
    {
        std::size_t count = 0;
        while (count < text_.size() && (text_[count] == ' ' || text_[count] == '\t'))
            ++count;
        text_.remove_prefix(count);
        return count;
    }

    // The digits of a fraction as nanoseconds; digits beyond the ninth are dropped.
    std::int32_t fraction()
    {
        std::int32_t nanos = 0;
        int place = 0;
        while (!text_.empty() && isDigit(text_.front())) {
            if (place++ < 9)
                nanos = nanos * 10 + (text_.front() - '0');
            text_.remove_prefix(1);
        }
        // Missing places are filled with zeros: "10" gives 10 after two places, and seven more
        // make it 100000000. A point with no digits after it gives 0.
        for (; place < 9; ++place)
            nanos *= 10;
        return nanos;
    }

private:
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }
    std::string_view text_;
};

bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth(int year, int month)
{
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The table lookup needs a month from 1 to 12; isRealDateTime() tests the month first for that
    // reason.
    return month == 2 && isLeapYear(year) ? 29 : days[month - 1];
}

bool isRealDateTime(const Timestamp& t)
{
    // Hour, minute and second need no lower bound, since number() reads digits only and cannot
    // give a negative value. A second of 60 is refused.
    return t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= daysInMonth(t.year, t.month) && t.hour <= 23 &&
           t.minute <= 59 && t.second <= 59;
}

// "Z", or a sign, one or two digits of hours and optionally ":" and two of minutes.
std::optional<std::int32_t> zoneOffset(Cursor& cursor)
{
    if (cursor.take('Z'))
        return 0;
    // Zero stands for neither sign being there.
    int sign = cursor.take('+') ? 1 : cursor.take('-') ? -1 : 0;
    if (sign == 0)
        return std::nullopt;
    auto hours = cursor.number(1, 2);
    if (!hours || *hours > 23)
        return std::nullopt;
    int minutes = 0;
    if (cursor.take(':')) {
        auto written = cursor.number(2, 2);
        if (!written || *written > 59)
            return std::nullopt;
        minutes = *written;
    }
    // The sign covers hours and minutes together: "-05:30" gives -(18000 + 1800) = -19800.
    return sign * (*hours * 3600 + minutes * 60);
}

}  // namespace

std::optional<Timestamp> parseTimestamp(std::string_view text)
{
    Cursor cursor(text);
    Timestamp t;
    auto year = cursor.number(4, 4);
    if (!year || !cursor.take('-'))
        return std::nullopt;
    t.year = *year;

    // A date alone has two-digit month and day; with a time of day one digit will do.
    auto month = cursor.number(1, 2);
    if (!month || !cursor.take('-'))
        return std::nullopt;
    auto day = cursor.number(1, 2);
    if (!day)
        return std::nullopt;
    t.month = *month;
    t.day = *day;
    if (cursor.atEnd()) {
        // Four year digits and two hyphens leave four characters for month and day, so a length of
        // 10 means both have two digits; "2020-3-07" has 9.
        bool twoDigits = text.size() == 10;
        return twoDigits && isRealDateTime(t) ? std::optional(t) : std::nullopt;
    }

    // Blanks are tried only when there is no letter, so "T" followed by a blank fails at the hour.
    if (!cursor.take('T') && !cursor.take('t') && cursor.skipBlanks() == 0)
        return std::nullopt;
    auto hour = cursor.number(1, 2);
    if (!hour || !cursor.take(':'))
        return std::nullopt;
    auto minute = cursor.number(2, 2);
    if (!minute || !cursor.take(':'))
        return std::nullopt;
    auto second = cursor.number(2, 2);
    if (!second)
        return std::nullopt;
    t.hour = *hour;
    t.minute = *minute;
    t.second = *second;
    if (cursor.take('.'))
        t.nanosecond = cursor.fraction();

    // This also lets blanks end the text without a zone, which leaves the offset at 0.
    cursor.skipBlanks();
    if (!cursor.atEnd()) {
        auto offset = zoneOffset(cursor);
        // Anything left after the zone makes the whole text no timestamp.
        if (!offset || !cursor.atEnd())
            return std::nullopt;
        t.offsetSeconds = *offset;
    }
    return isRealDateTime(t) ? std::optional(t) : std::nullopt;
}

}  // namespace platform::yaml
