/*
 * Runs the URL helpers over tables of input: percentDecode turns escapes into bytes or reports
 * failure, and splitTarget cuts a request target into path and query or refuses it.
 */
#include "platform/http/url.hpp"

#include <gtest/gtest.h>

using platform::url::percentDecode;
using platform::url::splitTarget;

TEST(PercentDecode, DecodesEscapesAndKeepsTheRest)
{
    struct Case {
        std::string_view encoded;
        std::string decoded;
    };
    // Decoding is done once, so "%2541" becomes "%41" and not "A", and a plus sign stays as it is.
    const Case cases[] = {
        {"", ""},
        {"/posts/first-steps", "/posts/first-steps"},
        {"/posts/first%2Dsteps", "/posts/first-steps"},
        {"%41%62%7a%7A", "Abzz"},
        {"a+b", "a+b"},
        {"/a%2Fb", "/a/b"},
        {"%2e%2E/", "../"},
        {"%00", std::string("\0", 1)},
        {"%C3%A9t%C3%A9", "\xC3\xA9t\xC3\xA9"},
        {"%25", "%"},
        {"%2541", "%41"},
    };
    for (const Case& c : cases) {
        // Filled beforehand to show that the result replaces old content and is not appended to
        // it.
        std::string decoded = "left over";
        EXPECT_TRUE(percentDecode(c.encoded, decoded)) << c.encoded;
        EXPECT_EQ(decoded, c.decoded) << c.encoded;
    }
}

TEST(PercentDecode, ReportsMalformedEscapes)
{
    for (std::string_view encoded : {"%", "%4", "/a%", "/a%2", "%zz", "%G1", "%1G", "%%41", "% 41", "%-1"}) {
        std::string decoded;
        EXPECT_FALSE(percentDecode(encoded, decoded)) << encoded;
    }
}

TEST(SplitTarget, TakesOriginAndAbsoluteForm)
{
    struct Case {
        std::string_view target;
        std::string_view path;
        std::string_view query;
    };
    // The first question mark splits, so a later one belongs to the query. An absolute target
    // without a path gets "/".
    const Case cases[] = {
        {"/", "/", ""},
        {"/posts/x?a=1&b", "/posts/x", "a=1&b"},
        {"/x?", "/x", ""},
        {"/x?a?b", "/x", "a?b"},
        {"http://example.org/posts/x", "/posts/x", ""},
        {"HTTP://example.org:8080/a?q", "/a", "q"},
        {"https://example.org", "/", ""},
        {"http://example.org?q", "/", "q"},
    };
    for (const Case& c : cases) {
        auto parts = splitTarget(c.target);
        // Ends the test before an empty result would be dereferenced.
        ASSERT_TRUE(parts) << c.target;
        EXPECT_EQ(parts->path, c.path) << c.target;
        EXPECT_EQ(parts->query, c.query) << c.target;
    }
}

TEST(SplitTarget, RefusesOtherForms)
{
    for (std::string_view target : {"", "*", "posts/x", "example.org:443", "ftp://host/x", "http:/x", "://x/y"})
        EXPECT_FALSE(splitTarget(target)) << target;
}
