// The server binary against a small site in a temporary directory, over loopback.

#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/http_client.hpp"
#include "support/port_blocker.hpp"
#include "support/server_process.hpp"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// The server is started with a directory and no port, so this has to be the port the binary
// listens on by itself. Two servers cannot hold it at once on one network, which is why a test
// that starts its own server needs the previous one gone.
constexpr std::uint16_t PORT = 3465;

// Compared byte for byte with the answer to /index.md, so the front matter and the last newline
// count as much as the text.
const char* const INDEX_PAGE = "title: Home\nslug: index\n---\nWelcome *home*.\n";
const char* const FIRST_POST =
    "title: First steps\nslug: first-steps\nauthor: Ann\nfirstPublished: 2020-03-07 10:00:00\n---\nHello.\n";

// Counts matches that do not overlap: "aa" is found twice in "aaaa", because the search resumes
// behind each match. The searched text must not be empty, since the position would then stay where
// it is and the loop would not end.
std::size_t count(const std::string& text, std::string_view what)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

// A site with a page, posts and a project, served by the binary for the whole suite.
class SiteTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite. The tests share this directory and server, so
    // a file that one test writes or changes stays that way for those after it. The files are in
    // place before the server starts, so its first scan finds them.
    static void SetUpTestSuite()
    {
        site = new TempDir();
        site->write("pages/index.md", INDEX_PAGE);
        site->write("pages/about.md", "title: About\nslug: about\n---\nAbout me.\n");
        site->write("articles/first.md", FIRST_POST);
        // This slug and the next one end in the very suffixes that the routes give a meaning to.
        // /posts/x.html.md must give the source of slug "x.html", and /posts/x.md.html the page of
        // slug "x.md": one suffix is taken off, not both. The subdirectory shows that articles are
        // found below the top level too.
        site->write("articles/2021/ext.md", "title: Ext\nslug: x.html\nfirstPublished: 2021-01-01\n---\nhtml\n");
        site->write("articles/md.md", "title: Md\nslug: x.md\nfirstPublished: 2021-01-02\n---\nmd\n");
        site->write("projects/x.md", "title: Proj\nslug: x\nicon: x.png\n---\nA project.\n");
        site->write("public/static/style/base.css", "body { color: black; }\n");
        site->write("public/static/index.html", "<p>static index</p>\n");
        // Large enough that its answer does not fit a small buffer; the pipelining test also takes
        // a range of 50000 bytes from it.
        site->write("public/static/large.txt", std::string(100000, 'L'));
        server = new ServerProcess(site->path());
        // Requests sent before the server listens would be refused. Should this fail, the output
        // so far shows why.
        ASSERT_TRUE(server->waitForOutput("Listening")) << server->output();
        // Each loader logs its display list once its first scan is done.
        ASSERT_TRUE(eventually([] { return count(server->output(), "sorted: ") >= 3; })) << server->output();
    }

    static void TearDownTestSuite()
    {
        // The reverse of the order of creation: the server goes before the directory it was
        // started on.
        delete server;
        delete site;
    }

    static std::string errorHeading(std::string_view message, int code)
    {
        return "<h1 class=\"title\">" + std::string(message) + " (" + std::to_string(code) + ")</h1>";
    }

    // Static, because GoogleTest makes a new fixture object for each test while these two have to
    // outlast them all.
    static TempDir* site;
    static ServerProcess* server;
};

TempDir* SiteTest::site = nullptr;
ServerProcess* SiteTest::server = nullptr;

struct RouteCase {
    const char* method;
    const char* path;
    int status;
    const char* bodyHolds;  // a text the answer's body must hold ("" for none)
};

