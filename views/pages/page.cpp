/*
 * Writes a plain page as a heading and a section inside the shared layout, using the title twice,
 * once in the head and once as the visible heading.
 */
#include "views/parts/page.hpp"
#include "views/site_names.hpp"
#include "views/views.hpp"

namespace views {

void page(HtmlWriter& out, const Page& content)
{
    parts::layoutTop(out);
    out.fixed("\n\t\t<title>");
    out.text(content.title());
    out.fixed(" - " LONG_SITE_NAME "</title>");
    parts::layoutMiddle(out);
    out.fixed("\n\t\t\t<header>\n"
              "\t\t\t\t<h1 class=\"title\">");
    out.text(content.title());
    out.fixed("</h1>\n"
              "\t\t\t</header>\n"
              "\t\t\t<section>");
    // The content is passed on as markup, without escaping.
    out.raw(content.content());
    out.fixed("</section>");
    parts::layoutBottom(out);
}

}  // namespace views
