// Malformed and hostile requests sent to the server binary: each one gets a clear
// answer through the site's error page, or a closed connection where HTTP leaves no
// other choice, and the server goes on serving the next client.

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "support/http_client.hpp"
#include "support/server_process.hpp"

using namespace testing_support;

namespace {

// Has to match the port the server listens on when it runs without a load balancer, because the
// test connects to it directly.
constexpr std::uint16_t PORT = 3465;

// One exchange on a connection of its own. The request goes out byte for byte, and the number of
// statuses sets how many answers are read back.
struct Case {
    const char* name;
    std::string request;
    // The statuses of the answers, in order; none when the server only closes the connection.
    std::vector<int> statuses;
    // Where the order of the answers matters: a text each one's body holds.
    std::vector<std::string> bodies = {};
};

// Each extra header has to bring its own line end, because the closing blank line follows
// directly. The arguments keep their full length, so a target or header with a NUL inside reaches
// the server whole.
std::string get(std::string_view target, std::string_view headers = "", std::string_view version = "HTTP/1.1")
{
    return "GET " + std::string(target) + " " + std::string(version) + "\r\nHost: site\r\n" + std::string(headers) +
           "\r\n";
}

// Adds no Content-Length of its own: the caller declares the framing, so the declared length and
// the bytes sent can disagree, as with a length of 10 and the body "abc".
std::string post(std::string_view headers, std::string_view body = "")
{
    return "POST /ok HTTP/1.1\r\nHost: site\r\n" + std::string(headers) + "\r\n" + std::string(body);
}

std::string manyHeaders()
{
    std::string headers;
    // Each line is only 8 to 10 bytes, from "X-0: v" to "X-999: v" with their line ends. Together
    // they come to 9890 bytes, so it is the sum that goes over the limit and no single header.
    for (int i = 0; i < 1000; ++i)
        headers += "X-" + std::to_string(i) + ": v\r\n";
    return headers;
}

// A chunked body that grows past the whole request's limit of 2 MiB.
std::string chunkedOverLimit()
{
    std::string body;
    const std::string chunk(65536, 'a');
    for (int i = 0; i < 40; ++i)
        body += "10000\r\n" + chunk + "\r\n";
    return body + "0\r\n\r\n";
}

const std::vector<Case>& cases()
{
    // Literals with a NUL inside need their length spelled out (4 for the target, 10 for the
    // header line), or they would end at the NUL. The letter after \x01 must not be a hexadecimal
    // digit, because the escape would swallow it.
    static const std::vector<Case> table{
        {"well-formed, for comparison", get("/ok"), {200}},
        {"space before a header colon", get("/ok", "X-A : b\r\n"), {400}},
        {"obsolete line folding", get("/ok", "X-A: b\r\n c\r\n"), {400}},
        {"header without colon", get("/ok", "X-A b\r\n"), {400}},
        {"empty header name", get("/ok", ": b\r\n"), {400}},
        {"invalid header name", get("/ok", "X(A): b\r\n"), {400}},
        {"control character in the request line", get("/o\x01k"), {400}},
        {"NUL in the request line", get(std::string("/o\0k", 4)), {400}},
        {"control character in a header", get("/ok", "X-A: a\x01z\r\n"), {400}},
        {"NUL in a header", get("/ok", std::string("X-A: a\0z\r\n", 10)), {400}},
        {"Content-Length and Transfer-Encoding",
         post("Content-Length: 5\r\nTransfer-Encoding: chunked\r\n", "0\r\n\r\n"), {400}},
        {"two different Content-Length values", post("Content-Length: 3\r\nContent-Length: 4\r\n", "abcd"), {400}},
        {"non-numeric Content-Length", post("Content-Length: abc\r\n"), {400}},
        {"negative Content-Length", post("Content-Length: -1\r\n"), {400}},
        {"bad chunk size", post("Transfer-Encoding: chunked\r\n", "zz\r\nabc\r\n0\r\n\r\n"), {400}},
        {"request line over the limit", get("/" + std::string(8200, 'a')), {414}},
        {"header over the limit", get("/ok", "X-A: " + std::string(8200, 'a') + "\r\n"), {431}},
        {"many headers over the limit", get("/ok", manyHeaders()), {431}},
        {"declared body over 2 MiB", post("Content-Length: 3000000\r\n"), {413}},
        {"chunked body over 2 MiB", post("Transfer-Encoding: chunked\r\n", chunkedOverLimit()), {413}},
        {"HTTP/1.1 without Host", "GET /ok HTTP/1.1\r\n\r\n", {400}},
        {"unknown HTTP version", get("/ok", "", "HTTP/1.2"), {505}},
        {"malformed HTTP version", get("/ok", "", "HTTP/one"), {400}},
        {"target without a leading slash", get("ok"), {400}},
        {"absolute-form target", get("http://site.example/ok"), {200}},
        {"absolute-form target of a missing page", get("http://site.example/nothing"), {404}},
        {"malformed percent escape", get("/o%zzk"), {400}},
        {"truncated percent escape", get("/ok%"), {400}},
        {"%00 in a static path", get("/static/a%00.txt"), {404}},
        {"encoded dot segments in a static path", get("/static/%2e%2e/%2e%2e/secret.txt"), {404}},
        {"encoded /../ in a static path", get("/static/..%2F..%2Fsecret.txt"), {404}},
        {"plain dot segments in a static path", get("/static/../../secret.txt"), {404}},
        {"unknown method", "BREW /ok HTTP/1.1\r\nHost: site\r\n\r\n", {404}},
        {"blank inside the target", get("/a b"), {400}},
        {"version that is not HTTP/digit.digit", get("/ok", "", "HTTP/1.10"), {400}},
        {"two Host headers", "GET /ok HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", {400}},
        {"Host that no host can be", "GET /ok HTTP/1.1\r\nHost: a b/c<>\r\n\r\n", {400}},
        {"Host holding a list", "GET /ok HTTP/1.1\r\nHost: a, b\r\n\r\n", {400}},
        {"empty Host", "GET /ok HTTP/1.1\r\nHost: \r\n\r\n", {200}},
        {"unknown coding before chunked", post("Transfer-Encoding: gzip, chunked\r\n", "0\r\n\r\n"), {501}},
        {"parameter on chunked", post("Transfer-Encoding: chunked;foo=bar\r\n", "0\r\n\r\n"), {400}},
        {"chunked twice", post("Transfer-Encoding: chunked, chunked\r\n", "0\r\n\r\n"), {400}},
        {"100-continue answered before its body",
         post("Content-Length: 5\r\nExpect: 100-continue\r\n"),
         {404}},
        {"request after a 100-continue body",
         post("Content-Length: 5\r\nExpect: 100-continue\r\n", "abcde") + get("/ok"),
         {404, 200},
         {"(404)", "All <em>fine</em>."}},
        {"pipelined requests",
         get("/ok") + get("/nothing") + get("/static/a.txt") + get("/ok.md"),
         {200, 404, 200, 200},
         {"All <em>fine</em>.", "Page not found (404)", "static a\n", "slug: ok\n"}},
        {"pipelined request after a malformed one", get("/ok", "X-A : b\r\n") + get("/ok"), {400}},
        {"malformed request after a pipelined one", get("/ok") + get("/ok", "X-A b\r\n"), {200, 400}},
        {"request cut short", "GET /ok HTTP/1.1\r\nHost: si", {}},
        {"body cut short", post("Content-Length: 10\r\n", "abc"), {}},
    };
    return table;
}

// Reads until the server closes; what came meanwhile.
std::string readToClose(int fd)
{
    std::string received;
    for (;;) {
        // The 30 seconds apply to each wait, not to the whole read, and start again whenever data
        // arrives.
        pollfd entry{fd, POLLIN, 0};
        // A failed poll ends here as well as a timeout. The added text keeps the result from being
        // empty, so a caller that compares it with "" fails.
        if (::poll(&entry, 1, 30000) <= 0)
            return received + "(no close within 30 s)";
        char buffer[4096];
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        // A reset counts as a close too: TCP may send one instead of an orderly end when a socket
        // is closed with unread input.
        if (n == 0 || (n < 0 && errno == ECONNRESET))
            return received;
        if (n < 0)
            return received + "(recv failed)";
        received.append(buffer, static_cast<std::size_t>(n));
    }
}

// The statuses after which the connection has to close. 404 is not among them, since such a
// request was read in full and the next one on the connection still gets its answer, as in the
// pipelined rows.
bool refused(int status)
{
    return status == 400 || status == 413 || status == 414 || status == 431 || status == 501 || status == 505;
}

// All rows share one server process, so damage done by an early request would show in the later
// ones.
class MalformedRequests : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        site = new TempDir();
        site->write("pages/ok.md", "title: Fine\nslug: ok\n---\nAll *fine*.\n");
        site->write("public/static/a.txt", "static a\n");
        // Lies at the site's root, outside public. From public/static, two steps up lead exactly
        // here, which is where the paths with dot segments point.
        site->write("secret.txt", "secret");
        // The raw pointer takes over ownership until TearDownTestSuite deletes it. It can be null,
        // which the test checks before anything else.
        server = startServer(site->path()).release();
    }

    static void TearDownTestSuite()
    {
        // The server goes first, because it runs on the directory that the next line gives up.
        delete server;
        delete site;
    }

    static TempDir* site;
    static ServerProcess* server;
};

