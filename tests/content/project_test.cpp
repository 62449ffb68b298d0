// Project with the real converter.

#include "content/project.hpp"

#include <gtest/gtest.h>

#include "support/document_files.hpp"

using testing_support::dataFile;
using testing_support::DocumentFiles;
using Texts = std::vector<std::string>;

namespace {

TEST(Project, LoadsEveryKey)
{
    auto project = load<Project>(dataFile("project.md"));
    EXPECT_EQ(project->title(), "Webstek");
    EXPECT_EQ(project->slug(), "webstek");
    EXPECT_EQ(project->state(), "active");
    // The parentheses keep the macro from splitting the braced list at its comma, since the
    // preprocessor doesn't group by braces.
    EXPECT_EQ(project->platforms(), (Texts{"Linux", "FreeBSD"}));
    EXPECT_EQ(project->technologies(), (Texts{"C++20", "pandoc"}));
    EXPECT_EQ(project->icon(), "/static/img/projects/icons/webstek.png");
    EXPECT_EQ(project->images(), (Texts{"/static/img/projects/images/one.png", "/static/img/projects/images/two.png",
                                        "/static/img/projects/images/three.png"}));
    EXPECT_EQ(project->description(), "A small personal web site server");
    // Compared byte for byte, so the heading's generated id, the line breaks and the final newline
    // all count.
    EXPECT_EQ(project->content(), "<h2 id=\"goals\">Goals</h2>\n<p>Serve the site.</p>\n");
}

TEST(Project, FallsBackToItsDefaults)
{
    auto project = load<Project>(dataFile("project-defaults.md"));
    EXPECT_EQ(project->state(), "unknown");
    EXPECT_EQ(project->platforms(), Texts{});
    EXPECT_EQ(project->technologies(), Texts{});
    // With no icon named, the prefix is joined to nothing and stands alone; an empty image list
    // gets no such bare entry.
    EXPECT_EQ(project->icon(), "/static/img/projects/icons/");
    EXPECT_EQ(project->images(), Texts{});
    EXPECT_EQ(project->description(), "<no description>");
}

TEST(Project, ValuesJoinThePrefixesAsWritten)
{
    DocumentFiles files;
    struct Case {
        // Has to end in a newline, because the closing "---" is appended directly after it.
        const char* header;
        std::string icon;
        Texts images;
        Texts platforms;
    };
    // The first case shows plain concatenation: "/logo.png" gives a double slash, and the space
    // and "../" stay. In the second, values of the wrong kind, a list for icon and scalars for the
    // lists, count as absent. In the third, the map inside images is dropped while a.png stays,
    // and numbers become text.
    const Case cases[] = {
        {"icon: /logo.png\nimages: [a b.png, ../x.png]\n",
         "/static/img/projects/icons//logo.png",
         {"/static/img/projects/images/a b.png", "/static/img/projects/images/../x.png"},
         {}},
        {"icon: [a]\nimages: shot.png\nplatforms: Linux\n", "/static/img/projects/icons/", {}, {}},
        {"icon:\nimages: [a.png, {b: c.png}]\nplatforms: [1, 2]\n", "/static/img/projects/icons/", {}, {"1", "2"}},
    };
    for (const auto& c : cases) {
        auto project = load<Project>(files.write("a.md", "title: P\n" + std::string(c.header) + "---\nBody\n"));
        EXPECT_EQ(project->icon(), c.icon) << c.header;
        EXPECT_EQ(project->images(), c.images) << c.header;
        EXPECT_EQ(project->platforms(), c.platforms) << c.header;
    }
}

}  // namespace
