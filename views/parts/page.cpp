/*
 * Writes the frame around a view's own content in three stretches, the first two of which leave
 * elements open for the view to fill. The head stays open after layoutTop(), main stays open after
 * layoutMiddle(), and layoutBottom() closes what is left. Nothing here checks that order, so a
 * skipped or swapped call gives broken nesting without an error.
 */
#include "views/parts/page.hpp"

#include "views/parts/footer.hpp"
#include "views/site_names.hpp"

namespace views::parts {

void layoutTop(HtmlWriter& out)
{
    out.fixed("<!DOCTYPE html>\n"
              "<html prefix=\"og: https://ogp.me/ns#\">\n"
              "\t<head>\n"
              "\t\t<meta name=\"viewport\" content=\"width=device-width; initial-scale=1\"/>\n"
              "\t\t<link rel=\"stylesheet\" href=\"/static/style/base.css\"/>\n"
              "\t\t<link rel=\"stylesheet\" href=\"/static/style/highlight.css\"/>\n"
              "\t\t<link rel=\"alternate stylesheet\" href=\"/static/style/old.css\" title=\"1999\"/>\n"
              "\t\t<link rel=\"shortcut icon\" href=\"/static/img/logo.png\"/>\n"
              "\t\t<meta name=\"theme-color\" content=\"#7f0602\"/>\n"
              // SITE_NAME needs no attribute escaping (site_names.hpp asserts it), so it is fixed text.
              "\t\t<meta name=\"og:site_name\" content=\"" LONG_SITE_NAME "\"/>");
}

void layoutMiddle(HtmlWriter& out)
{
    out.fixed("\n\t</head>\n"
              "\t<body>\n"
              "\t\t<section class=\"header-navigation\">\n"
              "\t\t\t<header>\n"
              "\t\t\t\t<img class=\"logo\" src=\"/static/img/logo.png\" alt=\"The logo of the website: the letter T "
              "drawn in an unprofessional manner with wobbly eyes on put on top\"/>\n"
              "\t\t\t\t<p>Tovik's webstekkie</p>\n"
              "\t\t\t</header>\n"
              "\t\t\t<nav>\n"
              "\t\t\t\t<ul>");
    // No entry is marked as the current one, because the layout isn't told which view is calling
    // it.
    menuItem(out, "home", "/");
    menuItem(out, "posts", "/posts/");
    menuItem(out, "projects", "/projects/");
    out.fixed("\n\t\t\t\t</ul>\n"
              "\t\t\t</nav>\n"
              "\t\t\t<footer class=\"hide-small\">");
    // The depth must be 3 or 4, since footer() throws std::invalid_argument for any other. Its
    // text starts with a line feed, so the tag before it ends without one.
    footer(out, 4);
    out.fixed("\n\t\t\t</footer>\n"
              "\t\t</section>\n"
              "\t\t<main>");
}

void layoutBottom(HtmlWriter& out, ContentEnd contentEnd)
{
    // ownLine repeats the first three characters of endOfMain, and its size is what substr() cuts
    // off, so that after inline content the output goes on with the end tag of main itself. If
    // that indentation changes, both literals have to change together.
    constexpr std::string_view ownLine = "\n\t\t";
    constexpr std::string_view endOfMain = "\n\t\t</main>\n"
                                           "\t\t<footer class=\"hide-big\">";
    out.fixed(contentEnd == ContentEnd::element ? endOfMain : endOfMain.substr(ownLine.size()));
    footer(out, 3);
    out.fixed("\n\t\t</footer>\n"
              "\t</body>\n"
              "</html>");
}

void menuItem(HtmlWriter& out, std::string_view text, std::string_view link)
{
    out.fixed("\n\t\t<li>\n"
              "\t\t\t<a href=\"");
    out.attr(link);
    out.fixed("\">");
    out.text(text);
    out.fixed("</a>\n"
              "\t\t</li>");
}

}  // namespace views::parts
