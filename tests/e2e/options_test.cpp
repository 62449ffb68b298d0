// The runtime's options through the server binary: help, unknown arguments,
// verbosity, the configuration file, the user switch and HAProxy registration.

#include <gtest/gtest.h>

#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/fake_converter.hpp"
#include "support/haproxy.hpp"
#include "support/http_client.hpp"
#include "support/port_blocker.hpp"
#include "support/processes.hpp"
#include "support/server_process.hpp"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// The port used without a load balancer. Behind HAProxy the server is expected on a different one,
// which is read from its output.
constexpr std::uint16_t PORT = 3465;
// Comes from the "title: Home" line that writeSite puts in index.md, so the two have to change
// together.
const std::string HOME_TITLE = "<h1 class=\"title\">Home</h1>";
const std::string ROOT_WARNING = "Running as root with no user to switch to: the process keeps full permissions.";

std::size_t count(const std::string& text, std::string_view what)
{
    std::size_t n = 0;
    // The search goes on behind each match, so overlapping matches count once: "aa" occurs twice
    // in "aaaa". The text sought must not be empty, or the same place would be found forever.
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

bool holds(const std::string& text, std::string_view what) { return text.find(what) != std::string::npos; }

std::string joined(const std::vector<std::string>& arguments)
{
    std::string text;
    for (const auto& argument : arguments)
        text += (text.empty() ? "" : " ") + argument;
    return text;
}

// A home page and the two other content directories, readable by any user.
void writeSite(const TempDir& site)
{
    site.write("pages/index.md", "title: Home\nslug: index\n---\nWelcome *home*.\n");
    fs::create_directory(site.path() / "articles");
    fs::create_directory(site.path() / "projects");
    // Adds up to mode 0755. The directories need it because one test has the server read them as
    // the user nobody.
    const auto open = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                      fs::perms::others_exec;
    for (const fs::path& directory : {site.path(), site.path() / "pages", site.path() / "articles",
                                      site.path() / "projects"})
        fs::permissions(directory, open);
}

// Waits for the listening line and for each loader's first scan, which ends with the display list logged.
void waitUntilServing(ServerProcess& server)
{
    // A failed ASSERT only leaves this function. Callers that must stop as well wrap the call in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(server.waitForOutput("Listening for HTTP requests on http://0.0.0.0:")) << server.output();
    // Three lines are expected, one for each of pages, articles and projects.
    ASSERT_TRUE(eventually([&] { return count(server.output(), "sorted: ") >= 3; })) << server.output();
}

// Only tells something about a site that writeSite has not filled: there the directories appear
// once the loaders run, so their absence shows that the program ended before that.
bool noContentDirectories(const TempDir& site)
{
    return !fs::exists(site.path() / "pages") && !fs::exists(site.path() / "articles") &&
           !fs::exists(site.path() / "projects");
}

// The content library's log entries without their times, object addresses masked, sorted:
// the three loaders interleave differently from one run to the next.
std::vector<std::string> contentLog(const std::string& output)
{
    static const std::regex entry(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3} (.*)$)");
    // Matches any run of 8 to 16 digits or capitals A to F, so a long decimal number is masked
    // too. That does no harm, as every log compared goes through the same replacement.
    static const std::regex address("[0-9A-F]{8,16}");
    std::vector<std::string> entries;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        // The whole line has to match, and lines without a leading time are dropped. The capture
        // is what follows the time.
        if (std::regex_match(line, match, entry))
            entries.push_back(std::regex_replace(match[1].str(), address, "ADDRESS"));
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

// Serves "/" and "/missing" once each, then stops the server; returns what it wrote.
std::string serveTwoRequests(const TempDir& site, const std::vector<std::string>& arguments, bool debugLines)
{
    // Every call starts a fresh process on the same port, so the previous server has to be gone by
    // then; the stop below sees to that.
    ServerProcess server(site.path(), arguments);
    waitUntilServing(server);
    EXPECT_EQ(httpGet(PORT, "/").status, 200);
    EXPECT_EQ(httpGet(PORT, "/missing").status, 404);
    if (debugLines) {
        // A connection closes after its answer went out; the signal must not overtake that.
        EXPECT_TRUE(eventually([&] { return count(server.output(), "Connection closed: ") >= 2; }))
            << server.output();
    }
    // The output is taken after the process has ended, so lines written during the shutdown are
    // included.
    EXPECT_EQ(server.stop(SIGTERM), 0);
    return server.output();
}

void expectDebugLines(const std::string& output, bool shown)
{
    if (!shown) {
        EXPECT_FALSE(holds(output, "[debug]")) << output;
        return;
    }
    // The client's port differs on each connection, hence the \d+. Each pattern is searched for on
    // its own, so their order in the output is not checked.
    const char* const patterns[] = {
        R"(\[debug\] Connection opened: 127\.0\.0\.1:\d+\n)",
        R"(\[debug\] 127\.0\.0\.1:\d+: GET / HTTP/1\.1 -> 200\n)",
        R"(\[debug\] 127\.0\.0\.1:\d+: GET /missing HTTP/1\.1 -> 404\n)",
        R"(\[debug\] Connection closed: 127\.0\.0\.1:\d+\n)",
    };
    for (const char* pattern : patterns)
        EXPECT_TRUE(std::regex_search(output, std::regex(pattern))) << pattern << "\n" << output;
}

TEST(ServerOptions, HelpAndUnknownArgumentsPrintTheOptionsAfterListeningAndEndWithoutServing)
{
    struct Case {
        std::vector<std::string> arguments;
        std::string message;  // what comes before the option list; empty for the help
    };
    // The arguments are taken from left to right and the first one that ends the program decides.
    // With "--help --bogus" the help wins, with "--nope --help" the complaint does. A bad letter
    // in a group of short options is reported with the whole argument, as in "-vx".
    const Case cases[] = {
        {{"--help"}, ""},
        {{"-h"}, ""},
        {{"-v", "--help", "--bogus"}, ""},
        {{"--bogus"}, "Unrecognized command line option: --bogus\n\n"},
        {{"stray"}, "Unrecognized command line option: stray\n\n"},
        {{"-vx"}, "Unrecognized command line option: -vx\n\n"},
        {{"-v", "--user=nobody", "--nope", "--help"}, "Unrecognized command line option: --nope\n\n"},
    };
    const std::string usage = std::string("Usage: ") + WEBSTEK_BINARY + " <options>\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(joined(c.arguments));
        TempDir site;
        ServerProcess server(site.path(), c.arguments);
        // An unknown argument ends with status 0 as well, just like the help.
        EXPECT_EQ(server.wait(), 0);
        std::string output = server.output();
        std::size_t listening = output.find("Listening for HTTP requests on http://0.0.0.0:3465/\n");
        // Searching for both texts as one string proves that the option list follows the message
        // directly. For the help the message is empty and only the list is sought.
        std::size_t list = output.find(c.message + usage);
        ASSERT_NE(listening, std::string::npos) << output;
        ASSERT_NE(list, std::string::npos) << output;
        EXPECT_LT(listening, list);
        for (const char* option : {"-h, --help", "-v, --verbose", "--user NAME|ID", "--group NAME|ID",
                                   "--balancer-host HOST", "--balancer-port PORT"})
            EXPECT_TRUE(holds(output, option)) << option;
        EXPECT_EQ(count(output, usage), 1u);
        // The loop never ran: no loader made its directory, no connection was accepted.
        EXPECT_TRUE(noContentDirectories(site));
        EXPECT_FALSE(holds(output, ROOT_WARNING));
    }
}

