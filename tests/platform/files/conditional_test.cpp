/*
 * Tables for the functions that decide, from request headers and facts about a file, whether to
 * send the file, a part of it, or nothing, along with the date and tag functions that supply their
 * input. No server or real file takes part: size, tag and modification time are passed in, and
 * isNotModified is given its clock too. The header checks share one fixed modification time, so an
 * expected answer turns on a difference of a single second.
 */
#include "platform/files/conditional.hpp"
#include "platform/http/date.hpp"

#include <gtest/gtest.h>

using namespace platform::files;
using namespace platform::http;

namespace {
constexpr std::time_t MODIFIED = 784111777;  // Sun, 06 Nov 1994 08:49:37 GMT
// A clock later than every date of the tables that are not about the clock.
constexpr std::time_t NOW = 2000000000;
}

TEST(HttpDate, FormatsAndReadsAllThreeForms)
{
    EXPECT_EQ(formatHttpDate(MODIFIED), "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_EQ(formatHttpDate(0), "Thu, 01 Jan 1970 00:00:00 GMT");
    // The same instant in the three forms HTTP recipients accept: the fixed-length one, the older
    // one with a two-digit year, and the asctime one, whose day is padded with a space.
    for (std::string_view text : {"Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT",
                                  "Sun Nov  6 08:49:37 1994"})
        EXPECT_EQ(parseHttpDate(text), MODIFIED) << text;
    // A two-digit year needs a century: 15 is read as 2015 here, while 94 above is 1994.
    EXPECT_EQ(parseHttpDate("Thursday, 01-Jan-15 00:00:00 GMT"), 1420070400);
}

TEST(HttpDate, RefusesAnythingElse)
{
    // The near misses each break one detail, such as a missing zone, a one-digit day, hour 25 or
    // trailing text. Refusal shows as an empty result, not as time 0, which is a valid date.
    for (std::string_view text : {"", "yesterday", "Sun, 06 Nov 1994 08:49:37", "Sun, 06 Nov 1994 08:49:37 UTC",
                                  "Sun, 6 Nov 1994 08:49:37 GMT", "Sun, 06 Nox 1994 08:49:37 GMT",
                                  "Sun, 06 Nov 1994 25:49:37 GMT", "Sun, 00 Nov 1994 08:49:37 GMT",
                                  "Sun, 06 Nov 1994 08:49:37 GMT extra", "1994-11-06T08:49:37Z"})
        EXPECT_FALSE(parseHttpDate(text)) << text;
}

TEST(EntityTag, IsStrongAndChangesWithEveryFact)
{
    // Each variant below changes one of these four values and must yield another tag.
    FileFacts facts{100, MODIFIED, 5, 42};
    std::string tag = entityTag(facts);
    EXPECT_EQ(tag.front(), '"');
    EXPECT_EQ(tag.back(), '"');
    // The same facts must give the same tag again, or a client's stored tag would never match.
    EXPECT_EQ(entityTag(facts), tag);
    for (FileFacts changed : {FileFacts{101, MODIFIED, 5, 42}, FileFacts{100, MODIFIED + 1, 5, 42},
                              FileFacts{100, MODIFIED, 6, 42}, FileFacts{100, MODIFIED, 5, 43}})
        EXPECT_NE(entityTag(changed), tag);
}

TEST(Conditional, NotModifiedTable)
{
    // The quotes belong to the tag, so a bare abc in a header does not match it.
    const std::string etag = "\"abc\"";
    using Header = std::optional<std::string_view>;
    struct Case {
        Header ifNoneMatch;
        Header ifModifiedSince;
        bool notModified;
    };
    // This comparison is weak: W/"abc" matches "abc". Lists may have spaces around their entries.
    // A date equal to the modification time means not modified, while one second earlier means
    // modified. An unreadable date is ignored, and an empty If-None-Match matches nothing.
    const Case cases[] = {
        {std::nullopt, std::nullopt, false},
        {"\"abc\"", std::nullopt, true},
        {"W/\"abc\"", std::nullopt, true},
        {"\"x\", \"abc\"", std::nullopt, true},
        {" \"x\" ,\"abc\" ", std::nullopt, true},
        {"*", std::nullopt, true},
        {"\"abd\"", std::nullopt, false},
        {"abc", std::nullopt, false},
        {"", std::nullopt, false},
        {std::nullopt, "Sun, 06 Nov 1994 08:49:37 GMT", true},
        {std::nullopt, "Mon, 07 Nov 1994 08:49:37 GMT", true},
        {std::nullopt, "Sun, 06 Nov 1994 08:49:36 GMT", false},
        {std::nullopt, "not a date", false},
        // If-None-Match decides alone when present.
        {"\"x\"", "Mon, 07 Nov 1994 08:49:37 GMT", false},
        {"\"abc\"", "Sat, 05 Nov 1994 08:49:37 GMT", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isNotModified(c.ifNoneMatch, c.ifModifiedSince, etag, MODIFIED, NOW), c.notModified)
            << c.ifNoneMatch.value_or("-") << " / " << c.ifModifiedSince.value_or("-");
}

TEST(Conditional, IfModifiedSinceLaterThanTheClockIsIgnored)
{
    const std::string etag = "\"abc\"";
    const std::time_t now = MODIFIED + 3600;
    // The limit is inclusive: a date equal to the clock is still believed, one second later is
    // not. All four dates are at or after the modification time, so without the clock rule all
    // four would be true.
    const std::pair<std::time_t, bool> cases[] = {
        {MODIFIED, true},
        {now, true},
        {now + 1, false},
        {now + 86400 * 365, false},
    };
    for (const auto& [since, notModified] : cases)
        EXPECT_EQ(isNotModified(std::nullopt, formatHttpDate(since), etag, MODIFIED, now), notModified)
            << formatHttpDate(since);
}

TEST(Conditional, PreconditionFailedTable)
{
    const std::string etag = "\"abc\"";
    using Header = std::optional<std::string_view>;
    struct Case {
        Header ifMatch;
        Header ifUnmodifiedSince;
        bool failed;
    };
    // An absent header passes, but one that is present and empty matches no tag and fails. For
    // dates the answer is the reverse of the table above: equal or later passes, one second
    // earlier fails, and an unreadable date is ignored.
    const Case cases[] = {
        {std::nullopt, std::nullopt, false},
        {"\"abc\"", std::nullopt, false},
        {" \"x\" , \"abc\" ", std::nullopt, false},
        {"*", std::nullopt, false},
        {"\"nope\"", std::nullopt, true},
        // The comparison is strong: a weak tag never matches.
        {"W/\"abc\"", std::nullopt, true},
        {"abc", std::nullopt, true},
        {"", std::nullopt, true},
        {std::nullopt, "Sun, 06 Nov 1994 08:49:37 GMT", false},
        {std::nullopt, "Mon, 07 Nov 1994 08:49:37 GMT", false},
        {std::nullopt, "Sun, 06 Nov 1994 08:49:36 GMT", true},
        {std::nullopt, "Sat, 01 Jan 1994 00:00:00 GMT", true},
        {std::nullopt, "not a date", false},
        // If-Match decides alone when present.
        {"\"abc\"", "Sat, 01 Jan 1994 00:00:00 GMT", false},
        {"\"nope\"", "Mon, 07 Nov 1994 08:49:37 GMT", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(preconditionFailed(c.ifMatch, c.ifUnmodifiedSince, etag, MODIFIED), c.failed)
            << c.ifMatch.value_or("-") << " / " << c.ifUnmodifiedSince.value_or("-");
}

TEST(Conditional, IfRangeTable)
{
    const std::string etag = "\"abc\"";
    // With no If-Range header there is nothing to contradict the range, so it stands.
    EXPECT_TRUE(rangeStillValid(std::nullopt, etag, MODIFIED));
    EXPECT_TRUE(rangeStillValid("\"abc\"", etag, MODIFIED));
    EXPECT_FALSE(rangeStillValid("\"abd\"", etag, MODIFIED));
    EXPECT_FALSE(rangeStillValid("W/\"abc\"", etag, MODIFIED));
    EXPECT_TRUE(rangeStillValid("Sun, 06 Nov 1994 08:49:37 GMT", etag, MODIFIED));
    // A date must equal the modification time exactly. A later one, which would satisfy
    // If-Modified-Since, is refused here.
    EXPECT_FALSE(rangeStillValid("Mon, 07 Nov 1994 08:49:37 GMT", etag, MODIFIED));
    EXPECT_FALSE(rangeStillValid("garbage", etag, MODIFIED));
}

TEST(Range, ParseTable)
{
    using Kind = ByteRange::Kind;
    // A range is given as start and length, not start and end: 0-99 is first 0, length 100.
    struct Case {
        std::string_view header;
        std::uint64_t size;
        Kind kind;
        std::uint64_t first;
        std::uint64_t length;
    };
    // An end past the file is cut, so 900-5000 of 1000 bytes leaves 100, and a suffix longer than
    // the file gives all of it. A well-formed range that selects no byte is unsatisfiable, as is
    // any range of an empty file here. Malformed text, several ranges, a reversed range, another
    // unit or a number too big for 64 bits counts as no range, and the whole file is meant.
    const Case cases[] = {
        {"bytes=0-99", 1000, Kind::partial, 0, 100},
        {"bytes=100-", 1000, Kind::partial, 100, 900},
        {"bytes=-100", 1000, Kind::partial, 900, 100},
        {"bytes=-5000", 1000, Kind::partial, 0, 1000},
        {"bytes=900-5000", 1000, Kind::partial, 900, 100},
        {"bytes=999-999", 1000, Kind::partial, 999, 1},
        {"Bytes = 1 - 2", 1000, Kind::partial, 1, 2},
        {"bytes=1000-", 1000, Kind::unsatisfiable, 0, 0},
        {"bytes=5000-6000", 1000, Kind::unsatisfiable, 0, 0},
        {"bytes=-0", 1000, Kind::unsatisfiable, 0, 0},
        {"bytes=0-", 0, Kind::unsatisfiable, 0, 0},
        {"bytes=-1", 0, Kind::unsatisfiable, 0, 0},
        {"bytes=5-1", 1000, Kind::whole, 0, 0},
        {"bytes=0-1,5-6", 1000, Kind::whole, 0, 0},
        {"bytes=", 1000, Kind::whole, 0, 0},
        {"bytes=-", 1000, Kind::whole, 0, 0},
        {"bytes=a-b", 1000, Kind::whole, 0, 0},
        {"bytes=1-2x", 1000, Kind::whole, 0, 0},
        {"bytes=+1-2", 1000, Kind::whole, 0, 0},
        {"bytes=99999999999999999999-", 1000, Kind::whole, 0, 0},
        {"items=0-1", 1000, Kind::whole, 0, 0},
        {"0-1", 1000, Kind::whole, 0, 0},
        {"", 1000, Kind::whole, 0, 0},
    };
    for (const Case& c : cases) {
        ByteRange range = parseRange(c.header, c.size);
        EXPECT_EQ(range.kind, c.kind) << c.header;
        // For the other kinds the zeros in the table are fillers and are not compared.
        if (c.kind == Kind::partial) {
            EXPECT_EQ(range.first, c.first) << c.header;
            EXPECT_EQ(range.length, c.length) << c.header;
        }
    }
}
