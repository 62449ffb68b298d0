/*
 * Runs the server against raw client connections and checks what comes back on the wire: framing,
 * keep-alive, error pages, size limits, timeouts, listening and draining. HttpServerTest registers
 * its routes and starts the server in its constructor, so a test only has to connect. The handlers
 * answer, stream or throw, and errorPage turns errors into bodies that tests can read.
 * ShortTimeoutTest uses the same routes with other settings, while DrainTest needs an answer too
 * large to be sent at once. Many tests send another request on the same connection, which works
 * only if the answer before it ended where its framing said.
 */
#include "platform/http/date.hpp"
#include "platform/http/error.hpp"
#include "platform/http/request.hpp"
#include "platform/http/response.hpp"
#include "platform/http/server.hpp"
#include "support/http_test_server.hpp"
#include "support/raw_http_client.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <fcntl.h>
#include <atomic>
#include <future>
#include <thread>
#include <sys/resource.h>

using namespace platform::http;
using test::RawHttpClient;
using test::RawResponse;

namespace {

// The extra 17 bytes keep the size from being a multiple of a round block size. It lives as long
// as the program, so handlers may hand it out by reference without an owner.
const std::string LARGE(3 * 1024 * 1024 + 17, 'z');

// The extra text must consist of whole header lines, each with its own line end, because the empty
// line that closes the header follows directly.
std::string get(std::string_view target, std::string_view extra = "")
{
    return "GET " + std::string(target) + " HTTP/1.1\r\nHost: test\r\n" + std::string(extra) + "\r\n";
}

// Writes the error information as the body, so that tests see what the page was told.
void errorPage(Request&, Response& response, const ErrorInfo& error)
{
    // No route sets this type, so finding it in an answer proves that the error page wrote the
    // body.
    response.setContentType("text/x-error");
    response.write("error " + std::to_string(error.code) + ": " + error.message);
}

class HttpServerTest : public ::testing::Test {
protected:
    // Derived fixtures pass their own settings here and keep all the routes.
    explicit HttpServerTest(Settings settings = settingsWithErrorPage()) : server(std::move(settings))
    {
        // Routes go in before start(), so that no handler can run while the router is still being
        // filled.
        Router& router = server.router();
        router.get("/text", [](Request& request, Response& response) {
            response.setContentType("text/plain");
            response.write("hello " + std::string(request.query()));
        });
        router.get("/stream", [](Request&, Response& response) {
            response.setContentType("text/html; charset=UTF-8");
            // Many small copied pieces, then a large referenced one, then a small one again: the
            // test compares the whole body, so a piece out of order would show.
            BodyStream& body = response.openStream();
            for (int i = 0; i < 100; ++i)
                body.write("<p>" + std::to_string(i) + "</p>");
            body.writeStable(LARGE);
            body.write("end");
        });
        // Opening the stream is the answer, even though nothing is written to it.
        router.get("/empty-stream", [](Request&, Response& response) { response.openStream(); });
        router.get("/broken-stream", [](Request&, Response& response) {
            // The stream is open before the exception comes, so the error page can no longer take
            // the place of this answer.
            response.openStream().write("partial");
            throw std::runtime_error("the view broke");
        });
        router.get("/projects/:slug", [](Request&, Response& response) {
            // Set before the throw to show that fields outlive the change to an error answer.
            response.setHeader("Cache-Control", "public");
            throw HttpError(404, "Page not found");
        });
        // Without a text of its own the error page is told the status's usual phrase, "Conflict".
        router.get("/conflict", [](Request&, Response&) { throw HttpError(409); });
        router.get("/fail", [](Request&, Response& response) {
            response.setHeader("X-Before", "kept");
            // An exception that is not an HttpError becomes a 500, and its text does not reach the
            // page.
            throw std::logic_error("a bug");
        });
        router.get("/large", [](Request&, Response& response) {
            // There is no owner to pass, since LARGE is never freed while the server runs.
            response.writeShared(LARGE, nullptr);
        });
        server.start();
    }

