/*
 * Checks the page view: two pages against whole expected documents, and one by fragments that show
 * which parts are escaped. Each test renders a TestPage of its own into a string.
 */
#include <gtest/gtest.h>

#include "support/document_fixtures.hpp"
#include "support/view_rendering.hpp"
#include "views/site_names.hpp"
#include "views/views.hpp"

namespace {

TEST(PageViewTest, WritesAPlainPageInTheLayout)
{
    TestPage page;
    page.title_ = "Tea & biscuits";
    page.slug_ = "tea";
    page.content_ = "<p>Some <em>words</em> about tea.</p>\n<h2 id=\"green\">Green</h2>\n";
    EXPECT_TRUE(sameDocument(expectedDocument("page.html"),
                             render([&](HtmlWriter& out) { views::page(out, page); })));
}

TEST(PageViewTest, APageWithoutTitleStillWritesTheTitleAndHeading)
{
    // Title and slug are left unset; the view must still write both the title element and the
    // heading.
    TestPage page;
    page.content_ = "";
    EXPECT_TRUE(sameDocument(expectedDocument("page_untitled.html"),
                             render([&](HtmlWriter& out) { views::page(out, page); })));
}

TEST(PageViewTest, EscapesTheTitleAndLeavesTheContentRaw)
{
    TestPage page;
    // The title appears in two places, both element content, so the quotes stay and the line feed
    // becomes &#10;.
    page.title_ = "<b>\"1\" & '2'\n";
    page.content_ = "<p>a & b</p>";
    std::string body = render([&](HtmlWriter& out) { views::page(out, page); });
    EXPECT_NE(body.find("<title>&lt;b&gt;\"1\" &amp; '2'&#10; - " LONG_SITE_NAME "</title>"), std::string::npos);
    EXPECT_NE(body.find("<h1 class=\"title\">&lt;b&gt;\"1\" &amp; '2'&#10;</h1>"), std::string::npos);
    // The bare ampersand must survive: content is already HTML, and escaping it would show its
    // tags as text.
    EXPECT_NE(body.find("<section><p>a & b</p></section>"), std::string::npos);
}

}  // namespace