TempDir* MalformedRequests::site = nullptr;
ServerProcess* MalformedRequests::server = nullptr;

TEST_F(MalformedRequests, EachGetsItsAnswerAndTheServerServesOn)
{
    ASSERT_TRUE(server);
    // The rows that expect 200 need the page to be loaded, so no request goes out before the first
    // scans are done.
    ASSERT_TRUE(waitForFirstScans(*server)) << server->output();
    std::printf("| request | expected | observed |\n|---|---|---|\n");
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        std::string observed;
        // An exception fails only the row it came from; the rows after it still run.
        try {
            HttpConnection connection(PORT);
            connection.send(c.request);
            // Closing the sending side tells the server that the rest will not come. Otherwise it
            // could rightly keep waiting for the missing bytes.
            if (c.statuses.empty()) {
                ::shutdown(connection.fd(), SHUT_WR);
                std::string received = readToClose(connection.fd());
                EXPECT_EQ(received, "");
                observed = received.empty() ? "closed" : received.substr(0, 40);
            }
            for (std::size_t i = 0; i < c.statuses.size(); ++i) {
                const int status = c.statuses[i];
                HttpResponse response = connection.read();
                // Most rows give no bodies, so the index is checked before it is used.
                if (i < c.bodies.size()) {
                    EXPECT_NE(response.body.find(c.bodies[i]), std::string::npos) << response.body;
                }
                // Noted before the checks, so the printed table shows what really came even when a
                // check fails.
                observed += (observed.empty() ? "" : ", ") + std::to_string(response.status);
                EXPECT_EQ(response.status, status);
                EXPECT_EQ(response.header("Server"), "zeg ik lekker niet");
                EXPECT_TRUE(response.header("Date"));
                if (status >= 400) {
                    EXPECT_EQ(response.header("Content-Type"), "text/html; charset=UTF-8");
                    // The error page's heading ends in the status, for example " (404)</h1>", so
                    // the page has to agree with the status line.
                    EXPECT_NE(response.body.find(" (" + std::to_string(status) + ")</h1>"), std::string::npos)
                        << response.body;
                }
                // Checked on every answer, whatever its status: the content of secret.txt must not
                // turn up in any of them.
                EXPECT_EQ(response.body.find("secret"), std::string::npos);
            }
            // A request the server could not read leaves nothing to go on with: it closes.
            if (!c.statuses.empty() && refused(c.statuses.back())) {
                ::shutdown(connection.fd(), SHUT_WR);
                // Any further byte would be an answer too many. This is what shows that the good
                // request sent behind a malformed one is left unanswered.
                EXPECT_EQ(readToClose(connection.fd()), "");
            }
        } catch (const std::exception& error) {
            ADD_FAILURE() << error.what();
            observed += std::string(observed.empty() ? "" : ", ") + "failed: " + error.what();
        }
        std::string expected;
        for (int status : c.statuses)
            expected += (expected.empty() ? "" : ", ") + std::to_string(status);
        std::printf("| %s | %s | %s |\n", c.name, expected.empty() ? "closed" : expected.c_str(), observed.c_str());

        // A new connection after each row stands for the next client, so a failure points to the
        // request just before it.
        HttpResponse next = httpGet(PORT, "/ok");
        EXPECT_EQ(next.status, 200);
        EXPECT_NE(next.body.find("All <em>fine</em>."), std::string::npos);
    }
    // A wait of zero only asks for the state: -1 means the process has not ended.
    EXPECT_EQ(server->wait(std::chrono::milliseconds(0)), -1) << "the server ended:\n" << server->output();
}

}  // namespace