// The headings keep two kinds of 404 apart: "Page not found" and "Not Found". /posts and /posts/
// differ by the slash alone, yet the first is a 404 and the second the list. Escapes are decoded
// before the lookup, so first%2Dsteps finds first-steps, while an encoded slash as in a%2Fb
// matches no post and the malformed %zz is a 400.
TEST_F(SiteTest, AnswersEveryRouteOfTheTable)
{
    const RouteCase cases[] = {
        {"GET", "/", 200, "<h1 class=\"title\">Home</h1>"},
        {"GET", "/index", 200, "<h1 class=\"title\">Home</h1>"},
        {"GET", "/index.html", 200, "<h1 class=\"title\">Home</h1>"},
        {"GET", "/index.md", 200, "slug: index\n---\n"},
        {"GET", "/posts", 404, "<h1 class=\"title\">Page not found (404)</h1>"},
        {"GET", "/posts/", 200, "<h1 class=\"title\">Post list</h1>"},
        {"GET", "/palen/", 200, "<h1 class=\"title\">Post list</h1>"},
        {"GET", "/posts/first-steps.md", 200, FIRST_POST},
        {"GET", "/palen/first-steps", 200, "itemprop=\"headline\">First steps</h1>"},
        {"GET", "/projects/", 200, "<h1 class=\"title\">Projects</h1>"},
        {"GET", "/projecten/", 404, "<h1 class=\"title\">Not Found (404)</h1>"},
        {"GET", "/projecten/x", 200, "<h1 class=\"title\">Proj</h1>"},
        {"GET", "/projects/x", 200, "<h1 class=\"title\">Proj</h1>"},
        {"GET", "/static/style/base.css", 200, "body { color: black; }"},
        {"GET", "/static/missing.css", 404, "<h1 class=\"title\">Not Found (404)</h1>"},
        {"GET", "/static", 404, "<h1 class=\"title\">Page not found (404)</h1>"},
        {"GET", "/static/", 200, "<p>static index</p>"},
        {"GET", "/posts/x/", 404, "<h1 class=\"title\">Not Found (404)</h1>"},
        {"GET", "/posts/a%2Fb", 404, "<h1 class=\"title\">Not Found (404)</h1>"},
        {"POST", "/posts/", 404, "<h1 class=\"title\">Not Found (404)</h1>"},
        {"HEAD", "/posts/", 200, ""},
        {"GET", "/posts/first%2Dsteps", 200, "itemprop=\"headline\">First steps</h1>"},
        {"GET", "/posts/first-steps.MD", 404, "Page not found (404)"},
        {"GET", "/posts/x.html.md", 200, "slug: x.html\n"},
        {"GET", "/posts/x.md.html", 200, "itemprop=\"headline\">Md</h1>"},
        {"GET", "/nothing-here", 404, "Page not found (404)"},
        {"GET", "/posts/bad%zzescape", 400, "(400)"},
    };
    for (const auto& c : cases) {
        // Names the failing row, as the checks below are the same lines for all of them.
        SCOPED_TRACE(std::string(c.method) + " " + c.path);
        HttpResponse response = httpGet(PORT, c.path, {}, c.method);
        EXPECT_EQ(response.status, c.status);
        // An empty text is found at position 0 of whatever body there is, so a row with "" passes
        // here without a claim about the body.
        EXPECT_NE(response.body.find(c.bodyHolds), std::string::npos) << response.body;
        EXPECT_EQ(response.header("Server"), "zeg ik lekker niet");
        EXPECT_TRUE(response.header("Date"));
        // The row for HEAD holds "" and so proves nothing above; that the body is absent needs a
        // check of its own.
        if (std::string_view(c.method) == "HEAD") {
            EXPECT_TRUE(response.body.empty());
        }
    }
}

TEST_F(SiteTest, HomePageAnswersAlikeUnderItsThreeAddresses)
{
    std::string root = httpGet(PORT, "/").body;
    // Whole bodies are compared, so the page may hold nothing that depends on the address it was
    // asked under.
    EXPECT_EQ(httpGet(PORT, "/index").body, root);
    EXPECT_EQ(httpGet(PORT, "/index.html").body, root);
    // Searching backwards from position 0 can only match at the very start, which makes this a
    // test for a prefix; otherwise the result is npos.
    EXPECT_EQ(root.rfind("<!DOCTYPE html>\n<html", 0), 0u);
    EXPECT_EQ(httpGet(PORT, "/").header("Content-Type"), "text/html; charset=UTF-8");
}

TEST_F(SiteTest, MarkdownSourceIsTheFileWithItsLength)
{
    HttpResponse response = httpGet(PORT, "/index.md");
    EXPECT_EQ(response.body, INDEX_PAGE);
    EXPECT_EQ(response.header("Content-Type"), "text/markdown; charset=UTF-8");
    // The length is in bytes and known before the body is sent, so the answer must not be chunked,
    // as the next check confirms.
    EXPECT_EQ(response.header("Content-Length"), std::to_string(std::string_view(INDEX_PAGE).size()));
    EXPECT_FALSE(response.header("Transfer-Encoding"));
    EXPECT_EQ(response.header("Cache-Control"), "public");
}

