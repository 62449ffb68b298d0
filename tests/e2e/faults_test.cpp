// The server binary under faults: a missing or misbehaving converter, content that
// vanishes or becomes unreadable, clients that go away, never read or stay idle by
// the thousand, and a process out of file descriptors. Through all of it the server
// keeps serving, and the loaders keep following their directories.

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <chrono>
#include <csignal>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/fake_converter.hpp"
#include "support/http_client.hpp"
#include "support/processes.hpp"
#include "support/server_process.hpp"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

constexpr std::uint16_t PORT = 3465;

const char* const INDEX_PAGE = "title: Home\nslug: index\n---\nWelcome.\n";

std::string post(std::string_view slug, std::string_view body)
{
    return "title: Post " + std::string(slug) + "\nslug: " + std::string(slug) +
           "\nfirstPublished: 2020-01-02 03:04:05\n---\n" + std::string(body);
}

// A converter that hands its input back unchanged, for tests about something else.
std::string echoConverter(const TempDir& site) { return installConverter(site, "exec cat\n"); }

// The whole line of the output that holds the text; empty when none does.
std::string lineWith(const std::string& output, std::string_view text)
{
    const std::size_t at = output.find(text);
    if (at == std::string::npos)
        return {};
    const std::size_t begin = output.rfind('\n', at);
    const std::size_t start = begin == std::string::npos ? 0 : begin + 1;
    return output.substr(start, output.find('\n', at) - start);
}

bool alive(ServerProcess& server) { return server.wait(std::chrono::milliseconds(0)) < 0; }

bool serves(std::string_view path, int status = 200) { return httpGet(PORT, path).status == status; }

bool bodyHolds(std::string_view path, std::string_view text)
{
    return httpGet(PORT, path).body.find(text) != std::string::npos;
}

void appendTo(const fs::path& file, std::string_view text)
{
    std::ofstream out(file, std::ios::binary | std::ios::app);
    out << text;
}

// A client connection with a fixed, modest receive buffer, so that a large answer
// cannot vanish into the kernel's buffers before the test has decided what to do.
std::unique_ptr<HttpConnection> narrowConnection()
{
    return std::make_unique<HttpConnection>(PORT, "127.0.0.1", 65536);
}

// Sends what the connection takes without waiting; how much that was.
std::size_t sendSome(HttpConnection& connection, std::string_view bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t n = ::send(connection.fd(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n <= 0)
            break;
        sent += static_cast<std::size_t>(n);
    }
    return sent;
}

// Reads at least count bytes of whatever arrives; false when the connection ended first.
bool receiveSome(HttpConnection& connection, std::size_t count)
{
    char buffer[16384];
    for (std::size_t received = 0; received < count;) {
        pollfd entry{connection.fd(), POLLIN, 0};
        if (::poll(&entry, 1, 30000) <= 0)
            return false;
        ssize_t n = ::recv(connection.fd(), buffer, sizeof buffer, 0);
        if (n <= 0)
            return false;
        received += static_cast<std::size_t>(n);
    }
    return true;
}