    // Static because it is called for the constructor's default argument, before the fixture
    // exists.
    static Settings settingsWithErrorPage()
    {
        Settings settings = test::testSettings();
        settings.errorPage = errorPage;
        return settings;
    }

    // Opens a connection of its own for each call, so it cannot show whether a connection stays
    // usable; tests about that keep a client.
    RawResponse fetch(std::string_view target, std::string_view extra = "")
    {
        RawHttpClient client(server.port());
        return client.request(get(target, extra));
    }

    test::HttpTestServer server;
};

void expectCommonHeaders(const RawResponse& response)
{
    EXPECT_EQ(response.header("Server"), "test-server") << response.statusLine;
    auto date = response.header("Date");
    // Stops this helper before the empty value would be dereferenced. The calling test goes on, as
    // an ASSERT leaves only the function it stands in.
    ASSERT_TRUE(date) << response.statusLine;
    EXPECT_TRUE(parseHttpDate(*date)) << *date;
}

}  // namespace

TEST_F(HttpServerTest, AnswersCarryServerDateAndKeepAlive)
{
    // One client for all three rounds, so the later ones also prove that the connection was kept.
    RawHttpClient client(server.port());
    for (int i = 0; i < 3; ++i) {
        RawResponse response = client.request(get("/text?n=" + std::to_string(i)));
        EXPECT_EQ(response.statusLine, "HTTP/1.1 200 OK");
        expectCommonHeaders(response);
        EXPECT_EQ(response.header("Keep-Alive"), "timeout=10");
        EXPECT_EQ(response.header("Content-Length"), std::to_string(response.body.size()));
        EXPECT_EQ(response.body, "hello n=" + std::to_string(i));
        EXPECT_FALSE(response.header("Connection"));
    }
}

TEST_F(HttpServerTest, Http11CloseIsHonoured)
{
    RawHttpClient client(server.port());
    RawResponse response = client.request(get("/text", "Connection: close\r\n"));
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.header("Connection"), "close");
    EXPECT_FALSE(response.header("Keep-Alive"));
    EXPECT_TRUE(client.closedByServer());
}

TEST_F(HttpServerTest, Http10ClosesUnlessAskedToKeepAlive)
{
    {
        RawHttpClient client(server.port());
        RawResponse response = client.request("GET /text HTTP/1.0\r\n\r\n");
        EXPECT_EQ(response.status, 200);
        expectCommonHeaders(response);
        EXPECT_FALSE(response.header("Keep-Alive"));
        EXPECT_TRUE(client.closedByServer());
    }
    RawHttpClient client(server.port());
    for (int i = 0; i < 2; ++i) {
        // HTTP/1.0 closes by default, so the wish to stay must be stated, and the server confirms
        // it in the Connection field. The second round proves that it kept its word.
        RawResponse response = client.request("GET /text HTTP/1.0\r\nConnection: keep-alive\r\n\r\n");
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.header("Connection"), "keep-alive");
        EXPECT_EQ(response.header("Keep-Alive"), "timeout=10");
        EXPECT_EQ(response.body, "hello ");
    }
}

TEST_F(HttpServerTest, HeadGetsTheGetHeadersAndNoBody)
{
    // Covers a body of known length, a stream, a shared body, a thrown error and a path without a
    // route.
    for (std::string_view target : {"/text", "/stream", "/large", "/projects/x", "/nothing"}) {
        RawHttpClient client(server.port());
        RawResponse full = client.request(get(target));
        // The flag tells the client not to wait for a body: the head announces the length or
        // coding of the GET answer, but no bytes follow it.
        RawResponse head = client.request("HEAD " + std::string(target) + " HTTP/1.1\r\nHost: test\r\n\r\n", true);
        EXPECT_EQ(head.statusLine, full.statusLine) << target;
        // The clock may move on by a second between the two requests, so Date is left out of the
        // comparison.
        auto withoutDate = [](RawResponse response) {
            std::erase_if(response.headers, [](const auto& h) { return h.first == "Date"; });
            return response.headers;
        };
        EXPECT_EQ(withoutDate(head), withoutDate(full)) << target;
        // Had the HEAD answer carried a body, this answer would not parse.
        EXPECT_EQ(client.request(get("/text")).body, "hello ") << target;
    }
}

