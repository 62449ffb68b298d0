#include "app/site.hpp"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "content/article.hpp"
#include "content/loader.hpp"
#include "content/page.hpp"
#include "content/project.hpp"
#include "platform/files/file_server.hpp"
#include "platform/http/error.hpp"
#include "platform/http/request.hpp"
#include "platform/http/response.hpp"
#include "platform/http/router.hpp"
#include "platform/os/tasks.hpp"
#include "views/html_writer.hpp"
#include "views/views.hpp"

namespace http = platform::http;

namespace site {

namespace {

// The sources are UTF-8 (the loader takes nothing else), and text/markdown has no
// default charset: without one, browsers guess and garble every non-ASCII character.
constexpr std::string_view MIME_MARKDOWN = "text/markdown; charset=UTF-8";
constexpr std::string_view MIME_HTML = "text/html; charset=UTF-8";

// The display orders, fixed at build time: "a.title < b.title" for pages and
// projects, "a.firstPublished > b.firstPublished" for posts.
using pageSortPred = ByTitle;
using articleSortPred = NewestFirst;
using projectSortPred = ByTitle;

// The collections belong to the event-loop thread: the loader tasks write them,
// the handlers only read them, and tasks switch only where one waits.
thread_local Collection<Page> pages;
thread_local Collection<Article> articles;
thread_local Collection<Project> projects;
thread_local DisplayList<Page> pageList = std::make_shared<const std::vector<std::shared_ptr<const Page>>>();
thread_local DisplayList<Article> articleList =
    std::make_shared<const std::vector<std::shared_ptr<const Article>>>();
thread_local DisplayList<Project> projectList =
    std::make_shared<const std::vector<std::shared_ptr<const Project>>>();

enum class OutputType { HTML = 0, MARKDOWN = 1 };

// Strips a ".md" or ".html" ending from the slug and tells which form it asks for.
OutputType getOutputType(std::string& slug)
{
    if (slug.ends_with(".md")) {
        slug.resize(slug.size() - 3);
        return OutputType::MARKDOWN;
    }
    if (slug.ends_with(".html"))
        slug.resize(slug.size() - 5);
    return OutputType::HTML;
}

// Hands the views' output to the response's streamed body.
class StreamSink final : public BodySink {
public:
    explicit StreamSink(http::BodyStream& stream) : stream_(stream) {}
    void write(std::string_view bytes) override { stream_.write(bytes); }
    void writeStable(std::string_view bytes) override { stream_.writeStable(bytes); }

private:
    http::BodyStream& stream_;
};

// Every value a view writes by reference must be retained by the response.
template <class View>
void render(http::Response& response, View&& view)
{
    response.setContentType(MIME_HTML);
    StreamSink sink(response.openStream());
    HtmlWriter out(sink);
    try {
        view(out);
    } catch (...) {
        out.flush();  // what was rendered goes out before the failure passes on
        throw;
    }
    out.flush();
}

template <class Doc, void (*View)(HtmlWriter&, const Doc&)>
void getSingle(const Collection<Doc>& array, http::Request& request, http::Response& response)
{
    std::string slug(request.param("slug"));
    const OutputType type = getOutputType(slug);
    const auto found = array.find(slug);
    if (found == array.end())
        throw http::HttpError(404, "Page not found");
    const std::shared_ptr<const Doc> document = found->second;

    response.setHeader("Cache-Control", "public");
    if (type == OutputType::MARKDOWN) {
        response.setContentType(MIME_MARKDOWN);
        response.writeShared(*document->contentSource(), document);
        return;
    }
    // The converted body goes out by reference, so the document stays until it is sent.
    response.retain(document);
    render(response, [&](HtmlWriter& out) { View(out, *document); });
}

void articleGetSingle(http::Request& request, http::Response& response)
{
    getSingle<Article, views::article>(articles, request, response);
}

void articleGetOverview(http::Request&, http::Response& response)
{
    response.setHeader("Cache-Control", "public");
    render(response, [](HtmlWriter& out) { views::articleList(out, articleList); });
}

void projectGetOverview(http::Request&, http::Response& response)
{
    response.setHeader("Cache-Control", "public");
    render(response, [](HtmlWriter& out) { views::projectList(out, projectList); });
}

void projectGet(http::Request& request, http::Response& response)
{
    // Set before the lookup, so that a project's 404 answer carries it too.
    response.setHeader("Cache-Control", "public");
    getSingle<Project, views::project>(projects, request, response);
}

void pageGet(http::Request& request, http::Response& response)
{
    if (!request.hasParam("slug"))
        request.setParam("slug", "index");
    getSingle<Page, views::page>(pages, request, response);
}

}  // namespace

void errorPage(http::Request&, http::Response& response, const http::ErrorInfo& error)
{
    render(response, [&](HtmlWriter& out) { views::error(out, error.code, error.message, error.debugMessage); });
}

void addRoutes(http::Router& router)
{
    router.get("/posts/:slug", articleGetSingle);
    router.get("/palen/:slug", articleGetSingle);
    router.get("/posts/", articleGetOverview);
    router.get("/palen/", articleGetOverview);
    router.get("/projects/", projectGetOverview);
    router.get("/projects/:slug", projectGet);
    router.get("/projecten/:slug", projectGet);
    router.get("/static/*", platform::files::fileServer("./public/"));
    router.get("/:slug", pageGet);
    router.get("/", pageGet);
}

void startLoaders(platform::Tasks& tasks)
{
    tasks.spawn(initPages<Page, pageSortPred>(tasks, pages, pageList, "pages"));
    tasks.spawn(initPages<Article, articleSortPred>(tasks, articles, articleList, "articles"));
    tasks.spawn(initPages<Project, projectSortPred>(tasks, projects, projectList, "projects"));
}

}  // namespace site
