// Article with the real converter.

#include "content/article.hpp"

#include <gtest/gtest.h>

#include "support/document_files.hpp"

using testing_support::dataFile;
using testing_support::DocumentFiles;

namespace {

// What both dates come to when the header gives no usable one.
const DateTime yearOne{1, 1, 1, 0, 0, 0};

TEST(Article, LoadsEveryKey)
{
    auto post = load<Article>(dataFile("post.md"));
    EXPECT_EQ(post->title(), "First steps");
    EXPECT_EQ(post->slug(), "first-steps");
    EXPECT_EQ(post->author(), "Ann Example");
    EXPECT_EQ(post->excerpt(), "Why #1 matters");
    EXPECT_EQ(post->firstPublished(), (DateTime{2020, 3, 7, 14, 5, 9}));
    EXPECT_EQ(post->updated(), (DateTime{2021, 1, 2, 0, 0, 0}));
    EXPECT_EQ(post->content(), "<p>Intro before the heading.</p>\n<h2 id=\"heading\">Heading</h2>\n<p>Body text.</p>\n");
}

// The slug falls back to the title as it stands, with its capital and blank, while the author gets
// a fixed text.
TEST(Article, FallsBackToItsDefaults)
{
    auto post = load<Article>(dataFile("post-defaults.md"));
    EXPECT_EQ(post->title(), "Untitled thoughts");
    EXPECT_EQ(post->slug(), "Untitled thoughts");
    EXPECT_EQ(post->author(), "<unknown author>");
    // The excerpt runs over the line break and stops right after the C.
    EXPECT_EQ(post->excerpt(), "Intro line\nwith a C");
    EXPECT_EQ(post->firstPublished(), yearOne);
    EXPECT_EQ(post->updated(), yearOne);
    EXPECT_EQ(toHumanString(post->firstPublished()), "1-1-1");
}

TEST(Article, ExcerptIsTheBodyUpToItsFirstHashUnlessTheHeaderGivesOne)
{
    DocumentFiles files;
    // The cut is made at the first # of any kind, so the one inside the link target ends the
    // excerpt at "See [the list](". An excerpt key that is empty, null or a list counts as not
    // given, and the body is used. A given excerpt is kept whole, even with a # in it.
    const std::pair<const char*, const char*> cases[] = {
        {"title: A\n---\n# Heading first\n", ""},
        {"title: A\n---\nSee [the list](#list) below.\n", "See [the list]("},
        {"title: A\n---\nNo heading\n\nat all.\n", "No heading\n\nat all.\n"},
        {"title: A\n---\n", ""},
        {"title: A\nexcerpt: \"\"\n---\nFrom the body # cut\n", "From the body "},
        {"title: A\nexcerpt:\n---\nFrom the body\n", "From the body\n"},
        {"title: A\nexcerpt: \"Given # not cut\"\n---\nBody\n", "Given # not cut"},
        {"title: A\nexcerpt: [a, b]\n---\nBody # cut\n", "Body "},
    };
    // Each case overwrites the same file, so it is loaded before the next one is written; the
    // header text names the case that failed.
    for (const auto& [text, excerpt] : cases)
        EXPECT_EQ(load<Article>(files.write("a.md", text))->excerpt(), excerpt) << text;
}

// The zone does not shift the result: 23:30 at -11:00 stays 23:30 on the same day, and the
// fraction .999 is dropped without rounding up.
TEST(Article, DatesAreTheWrittenDateAndTime)
{
    DocumentFiles files;
    struct Case {
        const char* header;
        DateTime firstPublished;
        DateTime updated;
    };
    // A missing or unreadable updated takes the value of firstPublished, but not the other way
    // round: with updated alone, firstPublished stays at year one. An updated earlier than
    // firstPublished is kept as written. Quoted dates are text, and 30 February is no date, so
    // both count as unreadable.
    const Case cases[] = {
        {"firstPublished: 2020-03-07\n", {2020, 3, 7, 0, 0, 0}, {2020, 3, 7, 0, 0, 0}},
        {"firstPublished: 2020-03-07T23:30:00-11:00\nupdated: 2020-03-08 01:02:03.999 +14:00\n",
         {2020, 3, 7, 23, 30, 0},
         {2020, 3, 8, 1, 2, 3}},
        {"firstPublished: 2020-03-07 23:30:00Z\n", {2020, 3, 7, 23, 30, 0}, {2020, 3, 7, 23, 30, 0}},
        {"firstPublished: \"2020-03-07\"\n", yearOne, yearOne},
        {"firstPublished: \"2020-03-07\"\nupdated: '2021-01-01'\n", yearOne, yearOne},
        {"firstPublished: 2020-03-07\nupdated: soon\n", {2020, 3, 7, 0, 0, 0}, {2020, 3, 7, 0, 0, 0}},
        {"firstPublished: 2021-05-05\nupdated: 2020-01-01\n", {2021, 5, 5, 0, 0, 0}, {2020, 1, 1, 0, 0, 0}},
        {"updated: 2020-01-01\n", yearOne, {2020, 1, 1, 0, 0, 0}},
        {"firstPublished: 2020-02-30\n", yearOne, yearOne},
    };
    for (const auto& c : cases) {
        auto post = load<Article>(files.write("a.md", "title: A\n" + std::string(c.header) + "---\nBody\n"));
        EXPECT_EQ(post->firstPublished(), c.firstPublished) << c.header;
        EXPECT_EQ(post->updated(), c.updated) << c.header;
    }
}

}  // namespace
