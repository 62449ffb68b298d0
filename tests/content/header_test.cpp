/*
 * Checks the typed header reads with defaults, and the date helpers next to them. Headers are
 * written as YAML text and loaded through yaml::loadOne(), so the real parser decides what is a
 * scalar, a list or null. The tests mark out where a default steps in, where an empty result does,
 * and where an error gets through.
 */
#include "content/header.hpp"

#include <gtest/gtest.h>

namespace yaml = platform::yaml;

namespace {

// Its year appears in none of the headers, so reading 1999 proves that the fallback was used.
const yaml::Timestamp fallback{1999, 9, 9, 9, 9, 9, 0, 0};

YAML::Node header(const char* text) { return yaml::loadOne(text); }

TEST(GetOrText, ReadsTheValueOrFallsBack)
{
    // A key without a value is present and reads as "", so the fallback is not used for it; a list
    // or mapping is no text and does give way to the fallback.
    auto node = header("author: Ann\nnumber: 12\nempty:\nlist: [a]\nmap: {a: b}\n");
    EXPECT_EQ(getOr<std::string>(node, "author", "x"), "Ann");
    EXPECT_EQ(getOr<std::string>(node, "number", "x"), "12");
    EXPECT_EQ(getOr<std::string>(node, "empty", "x"), "");
    EXPECT_EQ(getOr<std::string>(node, "missing", "x"), "x");
    EXPECT_EQ(getOr<std::string>(node, "list", "x"), "x");
    EXPECT_EQ(getOr<std::string>(node, "map", "x"), "x");
}

TEST(GetOr, RaisesWhenTheNodeIsNoMapping)
{
    // A list at the root is an error of the whole header, not of one value, so the fallback does
    // not hide it.
    auto node = header("- a\n");
    EXPECT_THROW(getOr<std::string>(node, "author", "x"), yaml::TypeError);
    EXPECT_THROW(getOr(node, "firstPublished", fallback), yaml::TypeError);
    EXPECT_THROW(getOr<std::vector<YAML::Node>>(node, "images", {}), yaml::TypeError);
}

TEST(GetOrTimestamp, TakesPlainTimestampsOnly)
{
    auto node = header(
        "plain: 2020-03-07\n"
        "quoted: \"2020-03-07\"\n"
        "zoned: 2020-03-07T23:30:00+02:00\n"
        "utc: 2020-03-07 23:30:00\n"
        "number: 2020\n"
        "empty:\n"
        "list: [2020-03-07]\n");
    auto plain = getOr(node, "plain", fallback);
    EXPECT_EQ(std::tie(plain.year, plain.month, plain.day, plain.hour), std::make_tuple(2020, 3, 7, 0));
    // The hour stays 23 and the zone is kept beside it: +02:00 is 2 * 3600 = 7200 seconds.
    auto zoned = getOr(node, "zoned", fallback);
    EXPECT_EQ(std::tie(zoned.day, zoned.hour, zoned.offsetSeconds), std::make_tuple(7, 23, 7200));
    auto utc = getOr(node, "utc", fallback);
    EXPECT_EQ(std::tie(utc.day, utc.hour, utc.offsetSeconds), std::make_tuple(7, 23, 0));
    // "number" fails because a bare 2020 has no hyphen after the year.
    for (const char* key : {"quoted", "number", "empty", "list", "missing"})
        EXPECT_EQ(getOr(node, key, fallback).year, 1999) << key;
}

TEST(GetOrSequence, TakesListsOnly)
{
    auto node = header("list: [a, b]\nword: a\nmap: {a: b}\n");
    EXPECT_EQ(getOr<std::vector<YAML::Node>>(node, "list", {}).size(), 2u);
    // One element against the two in "list", so the size tells which of them came back.
    std::vector<YAML::Node> one{YAML::Node("default")};
    for (const char* key : {"word", "map", "missing"})
        EXPECT_EQ(getOr(node, key, one).size(), 1u) << key;
}

TEST(GetArray, ReadsListsOfTexts)
{
    const std::vector<std::string> defaults{"default"};
    // A missing key or a value that is no list gives an empty result, not the defaults. The
    // defaults come back when a list holds an element that is no text, even after good ones, or
    // when the root is no mapping. Numbers keep their spelling, so 007 does not become 7.
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"other: 1\n", {}},
        {"v: single\n", {}},
        {"v: {a: b}\n", {}},
        {"v:\n", {}},
        {"v: []\n", {}},
        {"v: [Linux, Windows]\n", {"Linux", "Windows"}},
        {"v:\n  - C++\n  - \"D\"\n", {"C++", "D"}},
        {"v: [1, 2.5, 007]\n", {"1", "2.5", "007"}},
        {"v: [a, b, {c: d}]\n", defaults},
        {"v: [a, [b]]\n", defaults},
        {"- v\n", defaults},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(getArray(header(text), "v", defaults), expected) << text;
}

TEST(ToHumanString, WritesTheDateWithoutLeadingZeros)
{
    // A DateTime without values is the first day of year 1, and a negative year keeps its sign.
    const std::pair<DateTime, const char*> cases[] = {
        {{2020, 3, 7, 14, 5, 9}, "2020-3-7"},
        {{2021, 12, 31, 23, 59, 59}, "2021-12-31"},
        {{}, "1-1-1"},
        {{-44, 3, 15}, "-44-3-15"},
    };
    for (const auto& [date, text] : cases)
        EXPECT_EQ(toHumanString(date), text);
}

TEST(ToDateTime, KeepsTheWrittenDateAndTime)
{
    // Neither the 999 milliseconds nor the -11 hours change the result; applying the zone would
    // have moved it to 8 March.
    DateTime date = toDateTime({2020, 3, 7, 23, 30, 15, 999'000'000, -11 * 3600});
    EXPECT_EQ(date, (DateTime{2020, 3, 7, 23, 30, 15}));
    // The day outweighs the time: midnight on the 8th comes after 23:30 on the 7th.
    EXPECT_LT((DateTime{2020, 3, 7, 23, 30, 15}), (DateTime{2020, 3, 8, 0, 0, 0}));
}

}  // namespace
