// The program: server settings, route table, loader tasks, collections and the
// request handlers that answer from them.

#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "content/article.hpp"
#include "content/loader.hpp"
#include "content/page.hpp"
#include "content/project.hpp"
#include "platform/balancer/registration.hpp"
#include "platform/config/command_line.hpp"
#include "platform/files/file_server.hpp"
#include "platform/http/error.hpp"
#include "platform/http/request.hpp"
#include "platform/http/response.hpp"
#include "platform/http/router.hpp"
#include "platform/http/server.hpp"
#include "platform/http/settings.hpp"
#include "platform/os/console.hpp"
#include "platform/os/privileges.hpp"
#include "platform/os/tasks.hpp"
#include "views/html_writer.hpp"
#include "views/views.hpp"

namespace http = platform::http;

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

void errorPage(http::Request&, http::Response& response, const http::ErrorInfo& error)
{
    render(response, [&](HtmlWriter& out) { views::error(out, error.code, error.message, error.debugMessage); });
}

// How long a server leaving its load balancer lets the answers in progress run, and
// how long the balancer may then take to pass on what it holds of them.
constexpr auto KEEP_ALIVE_TIMEOUT = std::chrono::seconds(60);
// Every phase of a connection has its limit, so that clients that send or read
// nothing cannot hold descriptors for good.
constexpr auto FIRST_REQUEST_TIMEOUT = std::chrono::seconds(10);
constexpr auto HEADER_TIMEOUT = std::chrono::seconds(10);
constexpr auto BODY_STALL_TIMEOUT = std::chrono::seconds(10);
constexpr auto SEND_STALL_TIMEOUT = std::chrono::seconds(60);
constexpr auto DRAIN_TIMEOUT = std::chrono::seconds(10);
constexpr auto DELETE_PATIENCE = std::chrono::seconds(5);

// A named call for offload (see Tasks::offload).
struct EnterMaintenance {
    platform::BalancerRegistration& registration;
    void operator()() const { registration.enterMaintenance(); }
};

// The balancer deletes a server only once no connection to it is in use: so, while
// the loop still runs, it is told to send no more requests and the server finishes
// what it has been sent. The deletion follows once the loop has stopped.
boost::asio::awaitable<void> leaveBalancer(platform::Tasks& tasks, platform::BalancerRegistration& registration,
                                           http::Server& server)
{
    try {
        co_await tasks.offload(EnterMaintenance{registration});
    } catch (const platform::BalancerError& error) {
        platform::console::error(error.what());
    }
    co_await server.drain(DRAIN_TIMEOUT);
}

int serve(int argc, char** argv)
{
    // Reading the options first lets a broken configuration file end the program
    // before anything starts; what they ask for takes effect after listening.
    const platform::CommandLine commandLine = platform::parseCommandLine(argc, argv);
    const platform::Options& options = commandLine.options;
    platform::Tasks tasks;

    http::Settings settings;
    settings.bindAddresses = {"0.0.0.0"};
    // Behind a load balancer the kernel picks the port and the balancer is told it.
    settings.port = options.balancerHost ? 0 : 3465;
    settings.serverName = "zeg ik lekker niet";
    settings.errorPage = errorPage;
    settings.keepAliveTimeout = KEEP_ALIVE_TIMEOUT;
    settings.firstRequestTimeout = FIRST_REQUEST_TIMEOUT;
    settings.headerTimeout = HEADER_TIMEOUT;
    settings.bodyStallTimeout = BODY_STALL_TIMEOUT;
    settings.sendStallTimeout = SEND_STALL_TIMEOUT;

    http::Router router;
    router.get("/posts/:slug", articleGetSingle);
    router.get("/palen/:slug", articleGetSingle);
    router.get("/posts/", articleGetOverview);
    router.get("/palen/", articleGetOverview);
    router.get("/projects/", projectGetOverview);
    router.get("/projects/:slug", projectGet);
    router.get("/projecten/:slug", projectGet);
    router.get("/static/*", http::fileServer("./public/"));
    router.get("/:slug", pageGet);
    router.get("/", pageGet);

    http::Server server(tasks.context(), settings, router);
    server.listen();

    // The loaders run once the loop does, so a program that ends without serving
    // creates and loads nothing.
    tasks.spawn(initPages<Page, pageSortPred>(tasks, pages, pageList, "pages"));
    tasks.spawn(initPages<Article, articleSortPred>(tasks, articles, articleList, "articles"));
    tasks.spawn(initPages<Project, projectSortPred>(tasks, projects, projectList, "projects"));

    if (commandLine.action == platform::CommandLine::Action::exit) {
        std::fputs(commandLine.output.c_str(), stdout);
        std::fputs(commandLine.errorOutput.c_str(), stderr);
        return 0;
    }
    platform::console::setThreshold(platform::consoleThreshold(options.verbosity));
    platform::switchUserAndGroup(options.user, options.group);

    server.start();
    std::optional<platform::BalancerRegistration> registration;
    if (options.balancerHost) {
        registration.emplace(*options.balancerHost, options.balancerPort, server.port());
        tasks.beforeStop([&] { return leaveBalancer(tasks, *registration, server); });
    }
    tasks.run();
    if (registration)
        registration->deregister(DELETE_PATIENCE);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    try {
        return serve(argc, argv);
    } catch (const std::exception& error) {
        platform::console::error(error.what());
        return 1;
    }
}