TEST_F(HttpServerTest, ErrorsGoThroughTheErrorPage)
{
    struct Case {
        std::string_view target;
        std::string statusLine;
        std::string body;
    };
    // The body shows what the page was told: the text of the HttpError if it has one, otherwise
    // the status's usual phrase. The last target has a malformed escape and is answered with 400.
    const Case cases[] = {
        {"/nothing", "HTTP/1.1 404 Not Found", "error 404: Not Found"},
        {"/projects/x", "HTTP/1.1 404 Not Found", "error 404: Page not found"},
        {"/conflict", "HTTP/1.1 409 Conflict", "error 409: Conflict"},
        {"/fail", "HTTP/1.1 500 Internal Server Error", "error 500: Internal Server Error"},
        {"/a%zz", "HTTP/1.1 400 Bad Request", "error 400: Bad Request"},
    };
    for (const Case& c : cases) {
        RawResponse response = fetch(c.target);
        EXPECT_EQ(response.statusLine, c.statusLine) << c.target;
        EXPECT_EQ(response.body, c.body) << c.target;
        EXPECT_EQ(response.header("Content-Type"), "text/x-error") << c.target;
        // An error of this kind does not cost the client its connection.
        EXPECT_EQ(response.header("Keep-Alive"), "timeout=10") << c.target;
        expectCommonHeaders(response);
    }
    EXPECT_EQ(fetch("/projects/x").header("Cache-Control"), "public");
    EXPECT_EQ(fetch("/fail").header("X-Before"), "kept");
    RawHttpClient client(server.port());
    // No route takes POST, yet the three body bytes must still be consumed. Left in the buffer,
    // "abc" would be read as the start of the next request, and the GET below would fail.
    EXPECT_EQ(client.request("POST /text HTTP/1.1\r\nHost: t\r\nContent-Length: 3\r\n\r\nabc").status, 404);
    EXPECT_EQ(client.request(get("/text")).status, 200);
}

TEST_F(HttpServerTest, StreamsAreChunkedOnHttp11AndCloseDelimitedOnHttp10)
{
    std::string expected;
    for (int i = 0; i < 100; ++i)
        expected += "<p>" + std::to_string(i) + "</p>";
    expected += LARGE + "end";

    RawHttpClient client(server.port());
    RawResponse chunked = client.request(get("/stream"));
    EXPECT_TRUE(chunked.chunked);
    EXPECT_TRUE(chunked.complete);
    EXPECT_FALSE(chunked.header("Content-Length"));
    EXPECT_EQ(chunked.header("Keep-Alive"), "timeout=10");
    EXPECT_EQ(chunked.body.size(), expected.size());
    // Compared outside EXPECT_EQ so that a failure does not print two texts of more than 3 MiB.
    EXPECT_TRUE(chunked.body == expected);
    // An empty stream still needs its closing chunk; without it the request below could not be
    // answered on this connection.
    RawResponse empty = client.request(get("/empty-stream"));
    EXPECT_TRUE(empty.chunked);
    EXPECT_EQ(empty.body, "");
    EXPECT_EQ(client.request(get("/text")).status, 200);

    RawHttpClient old(server.port());
    // The client asks to stay connected, but a stream without chunks can only end with the
    // connection, so the server must not promise Keep-Alive.
    RawResponse closeDelimited = old.request("GET /stream HTTP/1.0\r\nConnection: keep-alive\r\n\r\n");
    EXPECT_FALSE(closeDelimited.header("Transfer-Encoding"));
    EXPECT_FALSE(closeDelimited.header("Content-Length"));
    EXPECT_FALSE(closeDelimited.header("Keep-Alive"));
    EXPECT_TRUE(closeDelimited.body == expected);
}