TEST(ServerOptions, ATakenPortEndsTheProgramBeforeTheHelp)
{
    // Holds the port for the whole test, so both servers started below find it taken.
    PortBlocker blocker(PORT);
    for (const char* argument : {"--help", "--bogus"}) {
        SCOPED_TRACE(argument);
        TempDir site;
        ServerProcess server(site.path(), {argument});
        // The same arguments end with status 0 when the port is free. Here listening fails first,
        // so they never get to print anything.
        EXPECT_EQ(server.wait(), 1);
        EXPECT_TRUE(holds(server.output(), "Failed to listen on 0.0.0.0:3465")) << server.output();
        EXPECT_FALSE(holds(server.output(), "Usage:")) << server.output();
        EXPECT_TRUE(noContentDirectories(site));
    }
}

TEST(ServerVerbosity, DebugLinesFromTheSecondLevelOnWhileTheContentLogStaysTheSame)
{
    struct Case {
        std::vector<std::string> arguments;
        bool debugLines;
    };
    // The levels add up over separate arguments: "--verbose -v" makes two and shows debug lines
    // just as "-vv" does.
    const Case cases[] = {
        {{}, false},     {{"-v"}, false}, {{"-vv"}, true}, {{"-vvv"}, true},
        {{"-vvvvvv"}, true}, {{"--verbose", "-v"}, true},
    };
    // All runs serve the same site, so their content logs can be compared entry by entry.
    TempDir site;
    writeSite(site);
    // Empty until the first run has stored its log, which then is the measure for the later runs.
    std::optional<std::vector<std::string>> quietLog;
    for (const auto& c : cases) {
        SCOPED_TRACE(joined(c.arguments));
        std::string output = serveTwoRequests(site, c.arguments, c.debugLines);
        expectDebugLines(output, c.debugLines);
        std::vector<std::string> log = contentLog(output);
        // Without this check, logs that were all empty would count as equal and the comparison
        // would prove nothing.
        EXPECT_TRUE(std::find_if(log.begin(), log.end(), [](const std::string& entry) {
                        return entry.find("Added index") != std::string::npos;
                    }) != log.end())
            << output;
        if (quietLog) {
            EXPECT_EQ(log, *quietLog);
        } else {
            quietLog = log;
        }
    }
}

