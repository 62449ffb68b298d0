// Clients that stop half way through a request, or stop reading an answer: each phase
// of a connection has its deadline, the connection closes near it (without an answer
// where none can be sent), and other clients are served meanwhile.

#include "platform/files/file_server.hpp"
#include "platform/http/request.hpp"
#include "platform/http/response.hpp"
#include "support/http_client.hpp"
#include "support/http_test_server.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

using namespace platform::http;
using testing_support::HttpConnection;
using testing_support::TempDir;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

namespace {

// Apart from each other and from the keep-alive time, so that a close shows which
// deadline made it.
constexpr seconds FIRST_REQUEST{3};
constexpr seconds HEADER{1};
constexpr seconds BODY_STALL{1};
constexpr seconds SEND_STALL{2};
constexpr seconds KEEP_ALIVE{30};
// The deadline's own timer, a busy machine and the sanitizers all add to the time.
constexpr milliseconds EARLY{300};
constexpr milliseconds LATE{3000};

std::string get(std::string_view target) { return "GET " + std::string(target) + " HTTP/1.1\r\nHost: t\r\n\r\n"; }

class DeadlineTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        site = new TempDir();
        site->write("public/big.bin", "");
        std::filesystem::resize_file(site->path() / "public/big.bin", 64u << 20);
        site->write("public/medium.bin", std::string(2u << 20, 'm'));

        Settings settings = test::testSettings();
        settings.firstRequestTimeout = FIRST_REQUEST;
        settings.headerTimeout = HEADER;
        settings.bodyStallTimeout = BODY_STALL;
        settings.sendStallTimeout = SEND_STALL;
        settings.keepAliveTimeout = KEEP_ALIVE;
        server = new test::HttpTestServer(settings);
        server->router().get("/text", [](Request&, Response& response) { response.write("served"); });
        server->router().get("/*", platform::files::fileServer((site->path() / "public").string()));
        server->start();
    }

    static void TearDownTestSuite()
    {
        delete server;
        delete site;
    }

    static std::uint16_t port() { return server->port(); }

    static void expectOthersServed()
    {
        HttpConnection other(port());
        other.send(get("/text"));
        EXPECT_EQ(other.read().body, "served");
    }

    // Waits for the server to close the connection, serving another client on the
    // way; returns how long it took from `since`, and what came before the close.
    static Clock::duration closeAfter(HttpConnection& connection, Clock::time_point since, std::string& received,
                                      const std::function<void()>& meanwhile = {})
    {
        expectOthersServed();
        for (Clock::time_point giveUp = since + seconds(60); Clock::now() < giveUp;) {
            if (meanwhile)
                meanwhile();
            pollfd entry{connection.fd(), POLLIN, 0};
            if (::poll(&entry, 1, 50) <= 0)
                continue;
            char buffer[65536];
            ssize_t count = ::recv(connection.fd(), buffer, sizeof buffer, 0);
            if (count == 0 || (count < 0 && errno == ECONNRESET))
                return Clock::now() - since;
            if (count > 0)
                received.append(buffer, static_cast<std::size_t>(count));
        }
        ADD_FAILURE() << "the connection was never closed";
        return seconds(60);
    }

    static void expectNear(Clock::duration taken, Clock::duration deadline)
    {
        EXPECT_GE(taken, deadline - EARLY) << std::chrono::duration_cast<milliseconds>(taken).count() << " ms";
        EXPECT_LE(taken, deadline + LATE) << std::chrono::duration_cast<milliseconds>(taken).count() << " ms";
    }

    static TempDir* site;
    static test::HttpTestServer* server;
};

TempDir* DeadlineTest::site = nullptr;
test::HttpTestServer* DeadlineTest::server = nullptr;

struct StalledRequest {
    const char* name;
    bool afterAnAnswer;    // sent on a connection that has had one answer already
    std::string bytes;     // all that the client sends of it
    seconds deadline;      // what closes the connection, counted from the bytes sent
    int earlyAnswer;       // the status answered before the close; 0 for none
};

