/*
 * Tests the YAML reader from whole documents down to single values. Loading must yield exactly one
 * document or an Error with its position; key access, text, timestamps and lists are then read
 * from nodes and raise TypeError when the node has the wrong shape. The value tests share a helper
 * that wraps the written form in a one-key header, so each case passes through the loader as well.
 */
#include "platform/yaml/reader.hpp"

#include <gtest/gtest.h>

#include "platform/yaml/timestamp.hpp"

namespace yaml = platform::yaml;

namespace {

// The value of key "v" in the one-line header "v: <value>".
YAML::Node value(const std::string& written) { return yaml::lookup(yaml::loadOne("v: " + written + "\n"), "v"); }

TEST(YamlLoadOne, RejectsAllButExactlyOneDocument)
{
    const char* headers[] = {
        "",                           // no document at all
        " \n\t\n",                    // blank
        "# only a comment\n",         //
        "title: a\n---\ntitle: b\n",  // two documents
        "title: [a\n",                // not valid YAML
        "title: a\n  b: c\n",         //
        "title: a\ntitle: b\n",       // a key written twice
        ",",                          // texts on which yaml-cpp's own LoadAll never ends
        "!a: ,\n",                    //
        "title: x\n!: ,\n",           //
        "!i,\n",                      //
    };
    // On the last four texts a loader that goes wrong may hang instead of failing, so a test run
    // that stands still here points to them.
    for (const char* header : headers)
        EXPECT_THROW(yaml::loadOne(header), yaml::Error) << header;
}

TEST(YamlLoadOne, ErrorsSayWhereAndWhat)
{
    try {
        yaml::loadOne("title: a\nslug: [b\n");
        FAIL();
    } catch (const yaml::Error& e) {
        EXPECT_NE(std::string(e.what()).find("line 3"), std::string::npos) << e.what();
    }
    try {
        // Columns count from 1: '!', 'a', ':' and the space take 1 to 4, so the comma stands at 5.
        yaml::loadOne("!a: ,\n");
        FAIL();
    } catch (const yaml::Error& e) {
        EXPECT_EQ(std::string(e.what()), "Invalid YAML: line 1, column 5: unexpected character ','");
    }
    try {
        // The position is that of the second key, the one that repeats, and not of the first.
        yaml::loadOne("title: a\ntitle: b\n");
        FAIL();
    } catch (const yaml::Error& e) {
        EXPECT_EQ(std::string(e.what()), "Invalid YAML: line 2, column 1: duplicate key \"title\"");
    }
}

TEST(YamlLoadOne, KeepsTheDocument)
{
    auto root = yaml::loadOne("title: Hello\nslug: hello\n");
    EXPECT_TRUE(yaml::hasKey(root, "title"));
    EXPECT_TRUE(yaml::hasKey(root, "slug"));
    EXPECT_FALSE(yaml::hasKey(root, "author"));
    EXPECT_EQ(yaml::readText(yaml::lookup(root, "title")), "Hello");
    EXPECT_THROW(yaml::lookup(root, "author"), yaml::Error);
    // A document that is not a mapping loads; only key access then fails.
    EXPECT_TRUE(yaml::loadOne("- a\n- b\n").IsSequence());
}

TEST(YamlKeys, NeedAMapping)
{
    // The last text is a null document: it loads, but it does not count as an empty mapping.
    for (const char* header : {"just text\n", "- a\n- b\n", "~\n"}) {
        auto root = yaml::loadOne(header);
        EXPECT_THROW(yaml::hasKey(root, "title"), yaml::TypeError) << header;
        EXPECT_THROW(yaml::lookup(root, "title"), yaml::TypeError) << header;
    }
}

TEST(YamlReadText, GivesScalarsAsWritten)
{
    // Quotes and tags are taken off, but nothing is converted: 007 keeps its zeros and False its
    // capital. A plain null reads as empty text, while the quoted "null" stays a word. In the
    // block form each line loses its indent and the final line break is kept.
    const std::pair<const char*, const char*> cases[] = {
        {"Hello world", "Hello world"},
        {"\"quoted: yes\"", "quoted: yes"},
        {"'single'", "single"},
        {"007", "007"},
        {"1.50", "1.50"},
        {"0x1F", "0x1F"},
        {"yes", "yes"},
        {"False", "False"},
        {"2020-03-07", "2020-03-07"},
        {"2020-03-07 14:05:09 +02:00", "2020-03-07 14:05:09 +02:00"},
        {"!!str 42", "42"},
        {"", ""},
        {"~", ""},
        {"null", ""},
        {"\"null\"", "null"},
        {"|\n  one\n  two", "one\ntwo\n"},
    };
    for (const auto& [written, text] : cases)
        EXPECT_EQ(yaml::readText(value(written)), text) << written;
}

TEST(YamlReadText, RejectsListsAndMappings)
{
    // The last two start with a line break, which puts a block list or mapping on the lines below
    // the key.
    for (const char* written : {"[a, b]", "{a: b}", "\n  - a", "\n  a: b"})
        EXPECT_THROW(yaml::readText(value(written)), yaml::TypeError) << written;
}

struct TimestampCase {
    const char* written;
    yaml::Timestamp expected;
};

TEST(YamlReadTimestamp, ReadsEveryForm)
{
    // The fields are year, month, day, hour, minute, second, nanosecond and offset in seconds. The
    // time stays as written with the offset beside it, not shifted to UTC: 21:59:43 at -05:00
    // keeps hour 21 with offset -18000. Without a zone the offset is 0. The fraction is scaled to
    // nine digits, so .10 gives 100,000,000, and a tenth digit is dropped.
    const TimestampCase cases[] = {
        {"2020-03-07", {2020, 3, 7, 0, 0, 0, 0, 0}},
        {"2001-12-14t21:59:43.10-05:00", {2001, 12, 14, 21, 59, 43, 100'000'000, -5 * 3600}},
        {"2001-12-14T21:59:43Z", {2001, 12, 14, 21, 59, 43, 0, 0}},
        {"2001-12-14 21:59:43.10 -5", {2001, 12, 14, 21, 59, 43, 100'000'000, -5 * 3600}},
        {"2001-12-15 2:59:43.10", {2001, 12, 15, 2, 59, 43, 100'000'000, 0}},
        {"2001-1-5\t\t10:00:00 Z", {2001, 1, 5, 10, 0, 0, 0, 0}},
        {"2020-03-07T14:05:09+02:00", {2020, 3, 7, 14, 5, 9, 0, 2 * 3600}},
        {"2020-03-07T14:05:09+05:30", {2020, 3, 7, 14, 5, 9, 0, 5 * 3600 + 30 * 60}},
        {"2020-03-07T14:05:09.1234567891", {2020, 3, 7, 14, 5, 9, 123'456'789, 0}},
        {"2020-03-07T14:05:09.", {2020, 3, 7, 14, 5, 9, 0, 0}},
        {"2020-02-29", {2020, 2, 29, 0, 0, 0, 0, 0}},
        {"!!timestamp \"2020-03-07\"", {2020, 3, 7, 0, 0, 0, 0, 0}},
    };
    for (const auto& [written, expected] : cases) {
        SCOPED_TRACE(written);
        auto t = yaml::readTimestamp(value(written));
        EXPECT_EQ(t.year, expected.year);
        EXPECT_EQ(t.month, expected.month);
        EXPECT_EQ(t.day, expected.day);
        EXPECT_EQ(t.hour, expected.hour);
        EXPECT_EQ(t.minute, expected.minute);
        EXPECT_EQ(t.second, expected.second);
        EXPECT_EQ(t.nanosecond, expected.nanosecond);
        EXPECT_EQ(t.offsetSeconds, expected.offsetSeconds);
    }
}

TEST(YamlReadTimestamp, RejectsWhatIsNoTimestamp)
{
    // The form decides before the numbers do: quotes or !!str make a value text even if it looks
    // like a date. One-digit months and days fail only in a date alone; with a time after them, as
    // in "2001-1-5\t\t10:00:00 Z", they are accepted. Days follow the calendar, so 29 February
    // passes for 2020 and fails for 2019.
    const char* values[] = {
        "\"2020-03-07\"",         // quoted: text
        "'2020-03-07'",           //
        "!!str 2020-03-07",       //
        "2020-3-7",               // a date alone has two-digit month and day
        "20-03-07",               //
        "2020-02-30",             // no such day
        "2019-02-29",             //
        "2020-13-01",             //
        "2020-03-07T24:00:00",    // no such time
        "2020-03-07T12:60:00",    //
        "2020-03-07T12:00",       // seconds are required
        "2020-03-07T12:00:00+",   //
        "2020-03-07T12:00:00+0530",  // minutes need their colon
        "2020-03-07T12:00:00 X",  //
        "2020-03-07x12:00:00",    //
        "2020-03-07 later",       //
        "20200307",               //
        "2020",                   // a number
        "",                       // null
        "[2020-03-07]",           //
        "{at: 2020-03-07}",       //
    };
    for (const char* written : values)
        EXPECT_THROW(yaml::readTimestamp(value(written)), yaml::TypeError) << written;
}

TEST(YamlReadSequence, GivesTheElementsOfAListOnly)
{
    auto elements = yaml::readSequence(value("[a, {b: c}, 3]"));
    ASSERT_EQ(elements.size(), 3u);
    EXPECT_EQ(elements[0].Scalar(), "a");
    EXPECT_TRUE(elements[1].IsMap());
    EXPECT_TRUE(yaml::readSequence(value("[]")).empty());
    // The empty value is null and not an empty list, so it throws, whereas "[]" gives no elements.
    for (const char* written : {"a", "", "{a: b}"})
        EXPECT_THROW(yaml::readSequence(value(written)), yaml::TypeError) << written;
}

}  // namespace