TEST_F(SiteTest, EveryMarkdownAnswerNamesItsCharset)
{
    // Written while the server runs, with characters that take two bytes each in UTF-8: a reader
    // who assumes another charset would show them wrongly. The post remains on the site after this
    // test.
    site->write("articles/accents.md",
                "title: Accents\nslug: accents\nfirstPublished: 2021-02-03\n---\n\u00a9 caf\u00e9\n");
    // The server notices a new file in its own time, so the first requests may still get a 404.
    ASSERT_TRUE(eventually([] { return httpGet(PORT, "/posts/accents.md").status == 200; }));
    for (const char* method : {"GET", "HEAD"}) {
        for (const char* path : {"/index.md", "/posts/first-steps.md", "/projects/x.md", "/posts/accents.md"}) {
            SCOPED_TRACE(std::string(method) + " " + path);
            HttpResponse response = httpGet(PORT, path, {}, method);
            EXPECT_EQ(response.status, 200);
            EXPECT_EQ(response.header("Content-Type"), "text/markdown; charset=UTF-8");
        }
    }
    EXPECT_NE(httpGet(PORT, "/posts/accents.md").body.find("\u00a9 caf\u00e9"), std::string::npos);
}

TEST_F(SiteTest, CacheControlOnlyWhereTheHandlersSetIt)
{
    // A 404 may go either way: /projects/missing carries the header, /posts/missing does not. The
    // table pins down what each handler does, not one rule for all errors.
    const std::pair<const char*, bool> cases[] = {
        {"/posts/", true},           {"/projects/", true},        {"/posts/first-steps", true},
        {"/posts/first-steps.md", true}, {"/about", true},        {"/projects/x", true},
        {"/projects/missing", true}, {"/posts/missing", false},   {"/missing", false},
        {"/posts/x/", false},        {"/static/style/base.css", false},
    };
    for (const auto& [path, expected] : cases) {
        SCOPED_TRACE(path);
        HttpResponse response = httpGet(PORT, path);
        EXPECT_EQ(response.header("Cache-Control").has_value(), expected);
        if (expected) {
            EXPECT_EQ(response.header("Cache-Control"), "public");
        }
        // A lookup by name gives one value, so a header sent twice would slip past the checks
        // above.
        EXPECT_LE(response.headerCount("Cache-Control"), 1u);
    }
    // Shows that the row for this path in the table is about an error answer and not about an
    // existing project.
    EXPECT_EQ(httpGet(PORT, "/projects/missing").status, 404);
}

TEST_F(SiteTest, HeadCarriesTheHeadersOfGetWithoutBody)
{
    for (const char* path : {"/index.md", "/posts/", "/static/style/base.css", "/missing"}) {
        SCOPED_TRACE(path);
        HttpResponse get = httpGet(PORT, path);
        HttpResponse head = httpGet(PORT, path, {}, "HEAD");
        EXPECT_EQ(head.status, get.status);
        EXPECT_TRUE(head.body.empty());
        // Walks through the headers of GET, so Content-Length has to match as well, although no
        // body follows. A header that only HEAD sends would not be noticed. Date is left out
        // because the clock may tick between the two requests.
        for (const auto& [name, value] : get.headers) {
            if (name != "Date") {
                EXPECT_EQ(head.header(name), value) << name;
            }
        }
    }
}

TEST_F(SiteTest, KeepAliveAnswersNameTheirTimeout)
{
    // One connection carries all four requests, each sent after the answer before it was read. An
    // answer that closed the connection, the 404 included, would make the next one fail.
    HttpConnection connection(PORT);
    for (const char* path : {"/", "/missing", "/static/style/base.css", "/index.md"}) {
        connection.send(std::string("GET ") + path + " HTTP/1.1\r\nHost: x\r\n\r\n");
        HttpResponse response = connection.read();
        EXPECT_EQ(response.header("Keep-Alive"), "timeout=60") << path;
        EXPECT_EQ(response.header("Server"), "zeg ik lekker niet");
    }
}

TEST_F(SiteTest, StaticFilesAnswerConditionalAndRangeRequests)
{
    HttpResponse full = httpGet(PORT, "/static/style/base.css");
    ASSERT_EQ(full.status, 200);
    // Fatal, because the tag is dereferenced further down for the conditional request.
    ASSERT_TRUE(full.header("ETag"));
    EXPECT_EQ(full.header("Content-Type").value_or("").rfind("text/css", 0), 0u);
    EXPECT_EQ(full.header("Accept-Ranges"), "bytes");
    EXPECT_TRUE(full.header("Last-Modified"));
    EXPECT_EQ(httpGet(PORT, "/static/style/base.css", {{"If-None-Match", *full.header("ETag")}}).status, 304);
    // Both ends of a byte range are included, so 0-3 gives four bytes: "body".
    HttpResponse part = httpGet(PORT, "/static/style/base.css", {{"Range", "bytes=0-3"}});
    EXPECT_EQ(part.status, 206);
    EXPECT_EQ(part.body, "body");
    // The file has 23 bytes; a range that starts at 9999 holds none of them and cannot be
    // satisfied.
    EXPECT_EQ(httpGet(PORT, "/static/style/base.css", {{"Range", "bytes=9999-"}}).status, 416);
}

