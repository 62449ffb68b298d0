// The first scan of a content directory, and the display orders.

#include <algorithm>
#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "content/article.hpp"
#include "content/loader.hpp"
#include "content/page.hpp"
#include "support/document_fixtures.hpp"
#include "support/loader_fixture.hpp"
#include "support/loop.hpp"

using namespace testing_support;
namespace stdfs = std::filesystem;

namespace {

// Sets the title straight on the member, so the comparison is tested without parsing a document.
// The returned pointer is the page's only owner; a temporary one lives to the end of the full
// expression, long enough for the comparison it is dereferenced in.
std::unique_ptr<TestPage> titled(Text title)
{
    auto page = std::make_unique<TestPage>();
    page->title_ = std::move(title);
    return page;
}

std::unique_ptr<TestArticle> dated(DateTime date)
{
    auto article = std::make_unique<TestArticle>();
    article->firstPublished_ = date;
    return article;
}

}  // namespace

// Titles compare as raw bytes, not by alphabet: "Zebra" comes before "apple" because Z is 0x5A and
// a is 0x61. "Über" starts with byte 0xC3 in UTF-8, which would be negative as a signed char and
// sort before the ASCII titles.
TEST(DisplayOrder, ByTitleComparesTheBytesAsUnsignedValues)
{
    // Each title comes before every later one; absent counts as empty.
    const Text titles[] = {std::nullopt, "Zebra", "Zebra crossing", "apple", "zoo", "Über"};
    for (std::size_t i = 0; i < std::size(titles); ++i) {
        // Every ordered pair is tried, so each two titles are compared both ways round, and i == j
        // checks that no title comes before itself.
        for (std::size_t j = 0; j < std::size(titles); ++j) {
            EXPECT_EQ(ByTitle{}(*titled(titles[i]), *titled(titles[j])), i < j)
                << titles[i].value_or("(absent)") << " / " << titles[j].value_or("(absent)");
        }
    }
    // Neither comes before the other, so an absent and an empty title are equivalent, as a strict
    // weak ordering needs for a tie.
    EXPECT_FALSE(ByTitle{}(*titled(std::nullopt), *titled("")));
    EXPECT_FALSE(ByTitle{}(*titled(""), *titled(std::nullopt)));
}

TEST(DisplayOrder, NewestFirstComparesDateAndTimeOfDay)
{
    // From newest to oldest; the default year 1 comes last.
    const DateTime dates[] = {{2021, 1, 1, 0, 0, 0},  {2020, 12, 31, 23, 59, 59}, {2020, 12, 31, 23, 59, 58},
                              {2020, 3, 7, 14, 5, 9}, {2020, 3, 7, 0, 0, 0},      DateTime{}};
    // Neighbouring dates pin the deciding field: 23:59:59 and 23:59:58 on one day differ only in
    // the second, and the two on 2020-03-07 only in the time of day.
    for (std::size_t i = 0; i < std::size(dates); ++i)
        for (std::size_t j = 0; j < std::size(dates); ++j)
            EXPECT_EQ(NewestFirst{}(*dated(dates[i]), *dated(dates[j])), i < j) << i << " / " << j;
}

TEST_F(LoaderTest, CreatesAMissingDirectoryAndScansItEmpty)
{
    startPages();
    run([&]() -> boost::asio::awaitable<void> { co_await sorted(1); });
    EXPECT_TRUE(stdfs::is_directory(pagesDir));
    expectSince(0, Expected().entry("all", "scan", "Scanning " + pagesDir).entry("all", "sortThings", "sorted: []"));
    // A null list means that none was published; an empty directory must still give a list, with
    // nothing in it.
    ASSERT_TRUE(pageList);
    EXPECT_TRUE(pageList->empty());
    EXPECT_TRUE(pages.empty());
}