TEST_F(DeadlineTest, StalledRequestsAreClosedAtTheirPhasesDeadline)
{
    const std::string post = "POST /upload HTTP/1.1\r\nHost: t\r\n";
    const StalledRequest cases[] = {
        {"one byte of a first request", false, "G", FIRST_REQUEST, 0},
        {"first request's head cut short", false, "GET /text HTTP/1.1\r\nHost: t", FIRST_REQUEST, 0},
        {"last line ending in a bare line feed", false, "GET /text HTTP/1.1\r\nHost: t\r\n\n", FIRST_REQUEST, 0},
        {"body shorter than its Content-Length", false, post + "Content-Length: 10\r\n\r\nabc", BODY_STALL, 0},
        {"chunked body cut short", false, post + "Transfer-Encoding: chunked\r\n\r\n5\r\nab", BODY_STALL, 0},
        {"100-continue without the body", false, post + "Content-Length: 10\r\nExpect: 100-continue\r\n\r\n",
         BODY_STALL, 404},
        {"one byte of a later request", true, "G", HEADER, 0},
        {"later request's head cut short", true, "GET /text HTTP/1.1\r\nHost: t", HEADER, 0},
        {"later body cut short", true, post + "Content-Length: 10\r\n\r\nabc", BODY_STALL, 0},
    };
    for (const StalledRequest& c : cases) {
        SCOPED_TRACE(c.name);
        HttpConnection client(port());
        if (c.afterAnAnswer) {
            client.send(get("/text"));
            ASSERT_EQ(client.read().body, "served");
        }
        client.send(c.bytes);
        Clock::time_point sent = Clock::now();
        if (c.earlyAnswer != 0) {
            // At once, not after the deadline: nothing here waits for the body.
            EXPECT_EQ(client.read(false, c.deadline).status, c.earlyAnswer);
        }
        std::string received;
        expectNear(closeAfter(client, sent, received), c.deadline);
        EXPECT_EQ(received, "");
    }
}

TEST_F(DeadlineTest, FirstRequestsHeadMustBeWholeInTimeHoweverItTrickles)
{
    HttpConnection client(port());
    Clock::time_point opened = Clock::now();
    const std::string head = "GET /text HTTP/1.1\r\nX-Long: " + std::string(200, 'a');
    std::size_t sent = 0;
    std::string received;
    Clock::duration taken = closeAfter(client, opened, received, [&] {
        // A byte about every tenth of a second: far more often than any deadline.
        if (sent < head.size())
            client.send(head.substr(sent++, 1));
        std::this_thread::sleep_for(milliseconds(50));
    });
    expectNear(taken, FIRST_REQUEST);
    EXPECT_EQ(received, "");
}

TEST_F(DeadlineTest, ABodyThatKeepsComingIsReadHoweverLongItTakes)
{
    HttpConnection client(port());
    client.send(get("/text"));
    ASSERT_EQ(client.read().body, "served");
    client.send("POST /upload HTTP/1.1\r\nHost: t\r\nContent-Length: 8\r\n\r\n");
    Clock::time_point start = Clock::now();
    for (int i = 0; i < 8; ++i) {
        std::this_thread::sleep_for(milliseconds(BODY_STALL) / 2);
        client.send("b");
    }
    ASSERT_GT(Clock::now() - start, BODY_STALL + HEADER);
    EXPECT_EQ(client.read().status, 404);
    client.send(get("/text"));
    EXPECT_EQ(client.read().body, "served");
}

TEST_F(DeadlineTest, ClientThatNeverReadsIsResetAfterTheSendStall)
{
    HttpConnection client(port(), "127.0.0.1", 65536);
    client.send(get("/big.bin"));
    Clock::time_point sent = Clock::now();
    expectOthersServed();
    // Waits without reading: the kernel's buffers fill within moments, and from then
    // on the client takes nothing. A reset ends the wait; the answer's bytes that
    // wait unread would hold back a plain close.
    pollfd entry{client.fd(), POLLRDHUP, 0};
    ASSERT_EQ(::poll(&entry, 1, 60000), 1);
    expectNear(Clock::now() - sent, SEND_STALL);
    EXPECT_NE(entry.revents & POLLERR, 0);
    int error = 0;
    socklen_t size = sizeof error;
    ASSERT_EQ(::getsockopt(client.fd(), SOL_SOCKET, SO_ERROR, &error, &size), 0);
    EXPECT_EQ(error, ECONNRESET);
}

TEST_F(DeadlineTest, SlowClientThatKeepsReadingGetsTheWholeFile)
{
    HttpConnection client(port(), "127.0.0.1", 65536);
    client.send(get("/medium.bin"));
    Clock::time_point start = Clock::now();
    std::string received;
    for (std::size_t expected = 2u << 20; received.size() < expected + 100;) {
        std::this_thread::sleep_for(milliseconds(100));
        char buffer[65536];
        ssize_t count = ::recv(client.fd(), buffer, sizeof buffer, MSG_DONTWAIT);
        if (count == 0)
            break;
        if (count > 0)
            received.append(buffer, static_cast<std::size_t>(count));
        if (received.find("\r\n\r\n") != std::string::npos &&
            received.size() - received.find("\r\n\r\n") - 4 == expected)
            break;
    }
    ASSERT_GT(Clock::now() - start, SEND_STALL) << "the client read too fast to show anything";
    std::size_t bodyStart = received.find("\r\n\r\n");
    ASSERT_NE(bodyStart, std::string::npos);
    EXPECT_EQ(received.size() - bodyStart - 4, 2u << 20);
    EXPECT_EQ(received.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
}

}  // namespace
