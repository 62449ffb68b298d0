/*
 * Writes one post as a whole HTML document by filling the gaps between the three layout calls,
 * first with the title and metadata in the head, then with the post itself. Values from the post
 * pass through text(), attr() or raw() according to the place they land in. Nothing is gathered
 * first, so the order of the calls is the order of the page.
 */
#include "views/pages/updated.hpp"
#include "views/parts/page.hpp"
#include "views/site_names.hpp"
#include "views/views.hpp"

#include "content/header.hpp"

namespace views {

void article(HtmlWriter& out, const Article& content)
{
    parts::layoutTop(out);
    out.fixed("\n\t\t<title>");
    out.text(content.title());
    out.fixed(" - " LONG_SITE_NAME "</title>\n"
              "\t\t<meta name=\"og:title\"");
    // The attribute is the title alone: an absent title leaves it out, an empty one does not.
    if (const Text& title = content.title()) {
        out.fixed(" content=\"");
        out.attr(*title);
        out.fixed("\"");
    }
    out.fixed("/>\n"
              "\t\t<meta name=\"og:type\" content=\"article\"/>\n"
              "\t\t<meta name=\"og:article\" content=\"article\"/>");
    parts::layoutMiddle(out);
    out.fixed("\n\t\t\t<article itemscope itemtype=\"https://schema.org/BlogPosting\">\n"
              "\t\t\t\t<header>\n"
              "\t\t\t\t\t<h1 class=\"title\" itemprop=\"headline\">");
    out.text(content.title());
    out.fixed("</h1>\n"
              "\t\t\t\t\t<p class=\"subtitle\">\n"
              "\t\t\t\t\t\tBy <span itemprop=\"author\">");
    out.text(content.author());
    out.fixed("</span> \n"
              "\t\t\t\t\t\ton <span itemprop=\"datePublished\">");
    out.text(toHumanString(content.firstPublished()));
    out.fixed("</span>");
    // A post published in the morning and changed that afternoon gets this clause too, with the
    // same date printed twice.
    if (wasUpdated(content)) {
        out.fixed("\n\t\t\t\t\t\t, updated on <span itemprop=\"dateModified\">");
        out.text(toHumanString(content.updated()));
        out.fixed("</span>");
    }
    out.fixed("\n\t\t\t\t\t</p>\n"
              "\t\t\t\t</header>\n"
              "\t\t\t\t<section itemprop=\"articleBody\">");
    // The body is markup already; text() would show its tags to the reader as characters.
    out.raw(content.content());
    out.fixed("</section>\n"
              "\t\t\t</article>");
    parts::layoutBottom(out);
}

}  // namespace views