TEST_F(HttpServerTest, FailureAfterTheStreamOpenedBreaksTheAnswerOff)
{
    RawHttpClient client(server.port());
    RawResponse response = client.request(get("/broken-stream"));
    EXPECT_EQ(response.status, 200);
    EXPECT_TRUE(response.chunked);
    // The closing chunk is missing, which is how the client can tell a broken answer from a short
    // one. Nothing can follow on such a connection, so it has to close.
    EXPECT_FALSE(response.complete);
    EXPECT_EQ(response.body, "partial");
    EXPECT_FALSE(response.header("Keep-Alive"));
    EXPECT_TRUE(client.closedByServer());
}

TEST_F(HttpServerTest, PipelinedRequestsAreAnsweredInOrder)
{
    RawHttpClient client(server.port());
    // Everything is sent before anything is read. The stray line end after the second request must
    // be skipped and not taken for a request.
    client.send(get("/text?1") + get("/nothing") + "\r\n" + get("/stream") + get("/text?2") +
                "HEAD /text?3 HTTP/1.1\r\nHost: t\r\n\r\n" + get("/text?4", "Connection: close\r\n") + get("/text?5"));
    EXPECT_EQ(client.read().body, "hello 1");
    EXPECT_EQ(client.read().status, 404);
    EXPECT_TRUE(client.read().chunked);
    EXPECT_EQ(client.read().body, "hello 2");
    // The HEAD answer announces the 7 bytes of "hello 3" without sending them.
    EXPECT_EQ(client.read(true).header("Content-Length"), "7");
    EXPECT_EQ(client.read().body, "hello 4");
    // Nothing after the request that asked to close.
    EXPECT_EQ(client.readToEnd(), "");
}

TEST_F(HttpServerTest, OversizedRequestsAreRefused)
{
    struct Case {
        std::string request;
        int status;
    };
    // A long field gives 431 but a long target 414. A declared length of 2097152 is exactly 2 MiB,
    // which the header pushes over the limit for the whole request, and it is refused although no
    // body byte was sent. The chunked request declares no length, so its size shows only as it
    // arrives: 200000 in hexadecimal is again 2097152.
    const Case cases[] = {
        {get("/text", "X-Big: " + std::string(8200, 'a') + "\r\n"), 431},
        {get("/text?" + std::string(9000, 'a')), 414},
        {"POST /text HTTP/1.1\r\nHost: t\r\nContent-Length: 2097152\r\n\r\n", 413},
        {"POST /text HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n200000\r\n" +
             std::string(0x200000, 'b') + "\r\n0\r\n\r\n",
         413},
    };
    for (const Case& c : cases) {
        RawHttpClient client(server.port());
        RawResponse response = client.request(c.request);
        EXPECT_EQ(response.status, c.status);
        expectCommonHeaders(response);
        // "error 431" is nine characters long; the text after it is left open.
        EXPECT_EQ(response.body.substr(0, 9), "error " + std::to_string(c.status));
        EXPECT_TRUE(client.closedByServer());
    }
    // Just within the limits: the header at 8192 bytes, the whole request at 2 MiB.
    std::string header = get("/text", "X-Pad: \r\n");
    // Four bytes from the end is just before the last two line ends, so the padding becomes part
    // of the X-Pad value and the header comes to exactly 8192 bytes. One more byte below tips it
    // over.
    header.insert(header.size() - 4, std::string(8192 - header.size(), 'a'));
    EXPECT_EQ(RawHttpClient(server.port()).request(header).status, 200);
    header.insert(header.size() - 4, "a");
    EXPECT_EQ(RawHttpClient(server.port()).request(header).status, 431);
    RawHttpClient client(server.port());
    std::string post = "POST /text HTTP/1.1\r\nHost: t\r\nContent-Length: 2097000\r\n\r\n";
    post += std::string(2097152 - post.size(), 'c');
    EXPECT_EQ(client.request(post).status, 404);
}

TEST_F(HttpServerTest, ClientsThatGoAwayHurtOnlyTheirConnection)
{
    for (std::string_view target : {"/large", "/stream"}) {
        for (int i = 0; i < 5; ++i) {
            // Destroyed at the end of each round, so the connection goes away while megabytes of
            // its answer may still be unsent.
            RawHttpClient leaving(server.port());
            leaving.send(get(target));
        }
    }
    EXPECT_EQ(fetch("/text").body, "hello ");
    RawHttpClient client(server.port());
    EXPECT_EQ(client.request(get("/large")).body.size(), LARGE.size());
}

