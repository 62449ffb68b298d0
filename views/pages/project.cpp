/*
 * Writes one project as a whole HTML document: a header with icon, title and description, then the
 * images, the platform and technology lists, and last the project's own markup. The two file-local
 * helpers write straight into the same writer, so each has to be called at the very point where
 * its output belongs. The whole body stands in one section element, which is why the layout's end
 * is called in its default form.
 */
#include "views/parts/page.hpp"
#include "views/site_names.hpp"
#include "views/views.hpp"

namespace views {

namespace {

// The definition list's tags stand on its one line, each directly after the one before.
void definitionTags(HtmlWriter& out, const std::vector<std::string>& tags)
{
    for (const std::string& tag : tags) {
        out.fixed("<dd class=\"tag\">");
        out.text(tag);
        out.fixed("</dd>");
    }
}

void screenshots(HtmlWriter& out, const Project& content)
{
    // Without images a notice takes the place of the gallery, and the early return also drops the
    // scrolling hint, which would have nothing to refer to.
    if (content.images().empty()) {
        out.fixed("\n\t\t\t\t<p>\n"
                  "\t\t\t\t\t<i>This project has no images.</i>\n"
                  "\t\t\t\t</p>");
        return;
    }
    out.fixed("\n\t\t\t\t<div class=\"screenshots\">");
    for (const std::string& image : content.images()) {
        // The same value serves as link target and image source, so a click opens the file that is
        // shown. Both stand inside quotes, hence attr() and not text().
        out.fixed("\n\t\t\t\t\t<a href=\"");
        out.attr(image);
        out.fixed("\">\n"
                  "\t\t\t\t\t\t<img class=\"screenshot\" src=\"");
        out.attr(image);
        out.fixed("\" alt=\"Image of ");
        out.attr(content.title());
        out.fixed("\"/>\n"
                  "\t\t\t\t\t</a>");
    }
    out.fixed("\n\t\t\t\t</div>\n"
              "\t\t\t\t<p>\n"
              "\t\t\t\t\t<i>To easily scroll horizontally on a desktop, hold shift while using the scroll wheel</i>\n"
              "\t\t\t\t</p>");
}

}  // namespace

void project(HtmlWriter& out, const Project& content)
{
    parts::layoutTop(out);
    out.fixed("\n\t\t<title>");
    out.text(content.title());
    out.fixed(" - " SHORT_SITE_NAME "</title>");
    parts::layoutMiddle(out);
    out.fixed("\n\t\t\t<section>\n"
              "\t\t\t\t<header class=\"project-header\">\n"
              "\t\t\t\t\t<img class=\"project-icon\" src=\"");
    out.attr(content.icon());
    out.fixed("\" alt=\"Icon of ");
    out.attr(content.title());
    out.fixed("\"/>\n"
              "\t\t\t\t\t<div>\n"
              "\t\t\t\t\t\t<h1 class=\"title\">");
    out.text(content.title());
    out.fixed("</h1><span class=\"project-description\">");
    out.text(content.description());
    out.fixed("</span>\n"
              "\t\t\t\t\t</div>\n"
              "\t\t\t\t</header>");
    screenshots(out, content);
    out.fixed("\n\t\t\t\t<dl class=\"project-platforms-technologies\">\n"
              "\t\t\t\t\t<dt>Platforms</dt>");
    // With platforms Linux and Windows the line reads Platforms, Linux, Windows, Technologies and
    // so on; a project without platforms leaves the two dt elements side by side.
    definitionTags(out, content.platforms());
    out.fixed("<dt>Technologies</dt>");
    definitionTags(out, content.technologies());
    out.fixed("\n\t\t\t\t</dl>\n"
              "\t\t\t\t");
    out.raw(content.content());
    out.fixed("\n\t\t\t</section>");
    parts::layoutBottom(out);
}

}  // namespace views
