/*
 * Renders single posts and post lists into strings and checks the HTML that comes out. Each test
 * fills TestArticle objects, hands them to renderArticle or renderList, and these run the view
 * through a fresh HtmlWriter into memory. Most results are compared byte for byte with a document
 * from tests/data/views; the others are searched for one fragment. The tests share no state, so
 * their order does not matter.
 */
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "support/document_fixtures.hpp"
#include "support/view_rendering.hpp"
#include "views/views.hpp"

namespace {

std::string renderArticle(const Article& article)
{
    // The lambda may capture by reference because render runs it and flushes the writer before it
    // returns, and the string it collects holds copies of the bytes.
    return render([&](HtmlWriter& out) { views::article(out, article); });
}

std::string renderList(DisplayList<Article> list)
{
    return render([&](HtmlWriter& out) { views::articleList(out, list); });
}

TEST(ArticleViewTest, APostWithoutUpdateEndsItsSubtitleWithThePublicationDate)
{
    TestArticle article;
    article.title_ = "First steps";
    article.slug_ = "first-steps";
    article.author_ = "Tovik";
    article.firstPublished_ = {2020, 3, 7, 14, 5, 9};
    // Equal dates mean the post was never updated. A difference of one second would already bring
    // in the update line.
    article.updated_ = article.firstPublished_;
    article.excerpt_ = "It begins.\n";
    article.content_ = "<p>It begins.</p>\n";
    EXPECT_TRUE(sameDocument(expectedDocument("article.html"), renderArticle(article)));
}

TEST(ArticleViewTest, AnUpdatedPostShowsBothDatesAndEscapesItsTitleForEachPlace)
{
    TestArticle article;
    article.title_ = "\"Quotes\" & 'apostrophes'";
    article.slug_ = "quotes";
    article.author_ = "<unknown author>";
    article.firstPublished_ = {2021, 12, 31, 8, 0, 0};
    article.updated_ = {2022, 1, 2, 0, 0, 0};
    article.content_ = "<p>Said &quot;hi&quot; <b>bold";
    EXPECT_TRUE(sameDocument(expectedDocument("article_updated.html"), renderArticle(article)));
}

TEST(ArticleViewTest, APostWithoutTitleHasNoContentAttributeOnOgTitle)
{
    // The title is left unset, which is not the same as setting it to "": an absent title drops
    // the content attribute, an empty one keeps it as content="".
    TestArticle article;
    article.author_ = "Tovik";
    article.content_ = "";
    EXPECT_TRUE(sameDocument(expectedDocument("article_untitled.html"), renderArticle(article)));
}

TEST(ArticleViewTest, AnEmptyTitleKeepsTheContentAttributeEmpty)
{
    TestArticle article;
    article.title_ = "";
    EXPECT_NE(renderArticle(article).find("<meta name=\"og:title\" content=\"\"/>"), std::string::npos);
}

TEST(ArticleViewTest, TheUpdateLineFollowsAnyDifferenceOfTheTwoDates)
{
    // One pair of dates and whether ", updated on " must appear for it. The rule is inequality,
    // not order: 14:05:09 against 14:05:10 shows the line, and so does an update in 2019 of a post
    // from 2020.
    struct Case {
        const char* name;
        DateTime firstPublished;
        DateTime updated;
        bool updateLine;
    };
    const Case cases[] = {
        {"same instant", {2020, 3, 7, 14, 5, 9}, {2020, 3, 7, 14, 5, 9}, false},
        {"later the same day", {2020, 3, 7, 14, 5, 9}, {2020, 3, 7, 14, 5, 10}, true},
        {"updated before published", {2020, 3, 7}, {2019, 1, 1}, true},
        {"only updated given", {}, {2020, 3, 7}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto article = std::make_shared<TestArticle>();
        article->firstPublished_ = c.firstPublished;
        article->updated_ = c.updated;
        // The same article goes through both views, as a page and as a list of one, so the two
        // cannot come to disagree about when the line is shown.
        std::string single = renderArticle(*article);
        std::string list = renderList(std::make_shared<std::vector<std::shared_ptr<const Article>>>(
            std::vector<std::shared_ptr<const Article>>{article}));
        EXPECT_EQ(single.find(", updated on ") != std::string::npos, c.updateLine);
        EXPECT_EQ(list.find(", updated on ") != std::string::npos, c.updateLine);
    }
}

TEST(ArticleListViewTest, AnEmptyListSaysNoPostsFound)
{
    EXPECT_TRUE(sameDocument(expectedDocument("article_list_empty.html"),
                             renderList(std::make_shared<const std::vector<std::shared_ptr<const Article>>>())));
    // A null list must give the same document as an empty one, so the view has to test the pointer
    // before it walks the list.
    EXPECT_TRUE(sameDocument(expectedDocument("article_list_empty.html"), renderList(nullptr)));
}

TEST(ArticleListViewTest, WritesOneSummaryPerPostInListOrder)
{
    auto updated = std::make_shared<TestArticle>();
    updated->title_ = "Second thoughts";
    updated->slug_ = "second-thoughts";
    updated->author_ = "Tovik";
    updated->firstPublished_ = {2021, 6, 15, 9, 0, 0};
    updated->updated_ = {2021, 6, 15, 17, 30, 0};
    updated->excerpt_ = "A change of mind.\n\nWhich is <allowed>";

    auto oddSlug = std::make_shared<TestArticle>();
    oddSlug->title_ = "First steps";
    // A space, "?", "&" and a double quote each mean something in a URL or in an attribute value,
    // so this slug shows how the view encodes a slug.
    oddSlug->slug_ = "first steps?&\"";
    oddSlug->author_ = "Tovik & friends";
    oddSlug->firstPublished_ = {2020, 3, 7, 14, 5, 9};
    oddSlug->updated_ = oddSlug->firstPublished_;
    oddSlug->excerpt_ = "It begins.";

    // Neither title nor slug in its header: stored under the empty slug.
    auto untitled = std::make_shared<TestArticle>();
    untitled->slug_ = "";
    untitled->author_ = "<unknown author>";

    auto list = std::make_shared<const std::vector<std::shared_ptr<const Article>>>(
        std::vector<std::shared_ptr<const Article>>{updated, oddSlug, untitled});
    EXPECT_TRUE(sameDocument(expectedDocument("article_list.html"), renderList(list)));
}

}  // namespace