namespace {

// The header time is the longer one on purpose: a request that has begun may then outlast the one
// second allowed for idling. No error page is set here.
Settings shortTimeouts()
{
    Settings settings = test::testSettings();
    settings.keepAliveTimeout = std::chrono::seconds(1);
    settings.firstRequestTimeout = std::chrono::seconds(1);
    settings.headerTimeout = std::chrono::seconds(5);
    return settings;
}

class ShortTimeoutTest : public HttpServerTest {
protected:
    ShortTimeoutTest() : HttpServerTest(shortTimeouts()) {}
};

}  // namespace

TEST_F(ShortTimeoutTest, IdleConnectionsAreClosed)
{
    // Never sends a byte, so the time for the first request ends it. The second client has had an
    // answer and falls under the keep-alive time instead.
    RawHttpClient silent(server.port());
    EXPECT_TRUE(silent.closedByServer());

    RawHttpClient idle(server.port());
    RawResponse response = idle.request(get("/text"));
    EXPECT_EQ(response.header("Keep-Alive"), "timeout=1");
    EXPECT_TRUE(idle.closedByServer());
}

TEST_F(ShortTimeoutTest, ABegunRequestMayTakeLongerThanTheKeepAliveTime)
{
    RawHttpClient slow(server.port());
    EXPECT_EQ(slow.request(get("/text")).body, "hello ");
    slow.send("GET /te");
    // 1.5 seconds lie between the keep-alive time of 1 and the header time of 5, so the request
    // survives only if its first bytes switched the connection to the longer limit.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    slow.send("xt HTTP/1.1\r\nHost: t\r\n\r\n");
    EXPECT_EQ(slow.read().body, "hello ");
}

TEST(HttpServerLimits, AcceptingResumesAfterRunningOutOfDescriptors)
{
    test::HttpTestServer server;
    server.router().get("/", [](Request&, Response& response) { response.write("served"); });
    server.start();
    {
        RawHttpClient first(server.port());
        EXPECT_EQ(first.request(get("/")).body, "served");
    }

    // The limit applies to the whole process, so it has to be put back for the tests that follow.
    rlimit original{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &original), 0);
    std::size_t open = 0;
    for (int fd = 0; fd < 4096; ++fd)
        open += ::fcntl(fd, F_GETFD) != -1;
    rlimit lowered = original;
    // Leaves room for about sixteen more. Only the soft limit is lowered, because a process may
    // raise that again up to the hard limit without special rights.
    lowered.rlim_cur = open + 16;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    {
        // Clients take descriptors until none are left; the server, in this same
        // process, then cannot accept their connections either.
        std::vector<std::unique_ptr<RawHttpClient>> clients;
        try {
            for (int i = 0; i < 64; ++i)
                clients.push_back(std::make_unique<RawHttpClient>(server.port()));
        } catch (const std::runtime_error&) {
        }
        // Fewer than 64 clients means that the limit was really reached and the test is not
        // passing for nothing.
        EXPECT_LT(clients.size(), 64u);
        for (auto& client : clients)
            client->send(get("/"));
        // Gives the server time to run into the failing accept while the clients still hold their
        // descriptors. They are released at the end of this block.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &original), 0);

    // With descriptors free again the server must accept once more; had it given up at the first
    // failure, this connection would get no answer.
    RawHttpClient after(server.port());
    EXPECT_EQ(after.request(get("/")).body, "served");
}

TEST(HttpServerListen, ReportsAPortThatIsTaken)
{
    // Never started: the test relies on the port being taken as soon as this object exists.
    test::HttpTestServer first;
    boost::asio::io_context io;
    Router router;
    Settings settings = test::testSettings();
    settings.port = first.port();
    Server second(io, settings, router);
    try {
        second.listen();
        FAIL() << "listening on a taken port succeeded";
    } catch (const std::runtime_error& error) {
        // The whole message is compared, so changing its wording means changing it here too.
        EXPECT_STREQ(error.what(), "Failed to listen for incoming HTTP connections on any of the supplied interfaces.");
    }
}