TEST(ServerConfigFile, InTheWorkingDirectoryItSuppliesWhatTheCommandLineLeavesOut)
{
    TempDir site;
    writeSite(site);
    // Has the effect of "-vv": with no arguments at all, the debug lines have to appear.
    site.write("webstek.json", R"({"verbose": 2})");
    expectDebugLines(serveTwoRequests(site, {}, true), true);
}

TEST(ServerConfigFile, ABrokenOneEndsTheProgramWithStatusOneBeforeItListens)
{
    struct Case {
        const char* contents;
        std::string message;  // after the file's path
    };
    // A message of "." marks contents that do not parse as JSON; the others parse but are turned
    // down for what they say.
    const Case cases[] = {
        {R"({"verbose": 2)", "."},
        {"", "."},
        {R"({"colour": "blue"})", ": unknown key \"colour\""},
        {R"({"verbose": "loud"})", ": \"verbose\" must be a whole number from 0 to 4"},
        {R"({"balancer-port": 70000})", ": \"balancer-port\" must be a port number from 1 to 65535"},
        {R"(["verbose"])", ": the contents must be a JSON object"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.contents);
        TempDir site;
        site.write("webstek.json", c.contents);
        fs::path file = site.path() / "webstek.json";
        // The path stands in the middle of both forms. The empty file gives "Failed to parse
        // config file PATH.", the unknown key gives "Config file PATH: unknown key "colour"".
        std::string expected =
            (c.message == "." ? "Failed to parse config file " : "Config file ") + file.string() + c.message;
        ServerProcess server(site.path());
        EXPECT_EQ(server.wait(), 1);
        EXPECT_TRUE(holds(server.output(), expected)) << expected << "\n" << server.output();
        EXPECT_FALSE(holds(server.output(), "Listening")) << server.output();
        EXPECT_TRUE(noContentDirectories(site));
    }
}

