/*
 * Writes the page of project cards: a heading, an introductory line, a notice if the list is null
 * or empty, then one card per entry. The notice and the cards are two separate steps here, not the
 * two branches of one test as in the post list. card() writes one entry and leaves both tag groups
 * to rowTags(), which sends them to the same writer.
 */
#include "views/parts/page.hpp"
#include "views/site_names.hpp"
#include "views/views.hpp"

namespace views {

namespace {

// Every tag of the card's tag row begins a line of its own.
void rowTags(HtmlWriter& out, const std::vector<std::string>& tags)
{
    for (const std::string& tag : tags) {
        out.fixed("\n\t\t\t\t\t\t<span class=\"tag\">");
        out.text(tag);
        out.fixed("</span>");
    }
}

void card(HtmlWriter& out, const Project& entry)
{
    out.fixed("\n\t\t\t<section class=\"project-header\">\n"
              "\t\t\t\t<img class=\"project-icon\" src=\"");
    out.attr(entry.icon());
    out.fixed("\" alt=\"Icon of ");
    out.attr(entry.title());
    out.fixed("\"/>\n"
              "\t\t\t\t<div>\n"
              "\t\t\t\t\t<a href=\"/projects/");
    out.attr(entry.slug());
    out.fixed("\" rel=\"bookmark\">\n"
              "\t\t\t\t\t\t<h2 class=\"title\">");
    out.text(entry.title());
    out.fixed("</h2>\n"
              "\t\t\t\t\t</a>\n"
              "\t\t\t\t\t<div class=\"platforms-technologies\">");
    rowTags(out, entry.platforms());
    // The bar parts the two groups and directly follows the last platform: with Linux and C++ it
    // stands right after the closing span of Linux, and C++ begins the next line. It is written
    // even when a group is empty.
    out.fixed("|");
    rowTags(out, entry.technologies());
    out.fixed("\n\t\t\t\t\t</div>\n"
              "\t\t\t\t\t<p class=\"project-description\">");
    out.text(entry.description());
    out.fixed("</p>\n"
              "\t\t\t\t</div>\n"
              "\t\t\t</section>");
}

}  // namespace

void projectList(HtmlWriter& out, const DisplayList<Project>& projectList)
{
    parts::layoutTop(out);
    out.fixed("\n\t\t<title>Projects - " LONG_SITE_NAME "</title>");
    parts::layoutMiddle(out);
    out.fixed("\n\t\t\t<header>\n"
              "\t\t\t\t<h1 class=\"title\">Projects</h1>\n"
              "\t\t\t</header>\n"
              "\t\t\t<p>Since I'm not a graphic designer, I'd like you to pretend the abominations are actually "
              "icons.</p>");
    // This branch doesn't leave the function, as the end of the layout must still be written.
    if (!projectList || projectList->empty()) {
        out.fixed("<p>No projects found</p>");
    }
    // Taken again here: the cards show the list as it stands when they begin, and this
    // copy keeps it whole while they are written.
    const DisplayList<Project> cards = projectList;
    // A null list gets this far as well, so the copy needs its own test before it is dereferenced;
    // an empty list just gives the loop no rounds.
    if (cards) {
        for (const auto& entry : *cards) {
            card(out, *entry);
        }
    }
    parts::layoutBottom(out);
}

}  // namespace views