TEST_F(LoaderTest, LoadsFilesAtAnyDepthUnderTheirAbsoluteNames)
{
    stdfs::create_directories(pagesDir + "/2020/03");
    // The directory lies outside the content directory, so far.md can be found only by following
    // the link made below.
    stdfs::create_directory(staging + "/linked");
    writeFile(page("home.md"), document("Home", "index"));
    writeFile(page("2020/about.md"), document("About", "about"));
    writeFile(page("2020/03/deep.md"), document("Deep", "deep"));
    writeFile(staging + "/linked/far.md", document("Far", "far"));
    stdfs::create_directory_symlink(staging + "/linked", page("link"));
    startPages();
    run([&]() -> boost::asio::awaitable<void> { co_await sorted(1); });

    // far.md is named by the path through the link, not by its place in staging. The slug comes
    // from the header, so home.md is held under "index".
    EXPECT_EQ(slugs(), "about=" + page("2020/about.md") + " deep=" + page("2020/03/deep.md") +
                           " far=" + page("link/far.md") + " index=" + page("home.md") + " ");
    ASSERT_TRUE(pageList);
    std::vector<std::string> titles;
    for (const auto& document : *pageList)
        titles.push_back(*document->title());
    EXPECT_EQ(titles, (std::vector<std::string>{"About", "Deep", "Far", "Home"}));

    // Depth first: a directory's scan begins after its parent's and every entry comes once.
    const auto all = lines();
    // The empty string stands for the content directory itself. Whole lines are compared, so its
    // count leaves out the lines of the directories below it.
    for (const char* directory : {"", "/2020", "/2020/03", "/link"})
        EXPECT_EQ(std::count(all.begin(), all.end(), "all scan Scanning " + pagesDir + directory), 1) << directory;
    for (const char* slug : {"index", "about", "deep", "far"})
        EXPECT_EQ(std::count(all.begin(), all.end(), std::string("all addPage Added ") + slug), 1) << slug;
    EXPECT_EQ(all.front(), "all scan Scanning " + pagesDir);
    // Only parent before child is required; the order of siblings such as /2020 and /link is left
    // open.
    EXPECT_LT(std::find(all.begin(), all.end(), "all scan Scanning " + pagesDir + "/2020"),
              std::find(all.begin(), all.end(), "all scan Scanning " + pagesDir + "/2020/03"));
}

TEST_F(LoaderTest, KeepsTheLaterOfTwoFilesWithOneSlug)
{
    stdfs::create_directory(pagesDir);
    writeFile(page("one.md"), document("One", "same"));
    writeFile(page("two.md"), document("Two", "same"));
    startPages();
    run([&]() -> boost::asio::awaitable<void> { co_await sorted(1); });

    std::string later;
    // "Later" means later in the directory listing, which need not be by name. Each entry
    // overwrites the one before, so the last one listed remains.
    for (const auto& entry : platform::fs::listDirectory(pagesDir))
        later = page(entry.name);
    EXPECT_EQ(slugs(), "same=" + later + " ");
    const auto all = lines();
    // Both files are added in turn; the second takes over the slug, which leaves one entry in the
    // collection.
    EXPECT_EQ(std::count(all.begin(), all.end(), "all addPage Added same"), 2);
}