// The process's real, effective, saved and file-system ids: the fields of one line of /proc/PID/status.
std::vector<std::string> statusFields(pid_t pid, const std::string& name)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        // The colon belongs to the comparison, so a field whose name merely begins the same way
        // does not match.
        if (!line.starts_with(name + ":"))
            continue;
        std::istringstream fields(line.substr(name.size() + 1));
        std::vector<std::string> values;
        for (std::string value; fields >> value;)
            values.push_back(value);
        // Can be empty for a line without values, as Groups is for a process with no supplementary
        // groups. A line that is not there at all is reported as a failure below instead.
        return values;
    }
    ADD_FAILURE() << "no " << name << " line for process " << pid;
    return {};
}

class ServerAsRoot : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp also keeps the test's body from running, so the tests of this fixture
        // can count on being root.
        if (::geteuid() != 0)
            GTEST_SKIP() << "switching users needs root";
    }
};

TEST_F(ServerAsRoot, WithoutAUserTheServerWarnsThatItKeepsFullPermissions)
{
    TempDir site;
    writeSite(site);
    ServerProcess server(site.path());
    ASSERT_NO_FATAL_FAILURE(waitUntilServing(server));
    EXPECT_EQ(count(server.output(), "[warning] " + ROOT_WARNING + "\n"), 1u) << server.output();
    // All four ids are still 0, so the warning describes the real state of the process.
    EXPECT_EQ(statusFields(server.pid(), "Uid"), std::vector<std::string>(4, "0"));
    EXPECT_EQ(httpGet(PORT, "/").status, 200);
    EXPECT_EQ(server.stop(SIGTERM), 0);
}

TEST_F(ServerAsRoot, SwitchesToTheUserAndGroupBeforeServing)
{
    const passwd* nobody = ::getpwnam("nobody");
    const group* nogroup = ::getgrnam("nogroup");
    if (!nobody || !nogroup)
        GTEST_SKIP() << "no user nobody or group nogroup";
    // Copied into strings at once, because the records returned by getpwnam and getgrnam lie in
    // static storage that later calls may overwrite.
    const std::string uid = std::to_string(nobody->pw_uid);
    const std::string gid = std::to_string(nogroup->gr_gid);

    TempDir site;
    writeSite(site);
    ServerProcess server(site.path(), {"--user", "nobody", "--group", "nogroup"});
    ASSERT_NO_FATAL_FAILURE(waitUntilServing(server));
    // All four ids have to change. A saved id still at 0 would let the process become root again.
    EXPECT_EQ(statusFields(server.pid(), "Uid"), std::vector<std::string>(4, uid));
    EXPECT_EQ(statusFields(server.pid(), "Gid"), std::vector<std::string>(4, gid));
    // Supplementary groups are separate from the group id, so root's could survive a switch that
    // changed only the latter.
    EXPECT_EQ(statusFields(server.pid(), "Groups"), std::vector<std::string>{});
    // The files were read and converted as that user.
    HttpResponse home = httpGet(PORT, "/");
    EXPECT_EQ(home.status, 200);
    EXPECT_TRUE(holds(home.body, HOME_TITLE)) << home.body;
    EXPECT_FALSE(holds(server.output(), ROOT_WARNING));
    EXPECT_EQ(server.stop(SIGTERM), 0);
}