// Makes the coming close reset the connection at once, as a client that crashed.
void resetOnClose(HttpConnection& connection)
{
    linger abort{1, 0};
    ::setsockopt(connection.fd(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
}

std::string request(std::string_view path) { return "GET " + std::string(path) + " HTTP/1.1\r\nHost: site\r\n\r\n"; }

TEST(Converter, MissingFromPathLeavesEveryDocumentOutAndTheServerServing)
{
    TempDir site;
    site.write("pages/index.md", INDEX_PAGE);
    site.write("pages/about.md", "title: About\nslug: about\n---\nAbout.\n");
    site.write("articles/a.md", post("a", "A.\n"));
    site.write("projects/p.md", "title: P\nslug: p\n---\nP.\n");
    site.write("public/static/a.txt", "static a\n");
    fs::create_directory(site.path() / "nobin");
    auto server = startServer(site.path(), {}, (site.path() / "nobin").string());
    ASSERT_TRUE(server);
    ASSERT_TRUE(waitForFirstScans(*server)) << server->output();

    const std::string output = server->output();
    for (const char* file : {"pages/index.md", "pages/about.md", "articles/a.md", "projects/p.md"}) {
        SCOPED_TRACE(file);
        const std::string line = lineWith(output, "Error while loading " + (site.path() / file).string() + ": ");
        EXPECT_NE(line.find("[warning] "), std::string::npos) << output;
        EXPECT_NE(line.find("Cannot start pandoc"), std::string::npos) << line;
    }
    EXPECT_TRUE(bodyHolds("/posts/", "No posts found"));
    EXPECT_TRUE(bodyHolds("/projects/", "No projects found"));
    EXPECT_TRUE(serves("/", 404));
    EXPECT_TRUE(serves("/posts/a", 404));
    EXPECT_TRUE(bodyHolds("/static/a.txt", "static a"));

    // The loaders go on watching: a later file meets the same failure and says so.
    site.write("pages/later.md", "title: Later\nslug: later\n---\nLater.\n");
    EXPECT_TRUE(server->waitForOutput("Error while updating " + (site.path() / "pages/later.md").string()))
        << server->output();
    EXPECT_TRUE(alive(*server));
}

TEST(Converter, ThatFailsLeavesTheDocumentOutOrWithItsPreviousVersion)
{
    TempDir site;
    // The first line of the body tells the fake converter how to misbehave.
    const std::string path = installConverter(site,
                                              "IFS= read -r first\n"
                                              "case \"$first\" in\n"
                                              "crash) printf '<p>half'; printf 'dying\\n' >&2; kill -SEGV $$ ;;\n"
                                              "oom) printf '<p>half a para'; echo 'out of memory' >&2; exit 137 ;;\n"
                                              "garbage) printf '\\377\\376\\000<p>\\033[31m' ;;\n"
                                              "deaf) exit 1 ;;\n"
                                              "*) printf '<p>%s</p>\\n' \"$first\"; cat >/dev/null ;;\n"
                                              "esac\n");
    site.write("articles/crash.md", post("crash", "crash\nmore\n"));
    site.write("articles/oom.md", post("oom", "oom\n"));
    site.write("articles/garbage.md", post("garbage", "garbage\n"));
    // More than a pipe holds, so that the converter's early end breaks the writing.
    site.write("articles/deaf.md", post("deaf", "deaf\n" + std::string(1 << 20, 'x') + "\n"));
    site.write("articles/fine.md", post("fine", "fine\n"));
    site.write("pages/about.md", "title: About\nslug: about\n---\nabout\n");
    auto server = startServer(site.path(), {}, path);
    ASSERT_TRUE(server);
    ASSERT_TRUE(waitForFirstScans(*server)) << server->output();

    // A failed run loads nothing of what it wrote, and says how it ended.
    const std::pair<const char*, std::string> failures[] = {
        {"articles/crash.md", "pandoc was ended by signal 11 (SIGSEGV): dying"},
        {"articles/oom.md", "pandoc failed with exit status 137: out of memory"},
        {"articles/deaf.md", "Cannot write the standard input of pandoc: Broken pipe"},
    };
    const std::string output = server->output();
    for (const auto& [file, reason] : failures) {
        SCOPED_TRACE(file);
        const std::string line = lineWith(output, "Error while loading " + (site.path() / file).string() + ": ");
        EXPECT_NE(line.find("[warning] "), std::string::npos) << output;
        EXPECT_TRUE(line.ends_with(": " + reason)) << line;
    }
    EXPECT_NE(output.find("Pandoc stderr: dying\n"), std::string::npos) << output;
    EXPECT_NE(output.find("Pandoc stderr: out of memory\n"), std::string::npos) << output;
    for (const char* slug : {"/posts/crash", "/posts/oom", "/posts/deaf"})
        EXPECT_EQ(httpGet(PORT, slug).status, 404) << slug;

    // Whatever a converter that succeeds writes is the document, bytes and all.
    HttpResponse garbage = httpGet(PORT, "/posts/garbage");
    EXPECT_EQ(garbage.status, 200);
    EXPECT_NE(garbage.body.find(std::string("\xff\xfe\0<p>\x1b[31m", 9)), std::string::npos);
    EXPECT_NE(httpGet(PORT, "/posts/fine").body.find("<p>fine</p>"), std::string::npos);
    HttpResponse list = httpGet(PORT, "/posts/");
    for (const char* title : {"Post garbage", "Post fine"})
        EXPECT_NE(list.body.find(title), std::string::npos) << title;
    EXPECT_EQ(list.body.find("Post oom"), std::string::npos);

    // A change that the converter fails on keeps the version last loaded.
    const fs::path about = site.path() / "pages/about.md";
    site.write("pages/about.md", "title: About\nslug: about\n---\noom\n");
    EXPECT_TRUE(server->waitForOutput("Error while updating " + about.string() +
                                      ": pandoc failed with exit status 137: out of memory"))
        << server->output();
    HttpResponse kept = httpGet(PORT, "/about");
    EXPECT_EQ(kept.status, 200);
    EXPECT_NE(kept.body.find("<p>about</p>"), std::string::npos);
    EXPECT_EQ(kept.body.find("half a para"), std::string::npos);
    EXPECT_TRUE(alive(*server));
}

// The server asked to stop while it converts: it ends at once, and with it every
// converter it started.
class StopWhileLoading : public ::testing::Test {
protected:
    // Every converter run appends its process group (its own id) to bin/groups first.
    std::string converter(std::string_view then)
    {
        return installConverter(site, "echo $$ >> \"$(dirname \"$0\")/groups\"\n" + std::string(then));
    }

    std::vector<pid_t> groups() const
    {
        std::vector<pid_t> all;
        std::istringstream in(readFile(site.path() / "bin/groups"));
        for (pid_t group; in >> group;)
            all.push_back(group);
        return all;
    }

    // Sends SIGTERM and expects exit status 0 within a second, with no converter left running.
    void expectPromptStop(ServerProcess& server)
    {
        const auto sent = std::chrono::steady_clock::now();
        ASSERT_EQ(::kill(server.pid(), SIGTERM), 0);
        EXPECT_EQ(server.wait(std::chrono::seconds(10)), 0) << server.output();
        EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(1));
        for (pid_t group : groups())
            EXPECT_TRUE(eventually([&] { return runningProcesses(group).empty(); }, std::chrono::seconds(5)))
                << "converter group " << group << " still runs";
        const std::string output = server.output();
        EXPECT_NE(output.find("Received signal " + std::to_string(SIGTERM) + ". Shutting down."), std::string::npos)
            << output;
        EXPECT_EQ(output.find("Task terminated"), std::string::npos) << output;
        EXPECT_EQ(output.find("Error while loading"), std::string::npos) << output;
    }

    TempDir site;
};

TEST_F(StopWhileLoading, DuringAConversionThatHangs)
{
    // The converter leaves a process of its own behind, which has to go with it.
    const std::string path = converter("sleep 600 &\nexec sleep 600\n");
    site.write("pages/index.md", INDEX_PAGE);
    auto server = startServer(site.path(), {}, path);
    ASSERT_TRUE(server);
    ASSERT_TRUE(eventually([&] { return groups().size() == 1; })) << server->output();
    expectPromptStop(*server);
}

TEST_F(StopWhileLoading, DuringTheScanOfManyDocuments)
{
    const std::string path = converter("sleep 0.02\nexec cat\n");
    constexpr int DOCUMENTS = 400;
    for (int i = 0; i < DOCUMENTS; ++i)
        site.write("articles/post-" + std::to_string(i) + ".md", post("post-" + std::to_string(i), "Body.\n"));
    auto server = startServer(site.path(), {}, path);
    ASSERT_TRUE(server);
    ASSERT_TRUE(eventually([&] { return occurrences(server->output(), "Added post-") >= 20; })) << server->output();
    expectPromptStop(*server);
    EXPECT_LT(occurrences(server->output(), "Added post-"), std::size_t{DOCUMENTS});
}

TEST(ContentDirectory, DeletedOrMovedAwayAndMadeAgainIsFollowedAgain)
{
    TempDir site;
    site.write("articles/a.md", post("a", "A.\n"));
    site.write("articles/2020/b.md", post("b", "B.\n"));
    site.write("pages/index.md", INDEX_PAGE);
    auto server = startServer(site.path(), {}, echoConverter(site));
    ASSERT_TRUE(server);
    ASSERT_TRUE(waitForFirstScans(*server)) << server->output();
    ASSERT_TRUE(serves("/posts/b"));

    // Deleted: its files go one by one, and with them their documents.
    fs::remove_all(site.path() / "articles");
    EXPECT_TRUE(eventually([] { return serves("/posts/a", 404) && serves("/posts/b", 404); }));
    EXPECT_TRUE(serves("/"));
    // Made again, with a file in it at once and more written later.
    fs::create_directory(site.path() / "articles");
    site.write("articles/c.md", post("c", "C.\n"));
    EXPECT_TRUE(eventually([] { return serves("/posts/c"); })) << server->output();
    // A new directory is watched once its own change has been handled.
    fs::create_directory(site.path() / "articles/2021");
    ASSERT_TRUE(server->waitForOutput("Path: " + (site.path() / "articles/2021").string() + ", type: added"));
    site.write("articles/2021/d.md", post("d", "D.\n"));
    EXPECT_TRUE(eventually([] { return serves("/posts/d"); })) << server->output();
    site.write("articles/c.md", post("c", "C, changed.\n"));
    EXPECT_TRUE(eventually([] { return bodyHolds("/posts/c", "C, changed."); }));

    // Moved away: its documents leave with it, and what happens in the moved directory is
    // no longer this site's.
    fs::rename(site.path() / "articles", site.path() / "old-articles");
    site.write("old-articles/c.md", post("c", "C, in the old place.\n"));
    fs::create_directory(site.path() / "articles");
    site.write("articles/e.md", post("e", "E.\n"));
    EXPECT_TRUE(eventually([] { return serves("/posts/e"); })) << server->output();
    EXPECT_TRUE(serves("/posts/c", 404));
    EXPECT_TRUE(serves("/posts/d", 404));
    EXPECT_NE(server->output().find("went away; it is followed again once it returns"), std::string::npos);
    EXPECT_TRUE(alive(*server));
}

TEST(UnreadableFile, IsLeftOutUntilItCanBeReadAgain)
{
    TempDir site;
    site.write("pages/index.md", INDEX_PAGE);
    site.write("pages/locked.md", "title: Locked\nslug: locked\n---\nLocked.\n");
    site.write("pages/later.md", "title: Later\nslug: later\n---\nv1\n");
    site.write("public/static/locked.css", "body {}\n");
    const fs::path locked = site.path() / "pages/locked.md";
    const fs::path later = site.path() / "pages/later.md";
    fs::permissions(locked, fs::perms::none);
    fs::permissions(site.path() / "public/static/locked.css", fs::perms::none);
    fs::create_directory(site.path() / "articles");
    fs::create_directory(site.path() / "projects");
    // Permissions do not hold root back, so the server gives up its rights first.
    auto server = startServer(site.path(), {"--user", "nobody", "--group", "nogroup"}, echoConverter(site));
    ASSERT_TRUE(server);
    ASSERT_TRUE(waitForFirstScans(*server)) << server->output();

    EXPECT_NE(server->output().find("Error while loading " + locked.string() + ": "), std::string::npos)
        << server->output();
    EXPECT_TRUE(serves("/locked", 404));
    EXPECT_TRUE(serves("/"));
    EXPECT_TRUE(bodyHolds("/later.md", "v1\n"));
    EXPECT_TRUE(serves("/static/locked.css", 403));

    // A loaded file that can no longer be read keeps its last version.
    fs::permissions(later, fs::perms::none);
    appendTo(later, "v2\n");
    EXPECT_TRUE(server->waitForOutput("Error while updating " + later.string() + ": ")) << server->output();
    EXPECT_TRUE(bodyHolds("/later.md", "v1\n"));
    EXPECT_FALSE(bodyHolds("/later.md", "v2\n"));

    // Readable again, each is loaded at its next change.
    fs::permissions(locked, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::permissions(later, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    appendTo(locked, "More.\n");
    appendTo(later, "v3\n");
    EXPECT_TRUE(eventually([] { return serves("/locked") && bodyHolds("/later.md", "v1\nv2\nv3\n"); }))
        << server->output();
    EXPECT_TRUE(alive(*server));
}

TEST(ContentFile, NamedPipeIsLeftOutAndHoldsNothingUp)
{
    TempDir site;
    site.write("pages/index.md", INDEX_PAGE);
    const fs::path pipe = site.path() / "pages/pipe.md";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
    auto server = startServer(site.path(), {}, echoConverter(site));
    ASSERT_TRUE(server);
    ASSERT_TRUE(waitForFirstScans(*server)) << server->output();
    EXPECT_NE(server->output().find("Error while loading " + pipe.string() + ": Cannot read " + pipe.string() +
                                    ": it is not a regular file"),
              std::string::npos)
        << server->output();
    EXPECT_TRUE(bodyHolds("/", "Welcome."));

    const fs::path later = site.path() / "pages/later.md";
    ASSERT_EQ(::mkfifo(later.c_str(), 0644), 0);
    EXPECT_TRUE(server->waitForOutput("Error while updating " + later.string() + ": ")) << server->output();
    EXPECT_TRUE(bodyHolds("/", "Welcome."));
    EXPECT_TRUE(alive(*server));
}

// A site with a large static file and a large page, for clients that misbehave.
class LargeAnswers : public ::testing::Test {
protected:
    // Enough for this program's side and the server's side of a thousand connections.
    static constexpr rlim_t OPEN_FILES = 1200;

    static void SetUpTestSuite()
    {
        // Raised before the server starts, so that it inherits the limit.
        rlimit limit{};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = std::min(std::max(limit.rlim_cur, OPEN_FILES), limit.rlim_max);
        ::setrlimit(RLIMIT_NOFILE, &limit);

        site = new TempDir();
        site->write("pages/index.md", INDEX_PAGE);
        std::string body;
        while (body.size() < (16u << 20))
            body += "A line of the large page, long enough to add up quickly.\n";
        site->write("pages/big.md", "title: Big\nslug: big\n---\n" + body);
        site->write("public/static/a.txt", "static a\n");
        site->write("public/static/big.bin", "");
        fs::resize_file(site->path() / "public/static/big.bin", 64u << 20);
        server = startServer(site->path(), {}, echoConverter(*site)).release();
    }

    static void TearDownTestSuite()
    {
        delete server;
        delete site;
    }

    void SetUp() override
    {
        ASSERT_TRUE(server);
        ASSERT_TRUE(waitForFirstScans(*server)) << server->output();
    }

    static void expectServing()
    {
        EXPECT_TRUE(alive(*server)) << server->output();
        EXPECT_TRUE(bodyHolds("/", "Welcome."));
        EXPECT_TRUE(bodyHolds("/static/a.txt", "static a"));
    }

    static TempDir* site;
    static ServerProcess* server;
};

TempDir* LargeAnswers::site = nullptr;
ServerProcess* LargeAnswers::server = nullptr;

TEST_F(LargeAnswers, ClientThatGoesAwayInTheMiddleLeavesTheServerServing)
{
    for (const char* path : {"/static/big.bin", "/big", "/big.md"}) {
        SCOPED_TRACE(path);
        for (bool reset : {true, false}) {
            auto client = narrowConnection();
            client->send(request(path));
            ASSERT_TRUE(receiveSome(*client, 256 * 1024));
            if (reset)
                resetOnClose(*client);
        }
        expectServing();
    }
    // What the broken-off answers left behind does not spoil a whole one.
    HttpResponse whole = httpGet(PORT, "/static/big.bin");
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.body.size(), 64u << 20);
    EXPECT_EQ(httpGet(PORT, "/big.md").body.size(), fs::file_size(site->path() / "pages/big.md"));
}

TEST_F(LargeAnswers, ClientThatNeverReadsHoldsUpNobodyElse)
{
    auto stuck = narrowConnection();
    stuck->send(request("/static/big.bin") + request("/big"));
    // Requests until the connection takes no more, none of their answers ever read.
    auto flooding = narrowConnection();
    std::string many;
    for (int i = 0; i < 1000; ++i)
        many += request("/big.md");
    EXPECT_GT(sendSome(*flooding, many), 0u);
    for (int i = 0; i < 20; ++i)
        expectServing();
    stuck.reset();
    flooding.reset();
    expectServing();
}

TEST_F(LargeAnswers, ThousandIdleConnectionsLeaveOthersServed)
{
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur < OPEN_FILES)
        GTEST_SKIP() << "a thousand connections need more open files than the hard limit allows";

    // Half of them never send a thing, half stay open after an answer.
    std::vector<std::unique_ptr<HttpConnection>> silent;
    std::vector<std::unique_ptr<HttpConnection>> keptAlive;
    for (int i = 0; i < 500; ++i) {
        silent.push_back(std::make_unique<HttpConnection>(PORT));
        keptAlive.push_back(std::make_unique<HttpConnection>(PORT));
        keptAlive.back()->send(request("/static/a.txt"));
    }
    for (auto& connection : keptAlive)
        EXPECT_EQ(connection->read(false, std::chrono::seconds(60)).status, 200);

    for (int i = 0; i < 50; ++i)
        expectServing();
    // Still open, and still answering.
    int answered = 0;
    for (auto& connection : keptAlive) {
        connection->send(request("/"));
        answered += connection->read(false, std::chrono::seconds(60)).status == 200;
    }
    EXPECT_EQ(answered, 500);
}

TEST_F(LargeAnswers, FiveHundredConnectionsOfOneByteAreClosedAfterTheFirstRequestTime)
{
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur < OPEN_FILES)
        GTEST_SKIP() << "500 connections need more open files than the hard limit allows";

    const auto opened = std::chrono::steady_clock::now();
    std::vector<std::unique_ptr<HttpConnection>> stalled;
    for (int i = 0; i < 500; ++i) {
        stalled.push_back(std::make_unique<HttpConnection>(PORT));
        stalled.back()->send("G");
    }
    for (int i = 0; i < 10; ++i)
        expectServing();

    // The server's first-request time is 10 seconds, counted from each connection's opening.
    std::this_thread::sleep_until(opened + std::chrono::seconds(11));
    std::vector<pollfd> entries;
    for (auto& connection : stalled)
        entries.push_back({connection->fd(), POLLRDHUP, 0});
    // The closes are under way already; the wait only lets the last of them arrive.
    std::size_t closed = 0;
    for (auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(3);
         closed < entries.size() && std::chrono::steady_clock::now() < giveUp;) {
        ::poll(entries.data(), entries.size(), 100);
        closed = static_cast<std::size_t>(std::count_if(entries.begin(), entries.end(), [](const pollfd& entry) {
            return (entry.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
        }));
    }
    EXPECT_EQ(closed, 500u);
    expectServing();
}

// The server started with few file descriptors, and clients holding every one of them.
TEST(OpenFileLimit, ConnectionsBeyondItWaitAndAreServedOnceOthersClose)
{
    TempDir site;
    site.write("pages/index.md", INDEX_PAGE);
    site.write("pages/about.md", "title: About\nslug: about\n---\nv1\n");
    auto server = startServer(site.path(), {}, echoConverter(site), 64);
    ASSERT_TRUE(server);
    ASSERT_TRUE(waitForFirstScans(*server)) << server->output();

    constexpr std::size_t CLIENTS = 150;
    std::vector<std::unique_ptr<HttpConnection>> waiting;
    for (std::size_t i = 0; i < CLIENTS; ++i) {
        waiting.push_back(std::make_unique<HttpConnection>(PORT));
        waiting.back()->send(request("/"));
    }
    // Takes the answers that come until none has come for the quiet time; those
    // connections stay open, holding their descriptors, unless `close` says otherwise.
    std::vector<std::unique_ptr<HttpConnection>> held;
    auto collect = [&](std::chrono::milliseconds quiet, bool close) {
        for (;;) {
            std::vector<pollfd> entries;
            for (auto& connection : waiting)
                entries.push_back({connection->fd(), POLLIN, 0});
            if (entries.empty() || ::poll(entries.data(), entries.size(), static_cast<int>(quiet.count())) <= 0)
                return;
            for (std::size_t i = entries.size(); i-- > 0;) {
                if (entries[i].revents == 0)
                    continue;
                EXPECT_EQ(waiting[i]->read().status, 200);
                if (!close)
                    held.push_back(std::move(waiting[i]));
                waiting.erase(waiting.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
    };
    collect(std::chrono::seconds(2), false);
    EXPECT_GT(held.size(), 0u);
    EXPECT_LT(held.size(), 64u);
    EXPECT_EQ(held.size() + waiting.size(), CLIENTS);

    // At the limit a change cannot be loaded; the loader says so and goes on.
    const fs::path about = site.path() / "pages/about.md";
    appendTo(about, "v2\n");
    EXPECT_TRUE(server->waitForOutput("Error while updating " + about.string())) << server->output();
    EXPECT_NE(server->output().find("Too many open files"), std::string::npos);
    EXPECT_TRUE(alive(*server));

    // Once the first clients leave, the others are taken in turn.
    held.clear();
    collect(std::chrono::seconds(30), true);
    EXPECT_TRUE(waiting.empty()) << waiting.size() << " clients never got an answer";
    EXPECT_TRUE(alive(*server));
    appendTo(about, "v3\n");
    EXPECT_TRUE(eventually([] { return bodyHolds("/about.md", "v1\nv2\nv3\n"); })) << server->output();
}

}  // namespace