TEST_F(LoaderTest, SkipsFilesThatAreNotDocumentsAndLoadsTheRest)
{
    stdfs::create_directory(pagesDir);
    writeFile(page("good.md"), document("Good", "good"));
    // A file without the delimiter line gets the plain "Could not parse" message, while the other
    // rejected files below each give a warning with a reason.
    writeFile(page("no-delimiter.md"), "title: Plain\nJust text.\n");
    writeFile(page("bad-header.md"), "title: [unclosed\n---\nBody.\n");
    writeFile(page("empty-header.md"), "---\nBody.\n");
    // The bytes FF and FE never occur in valid UTF-8.
    writeFile(page("binary.md"), "title: B\xFF\xFE\n---\nBody.\n");
    // Neither the leading tilde nor the ending keeps a file out: it holds a valid document, so it
    // loads.
    writeFile(page("~good.md.kate-swp"), document("Swap", "swap"));
    // With neither title nor slug in its header, the page still loads, under the empty slug.
    writeFile(page("untitled.md"), "author: nobody\n---\nBody.\n");
    stdfs::create_symlink(page("gone.md"), page("dangling.md"));
    startPages();
    run([&]() -> boost::asio::awaitable<void> { co_await sorted(1); });

    EXPECT_EQ(slugs(),
              "=" + page("untitled.md") + " good=" + page("good.md") + " swap=" + page("~good.md.kate-swp") + " ");
    ASSERT_TRUE(pageList);
    // Must stop the test on failure, since entries 0 to 2 are read below.
    ASSERT_EQ(pageList->size(), 3u);

    const auto all = lines();
    EXPECT_EQ(std::count(all.begin(), all.end(), "all addPage Could not parse " + page("no-delimiter.md")), 1);
    for (const char* name : {"bad-header.md", "empty-header.md", "binary.md", "dangling.md"}) {
        const std::string warning = "warning scan Error while loading " + page(name) + ": ";
        auto found = std::find_if(all.begin(), all.end(), [&](const std::string& line) {
            // The length check asks for some reason after the colon without fixing its wording.
            return line.starts_with(warning) && line.size() > warning.size();
        });
        EXPECT_NE(found, all.end()) << name;
    }
    // The logged addresses follow the display order, and the sort comes after all loading, so this
    // is the last line.
    EXPECT_EQ(all.back(), "all sortThings sorted: [" + hex((*pageList)[0].get()) + ", " + hex((*pageList)[1].get()) +
                              ", " + hex((*pageList)[2].get()) + "]");
    EXPECT_FALSE((*pageList)[0]->title());
}

TEST_F(LoaderTest, ADirectoryThatCannotBeCreatedEndsTheLoader)
{
    // The parent "missing" does not exist, and the loader does not create it, so making the
    // directory fails before any scan is logged.
    tasks.spawn(initPages<Page, ByTitle>(tasks, pages, pageList, "missing/pages"));
    run([&]() -> boost::asio::awaitable<void> { co_await taskEnded(); });
    EXPECT_NE(captured.text().find("Task terminated with uncaught exception: Cannot create directory " + site +
                                   "/missing/pages: No such file or directory\n"),
              std::string::npos)
        << captured.text();
    EXPECT_TRUE(lines().empty());
    EXPECT_FALSE(pageList);
}

TEST_F(LoaderTest, AContentPathThatIsAFileEndsOnlyItsOwnLoader)
{
    // With a plain file in the directory's place, the loader gets as far as logging its scan and
    // fails on listing.
    writeFile(pagesDir, "not a directory");
    Collection<Article> articles;
    DisplayList<Article> articleList;
    startPages();
    tasks.spawn(initPages<Article, NewestFirst>(tasks, articles, articleList, "articles"));
    run([&]() -> boost::asio::awaitable<void> {
        co_await taskEnded();
        // The page loader ends without sorting, so this first sort is that of the articles. It has
        // to come before the move, which needs the articles directory to exist.
        co_await sorted(1);
        moveIn(staging + "/post", site + "/articles/post.md",
               "title: Post\nslug: post\nfirstPublished: 2020-03-07\n---\nText.\n");
        // The count runs on from the start: one sort for the first scan, a second for the added
        // post.
        co_await sorted(2);
    });

    EXPECT_NE(captured.text().find("Task terminated with uncaught exception: Cannot list directory " + pagesDir +
                                   ": Not a directory\n"),
              std::string::npos)
        << captured.text();
    EXPECT_TRUE(pages.empty());
    EXPECT_FALSE(pageList);
    ASSERT_EQ(articles.count("post"), 1u);
    // A date without a time of day is read as midnight.
    EXPECT_EQ(articles.at("post")->firstPublished(), (DateTime{2020, 3, 7, 0, 0, 0}));
    const auto all = lines();
    EXPECT_EQ(std::count(all.begin(), all.end(), "all scan Scanning " + pagesDir), 1);
}