// One kind of answer in a run of pipelined requests.
struct PipelinedCase {
    const char* name;
    std::string request;
    // Tells the reader of the answer that no body follows, whatever length the headers give.
    bool head;
    int status;
    std::string body;  // the whole body, or its beginning when `prefixOnly`
    bool prefixOnly;
};

// Answers on one connection are told apart only by their framing: a length, chunks, or no body at
// all for 304 and HEAD. One byte too many or too few in an answer shifts the start of the next, so
// the error shows up in the answer that follows.
TEST_F(SiteTest, PipelinedRequestsAreAnsweredInOrderWhateverTheFramingBefore)
{
    HttpResponse full = httpGet(PORT, "/static/style/base.css");
    ASSERT_TRUE(full.header("ETag"));
    // Extra headers must be whole lines with their own line ends; the last "\r\n" here is the
    // empty line that closes the head.
    auto get = [](std::string_view path, std::string_view extra = {}) {
        return "GET " + std::string(path) + " HTTP/1.1\r\nHost: x\r\n" + std::string(extra) + "\r\n";
    };
    const std::vector<PipelinedCase> kinds = {
        {"HTML page", get("/"), false, 200, "<!DOCTYPE html>", true},
        {"404 page", get("/missing"), false, 404, "<!DOCTYPE html>", true},
        {"static file", get("/static/style/base.css"), false, 200, "body { color: black; }\n", false},
        {"large static file", get("/static/large.txt"), false, 200, std::string(100000, 'L'), false},
        {"304", get("/static/style/base.css", "If-None-Match: " + *full.header("ETag") + "\r\n"), false, 304, "",
         false},
        {"206", get("/static/style/base.css", "Range: bytes=0-3\r\n"), false, 206, "body", false},
        {"Markdown source", get("/index.md"), false, 200, INDEX_PAGE, false},
        {"206 of a large file", get("/static/large.txt", "Range: bytes=10-50009\r\n"), false, 206,
         std::string(50000, 'L'), false},
        {"HEAD", "HEAD /index.md HTTP/1.1\r\nHost: x\r\n\r\n", true, 200, "", false},
        {"HEAD of a large file", "HEAD /static/large.txt HTTP/1.1\r\nHost: x\r\n\r\n", true, 200, "", false},
    };
    // Every ordered pair, then runs of three and four that start at every kind.
    std::vector<std::vector<std::size_t>> runs;
    // Ten kinds give 100 pairs, a kind followed by itself among them.
    for (std::size_t a = 0; a < kinds.size(); ++a)
        for (std::size_t b = 0; b < kinds.size(); ++b)
            runs.push_back({a, b});
    // Twenty longer runs, two for each first kind, where the remainder wraps around the end of the
    // list. For a = 8 they are 8, 1, 3 and 8, 9, 0, 5.
    for (std::size_t a = 0; a < kinds.size(); ++a) {
        runs.push_back({a, (a + 3) % kinds.size(), (a + 5) % kinds.size()});
        runs.push_back({a, (a + 1) % kinds.size(), (a + 2) % kinds.size(), (a + 7) % kinds.size()});
    }
    for (const auto& run : runs) {
        std::string names;
        std::string bytes;
        for (std::size_t kind : run) {
            names += std::string(names.empty() ? "" : ", ") + kinds[kind].name;
            bytes += kinds[kind].request;
        }
        SCOPED_TRACE(names);
        HttpConnection connection(PORT);
        // All requests go out before the first answer is read, so the server may have the next
        // ones in its buffer while it still writes. That is what makes this pipelining and not
        // mere reuse of the connection.
        connection.send(bytes);
        for (std::size_t kind : run) {
            const PipelinedCase& expected = kinds[kind];
            // The answer to HEAD states the length of a body that does not come. Without this flag
            // the reader would take the following answer for that body.
            HttpResponse response = connection.read(expected.head, std::chrono::seconds(5));
            EXPECT_EQ(response.status, expected.status) << expected.name;
            if (expected.prefixOnly) {
                EXPECT_EQ(response.body.rfind(expected.body, 0), 0u) << expected.name;
            } else {
                EXPECT_EQ(response.body, expected.body) << expected.name;
            }
        }
    }
}

