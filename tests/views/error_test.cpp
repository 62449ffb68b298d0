/*
 * Checks the error view, once against a whole expected document and once by searching the rendered
 * body for the escaped messages.
 */
#include <gtest/gtest.h>

#include "support/view_rendering.hpp"
#include "views/site_names.hpp"
#include "views/views.hpp"

namespace {

TEST(ErrorViewTest, WritesTheMissingPageError)
{
    EXPECT_TRUE(sameDocument(expectedDocument("error_404.html"),
                             render([](HtmlWriter& out) { views::error(out, 404, "Page not found", ""); })));
}

TEST(ErrorViewTest, EscapesTheMessagesAndKeepsTheDebugMessageOnOneLine)
{
    std::string body = render([](HtmlWriter& out) {
        views::error(out, 500, "<Internal> & \"server\" 'error'", "first line\nsecond <line>\r\n");
    });
    // Quotes stay as they are in element content; only the angle brackets and the ampersand
    // change. The status code stands in the heading, not in the title.
    EXPECT_NE(body.find("<title>&lt;Internal&gt; &amp; \"server\" 'error' - " SHORT_SITE_NAME "</title>"),
              std::string::npos);
    EXPECT_NE(body.find("<h1 class=\"title\">&lt;Internal&gt; &amp; \"server\" 'error' (500)</h1>"),
              std::string::npos);
    // The line feed becomes &#10; and the closing CR LF becomes &#13;&#10;, so the pre element
    // takes up a single line of the source.
    EXPECT_NE(body.find("</header><pre>first line&#10;second &lt;line&gt;&#13;&#10;</pre></main>\n"),
              std::string::npos);
}

}  // namespace
