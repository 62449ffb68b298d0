/*
 * Writes the post list as a heading followed by one short block per post, or by a notice when
 * there is nothing to list. articleList() does the framing and the choice, and summary() writes a
 * single entry straight into the same writer. Entries come out in the order the list holds them,
 * as no sorting takes place here.
 */
#include "views/pages/updated.hpp"
#include "views/parts/page.hpp"
#include "views/site_names.hpp"
#include "views/views.hpp"

#include "content/header.hpp"

namespace views {

namespace {

void summary(HtmlWriter& out, const Article& entry)
{
    out.fixed("\n\t\t\t<article>\n"
              "\t\t\t\t<header>\n"
              "\t\t\t\t\t<a href=\"/posts/");
    out.attr(entry.slug());
    out.fixed("\" rel=\"bookmark\">\n"
              "\t\t\t\t\t\t<h2 class=\"title\">");
    out.text(entry.title());
    out.fixed("</h2>\n"
              "\t\t\t\t\t</a>\n"
              "\t\t\t\t\t<p class=\"subtitle\">\n"
              "\t\t\t\t\t\tBy ");
    out.text(entry.author());
    out.fixed(" on ");
    out.text(toHumanString(entry.firstPublished()));
    if (wasUpdated(entry)) {
        out.fixed("\n\t\t\t\t\t\t, updated on ");
        out.text(toHumanString(entry.updated()));
    }
    out.fixed("\n\t\t\t\t\t</p>\n"
              "\t\t\t\t</header>\n"
              "\t\t\t\t<p>");
    // The ellipsis is an entity and so belongs to the fixed markup, where its ampersand isn't
    // escaped. It follows every excerpt, so an empty one still gives a paragraph holding just the
    // ellipsis.
    out.text(entry.excerpt());
    out.fixed("&hellip;</p>\n"
              "\t\t\t</article>");
}

}  // namespace

void articleList(HtmlWriter& out, DisplayList<Article> articleList)
{
    parts::layoutTop(out);
    out.fixed("\n\t\t<title>Posts - " SHORT_SITE_NAME "</title>");
    parts::layoutMiddle(out);
    out.fixed("\n\t\t\t<header>\n"
              "\t\t\t\t<h1 class=\"title\">Post list</h1>\n"
              "\t\t\t</header>");
    // Null is tested first, since empty() is called through the pointer.
    if (!articleList || articleList->empty()) {
        out.fixed("\n\t\t\t<p>No posts found</p>");
    } else {
        for (const auto& entry : *articleList) {
            summary(out, *entry);
        }
    }
    parts::layoutBottom(out);
}

}  // namespace views