TEST(HttpServerListen, BindsEveryAddressOnOnePort)
{
    boost::asio::io_context io;
    Router router;
    router.get("/", [](Request&, Response& response) { response.write("root"); });
    Settings settings = test::testSettings();
    // The entry in the middle cannot be bound. It must not keep the server from listening on a
    // valid one.
    settings.bindAddresses = {"127.0.0.1", "not an address", "::1"};
    Server server(io, settings, router);
    server.listen();
    ASSERT_NE(server.port(), 0);
    server.start();
    // The client blocks this thread, so the server needs another one to run on.
    std::thread loop([&] { io.run(); });
    RawHttpClient client(server.port());
    EXPECT_EQ(client.request(get("/")).body, "root");
    // The server goes on waiting for connections, so run() would not return by itself. The thread
    // must be joined before io, which it uses, is destroyed.
    io.stop();
    loop.join();
}

namespace {

// A server whose "/huge" answer cannot fit into the socket buffers, so that it is
// still being sent while the client does not read; `answering` is set once its
// handler has run.
class DrainTest : public ::testing::Test {
protected:
    DrainTest()
    {
        server.router().get("/", [](Request&, Response& response) { response.write("served"); });
        server.router().get("/huge", [this](Request&, Response& response) {
            response.writeShared(huge, nullptr);
            // Set after the body was handed over, so a test that sees it knows the answer is under
            // way. It is atomic because the test thread polls it while the handler runs on
            // another.
            answering = true;
        });
        server.start();
    }

    void startHugeAnswer(RawHttpClient& client)
    {
        client.send(get("/huge"));
        // The wait has an end, so that a server that never runs the handler fails the test and
        // does not hang it.
        auto end = std::chrono::steady_clock::now() + RawHttpClient::DEADLINE;
        while (!answering && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(answering);
    }

    // Declared before the server and so destroyed after it: the answer refers to this text without
    // owning it, and the handler writes to the flag below.
    const std::string huge = std::string(64 * 1024 * 1024, 'h');
    std::atomic<bool> answering = false;
    test::HttpTestServer server;
};

}  // namespace

TEST_F(DrainTest, IdleConnectionsCloseAtOnceAndAnswersUnderWayFinish)
{
    RawHttpClient idle(server.port());
    EXPECT_EQ(idle.request(get("/")).body, "served");
    RawHttpClient busy(server.port());
    startHugeAnswer(busy);

    // A minute of grace is far more than the test needs, so a finished drain means that the answer
    // was completed and not that time ran out.
    std::future<void> drained = server.drain(std::chrono::seconds(60));
    EXPECT_TRUE(idle.closedByServer());
    EXPECT_THROW(RawHttpClient{server.port()}, std::runtime_error);  // no longer accepting
    // A wait of zero only polls: the drain is still pending because nobody has read the huge
    // answer yet.
    EXPECT_EQ(drained.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

    RawResponse answer = busy.read();
    EXPECT_TRUE(answer.complete);
    EXPECT_EQ(answer.body.size(), huge.size());
    EXPECT_TRUE(busy.closedByServer());
    EXPECT_EQ(drained.wait_for(RawHttpClient::DEADLINE), std::future_status::ready);
}

TEST_F(DrainTest, AnswersStillUnderWayAfterTheGraceTimeAreBrokenOff)
{
    RawHttpClient stuck(server.port());
    startHugeAnswer(stuck);
    std::future<void> drained = server.drain(std::chrono::milliseconds(100));
    // The client has not read anything, so the drain can end only by breaking the answer off once
    // the 100 milliseconds are over.
    EXPECT_EQ(drained.wait_for(RawHttpClient::DEADLINE), std::future_status::ready);
    // Read only now: what was already in the socket buffers arrives, but it falls short of the
    // announced length.
    EXPECT_FALSE(stuck.read().complete);
}