TEST_F(ServerAsRoot, AnUnknownUserOrGroupEndsTheServerWithStatusOne)
{
    struct Case {
        std::vector<std::string> arguments;
        const char* message;
    };
    // The second row names a user taken to exist, so that the group is what fails. The rows also
    // cover both ways to write a value, after a blank and after an equals sign.
    const Case cases[] = {
        {{"--user", "no-such-user-here"}, "[error] Unknown user: no-such-user-here\n"},
        {{"--user=nobody", "--group=no-such-group-here"}, "[error] Unknown group: no-such-group-here\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(joined(c.arguments));
        TempDir site;
        ServerProcess server(site.path(), c.arguments);
        EXPECT_EQ(server.wait(), 1);
        EXPECT_TRUE(holds(server.output(), c.message)) << server.output();
        EXPECT_TRUE(noContentDirectories(site));
    }
}

// HTTP/1.1 keeps a connection open unless told otherwise, so this request can be sent again on the
// same one.
const std::string REQUEST = "GET / HTTP/1.1\r\nHost: site\r\n\r\n";

// The server registered with a real HAProxy on loopback; requests go through its frontend.
class ServerBehindHaproxy : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!findHaproxy())
            GTEST_SKIP() << "haproxy is not installed";
        haproxy.emplace();
        writeSite(site);
    }

    // Kept apart from SetUp so that a test can first add files to the site, or start the server in
    // another way.
    void start()
    {
        server.emplace(site.path(), std::vector<std::string>{"--balancer-host", "127.0.0.1", "--balancer-port",
                                                             std::to_string(haproxy->statsPort())});
        ASSERT_NO_FATAL_FAILURE(waitUntilServing(*server));
        ASSERT_EQ(haproxy->serverNames().size(), 1u) << server->output();
    }

    // Members are destroyed in reverse order: the server goes first, while its directory and the
    // HAProxy it is registered with still exist.
    std::optional<Haproxy> haproxy;
    TempDir site;
    std::optional<ServerProcess> server;
};

TEST_F(ServerBehindHaproxy, RequestsReachTheServerUntilASigtermTakesItOut)
{
    ASSERT_NO_FATAL_FAILURE(start());
    std::smatch listening;
    std::string output = server->output();
    ASSERT_TRUE(std::regex_search(output, listening, std::regex(R"(http://0\.0\.0\.0:(\d+)/)")));
    EXPECT_NE(listening[1].str(), std::to_string(PORT));
    char host[256] = {};
    // One byte less than the array holds is offered, so the zero at the end stays even if the name
    // is cut off.
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    // The name joins host and port: a server on host "box" listening on 40123 is registered as
    // "box-40123".
    EXPECT_EQ(haproxy->serverNames(), std::vector<std::string>{std::string(host) + "-" + listening[1].str()});

    HttpResponse home = httpGet(haproxy->frontendPort(), "/");
    EXPECT_EQ(home.status, 200);
    EXPECT_TRUE(holds(home.body, HOME_TITLE)) << home.body;
    EXPECT_EQ(home.header("Server"), "zeg ik lekker niet");
    // A client that keeps its connection to HAProxy open across the shutdown.
    HttpConnection kept(haproxy->frontendPort());
    kept.send(REQUEST);
    // The answer is read to its end, so the connection lies idle when the signal comes.
    EXPECT_EQ(kept.read().status, 200);

    EXPECT_EQ(server->stop(SIGTERM), 0);
    EXPECT_TRUE(holds(server->output(), "Received signal " + std::to_string(SIGTERM) + ". Shutting down."));
    EXPECT_FALSE(holds(server->output(), "[error]")) << server->output();
    EXPECT_EQ(haproxy->serverNames(), std::vector<std::string>{});
    kept.send(REQUEST);
    // HAProxy writes this answer itself: the client's connection to it is still open, but no
    // server is left behind it.
    EXPECT_EQ(kept.read().status, 503);
}

