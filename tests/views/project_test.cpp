/*
 * Checks the project page and the project list against expected documents, byte for byte. The
 * webstek and bare functions build a filled and a nearly empty project, which a test may complete
 * before it passes the project to the view. Lists go through renderList, single projects straight
 * through render.
 */
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "support/document_fixtures.hpp"
#include "support/view_rendering.hpp"
#include "views/views.hpp"

namespace {

using ProjectList = std::vector<std::shared_ptr<const Project>>;

std::shared_ptr<TestProject> webstek()
{
    // A new object on each call, so a test can add tags or images without changing what another
    // one sees.
    auto project = std::make_shared<TestProject>();
    project->title_ = "Webstek";
    project->slug_ = "webstek";
    project->icon_ = "/static/img/projects/icons/webstek.png";
    project->description_ = "Serves <this> site";
    project->platforms_ = {"Linux", "Web"};
    project->content_ = "<p>It <em>serves</em>.</p>";
    return project;
}

// What a header without "title", "icon", "description" or any list gives.
std::shared_ptr<TestProject> bare()
{
    auto project = std::make_shared<TestProject>();
    // Without an icon name only the directory is left, and the view gets it as it is.
    project->icon_ = "/static/img/projects/icons/";
    // A literal text with angle brackets, which has to be escaped like any other description.
    project->description_ = "<no description>";
    project->content_ = "";
    return project;
}

std::string renderList(const DisplayList<Project>& list)
{
    return render([&](HtmlWriter& out) { views::projectList(out, list); });
}

TEST(ProjectViewTest, WritesScreenshotsAndTags)
{
    auto project = webstek();
    project->technologies_ = {"C++", "<Asio>"};
    // The second file name holds spaces and an ampersand, and one tag above has angle brackets, so
    // both lists are tried with characters special to HTML or URLs.
    project->images_ = {"/static/img/projects/images/home.png", "/static/img/projects/images/post & list.png"};
    EXPECT_TRUE(sameDocument(expectedDocument("project.html"),
                             render([&](HtmlWriter& out) { views::project(out, *project); })));
}

TEST(ProjectViewTest, AProjectWithoutImagesOrTagsSaysSo)
{
    auto project = bare();
    EXPECT_TRUE(sameDocument(expectedDocument("project_bare.html"),
                             render([&](HtmlWriter& out) { views::project(out, *project); })));
}

TEST(ProjectListViewTest, AnEmptyListSaysNoProjectsFound)
{
    const DisplayList<Project> empty = std::make_shared<const ProjectList>();
    EXPECT_TRUE(sameDocument(expectedDocument("project_list_empty.html"), renderList(empty)));
    // A null list counts as empty and gives the same document.
    EXPECT_TRUE(sameDocument(expectedDocument("project_list_empty.html"), renderList(nullptr)));
}

TEST(ProjectListViewTest, WritesOneCardPerProjectInListOrder)
{
    auto sketch = bare();
    sketch->title_ = "Sketch \"one\"";
    sketch->slug_ = "sketch one";
    auto site = webstek();
    site->technologies_ = {"C++"};
    // The nearly empty project comes first and the filled one second; swapping them would change
    // the document. The pointers convert to shared_ptr<const Project> as the vector is built.
    const DisplayList<Project> list = std::make_shared<const ProjectList>(ProjectList{sketch, site});
    EXPECT_TRUE(sameDocument(expectedDocument("project_list.html"), renderList(list)));
}

}  // namespace