TEST_F(SiteTest, StaticPathsStayBelowTheRoot)
{
    // Static files come from public/static, two levels below the site's directory, so
    // "../../secret.txt" would lead exactly here. The paths try it plain, with encoded dots and
    // with encoded slashes; the last one puts a zero byte in the name, where a C string would end.
    site->write("secret.txt", "secret");
    for (const char* path : {"/static/../../secret.txt", "/static/%2e%2e/%2e%2e/secret.txt",
                             "/static/..%2f..%2fsecret.txt", "/static/style/%00base.css"}) {
        SCOPED_TRACE(path);
        HttpResponse response = httpGet(PORT, path);
        EXPECT_GE(response.status, 400);
        // The requested path holds the word as well, so an error page that repeats the path fails
        // here too.
        EXPECT_EQ(response.body.find("secret"), std::string::npos);
    }
}

TEST_F(SiteTest, OversizedHeadersAreRefused)
{
    // The refusal must be a client error, not a 5xx, and the plain request afterwards shows that
    // the server goes on serving.
    HttpResponse response = httpGet(PORT, "/", {{"X-Filler", std::string(9000, 'a')}});
    EXPECT_GE(response.status, 400);
    EXPECT_LT(response.status, 500);
    EXPECT_EQ(httpGet(PORT, "/").status, 200);
}

TEST_F(SiteTest, EditedFileIsServedInItsNewForm)
{
    // Covers the three changes a running server must follow: a file edited, added and removed.
    // Each is polled for, as none takes effect at the moment of writing. The about page keeps its
    // new text for the tests that follow.
    site->write("pages/about.md", "title: About again\nslug: about\n---\nChanged.\n");
    EXPECT_TRUE(eventually([] { return httpGet(PORT, "/about").body.find("About again") != std::string::npos; }));
    site->write("pages/new.md", "title: Brand new\nslug: new\n---\nNew.\n");
    EXPECT_TRUE(eventually([] { return httpGet(PORT, "/new").status == 200; }));
    fs::remove(site->path() / "pages/new.md");
    EXPECT_TRUE(eventually([] { return httpGet(PORT, "/new").status == 404; }));
}

// The tests of this suite start servers of their own on the fixed port. GoogleTest finishes one
// suite, its teardown included, before it begins another, so the shared server of SiteTest is not
// in their way.
TEST(ServerLifecycle, StopsWithStatusZeroOnSigtermAndSigint)
{
    for (int signal : {SIGTERM, SIGINT}) {
        TempDir site;
        ServerProcess server(site.path());
        ASSERT_TRUE(server.waitForOutput("Listening")) << server.output();
        EXPECT_EQ(server.stop(signal), 0);
        // Looked up after the process has ended, so the message must have been written by then. On
        // Linux SIGTERM makes it "Received signal 15. Shutting down.".
        EXPECT_NE(server.output().find("Received signal " + std::to_string(signal) + ". Shutting down."),
                  std::string::npos)
            << server.output();
    }
}

TEST(ServerLifecycle, TakenPortEndsWithStatusOneAndCreatesNothing)
{
    // Has to hold the port before the server starts, and until the server has given up.
    PortBlocker blocker(PORT);
    TempDir site;
    ServerProcess server(site.path());
    EXPECT_EQ(server.wait(), 1);
    EXPECT_NE(server.output().find("Failed to listen on 0.0.0.0:3465"), std::string::npos) << server.output();
    EXPECT_NE(server.output().find("Failed to listen for incoming HTTP connections on any of the supplied interfaces."),
              std::string::npos);
    // The absent directories show the order of the start: the port is tried first, and a server
    // that cannot have it leaves the disk untouched.
    EXPECT_FALSE(fs::exists(site.path() / "pages"));
    EXPECT_FALSE(fs::exists(site.path() / "articles"));
}

TEST(ServerLifecycle, MissingContentDirectoriesAreCreated)
{
    TempDir site;
    ServerProcess server(site.path());
    ASSERT_TRUE(server.waitForOutput("Listening"));
    // Polled, because "Listening" may be logged before the directories are made.
    EXPECT_TRUE(eventually([&] {
        return fs::is_directory(site.path() / "pages") && fs::is_directory(site.path() / "articles") &&
               fs::is_directory(site.path() / "projects");
    }));
    // A site without posts still has its list: status 200 with a notice, not a 404.
    HttpResponse list = httpGet(PORT, "/posts/");
    EXPECT_EQ(list.status, 200);
    EXPECT_NE(list.body.find("No posts found"), std::string::npos);
    EXPECT_EQ(server.stop(SIGTERM), 0);
}

}  // namespace