TEST_F(ServerBehindHaproxy, AnAnswerUnderWayWhenTheSignalComesIsFinishedFirst)
{
    // Far more than the socket buffers on the way hold, so the answer lasts as long as the client lets it.
    const std::string large(64 * 1024 * 1024, 'x');
    // Written before the start, so the file is there when the server begins to serve.
    site.write("public/static/large.bin", large);
    ASSERT_NO_FATAL_FAILURE(start());

    HttpConnection client(haproxy->frontendPort());
    client.send("GET /static/large.bin HTTP/1.1\r\nHost: site\r\n\r\n");
    pollfd answer{client.fd(), POLLIN, 0};
    // Waits until the first bytes are there without taking them, so the answer has begun but
    // cannot finish while the client reads nothing.
    ASSERT_EQ(::poll(&answer, 1, 30000), 1) << "the answer did not begin";

    // Sends the signal without waiting for the end, which could not come yet: the client still has
    // to read the answer.
    ASSERT_EQ(::kill(server->pid(), SIGTERM), 0);
    ASSERT_TRUE(eventually([&] {
        auto servers = haproxy->servers();
        // Still registered but in maintenance: HAProxy sends it no new requests while the one
        // under way can finish. Reading starts only after this state has been seen.
        return servers.size() == 1 && servers[0].inMaintenance;
    })) << server->output();
    HttpResponse response = client.read();
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body.size(), large.size());
    // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both texts of 64 MiB on a
    // failure.
    EXPECT_TRUE(response.body == large);

    EXPECT_EQ(server->wait(), 0);
    EXPECT_FALSE(holds(server->output(), "[error]")) << server->output();
    EXPECT_FALSE(holds(server->output(), "Breaking off")) << server->output();
    EXPECT_EQ(haproxy->serverNames(), std::vector<std::string>{});
}

TEST_F(ServerBehindHaproxy, ASigtermDuringAConversionTakesItOutAtOnce)
{
    // A converter that never ends, and leaves a process of its own behind.
    const std::string path =
        installConverter(site, "echo $$ > \"$(dirname \"$0\")/group\"\nsleep 600 &\nexec sleep 600\n");
    // Does not go through start(), which waits for the first scans; with this converter they never
    // finish.
    server.emplace(site.path(),
                   std::vector<std::string>{"--balancer-host", "127.0.0.1", "--balancer-port",
                                            std::to_string(haproxy->statsPort())},
                   path);
    // The script writes this file as its first step, so its presence shows that a conversion is
    // under way.
    ASSERT_TRUE(eventually([&] { return fs::exists(site.path() / "bin/group"); })) << server->output();
    ASSERT_EQ(haproxy->serverNames().size(), 1u) << server->output();

    const auto sent = std::chrono::steady_clock::now();
    ASSERT_EQ(::kill(server->pid(), SIGTERM), 0);
    // Waits far longer than the one second allowed below, so a slow shutdown is reported as slow
    // and not as a process that never ended.
    EXPECT_EQ(server->wait(std::chrono::seconds(10)), 0) << server->output();
    EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(1));
    EXPECT_TRUE(holds(server->output(), "Received signal " + std::to_string(SIGTERM) + ". Shutting down."));
    EXPECT_FALSE(holds(server->output(), "[error]")) << server->output();
    EXPECT_EQ(haproxy->serverNames(), std::vector<std::string>{});
    // The script wrote its own process id, which exec keeps, and it serves here as the id of the
    // group. The background sleep belongs to that group too, so both have to be gone.
    const pid_t group = std::stoi(readFile(site.path() / "bin/group"));
    EXPECT_TRUE(eventually([&] { return runningProcesses(group).empty(); }, std::chrono::seconds(5)));
}

TEST(ServerBalancer, OneThatCannotBeReachedEndsTheServerWithTheReason)
{
    TempDir site;
    // A port that was just found free has nobody listening on it, so the connection is refused at
    // once and does not run into a timeout.
    const std::string port = std::to_string(freePort());
    ServerProcess server(site.path(), {"--balancer-host", "127.0.0.1", "--balancer-port", port});
    EXPECT_EQ(server.wait(), 1);
    EXPECT_TRUE(holds(server.output(),
                      "[error] Failed to connect to the load balancer at 127.0.0.1:" + port + ": Connection refused\n"))
        << server.output();
    EXPECT_TRUE(noContentDirectories(site));
}

}  // namespace
