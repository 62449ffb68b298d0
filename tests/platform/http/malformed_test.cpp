// Hostile and malformed requests: each gets a clear 4xx or 5xx answer through the
// error page (or, where HTTP leaves no choice, a closed connection), and the server
// goes on serving.

#include "platform/files/file_server.hpp"
#include "platform/http/error.hpp"
#include "platform/http/request.hpp"
#include "platform/http/response.hpp"
#include "support/http_test_server.hpp"
#include "support/raw_http_client.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace platform::http;
using test::RawHttpClient;

namespace {

// Stands in the status column where no answer is expected; 0 cannot be mistaken for a real HTTP
// status.
constexpr int CLOSED = 0;

struct Case {
    std::string name;
    // The exact bytes sent, body included. A std::string can hold the NUL bytes some rows need,
    // provided they are built with an explicit length.
    std::string request;
    int status;  // CLOSED: no answer, the connection just closes
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case.
// Without it a failure would print the raw bytes of the struct instead of the row's name.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// Completes a request head with a valid Host, so that a 400 comes from the row's own defect and
// not from a missing Host. Each header passed in must bring its own CRLF, because only the blank
// line is added after them: "X-A: b\r\n" ends the head as "X-A: b\r\n\r\n". A body is appended by
// the caller.
std::string withHost(std::string_view requestLine, std::string_view headers = "")
{
    return std::string(requestLine) + "\r\nHost: test\r\n" + std::string(headers) + "\r\n";
}

// Builds the table, one defect or borderline form to a row. The route for /ok takes GET only, so a
// POST that is expected to give 404 shows that its framing was accepted and the request got as far
// as routing. The row of 3000000 bytes sends no body at all: the announced length alone, above
// 2097152, must bring the 413. Names must still differ once punctuation has become underscores,
// because they turn into test names.
std::vector<Case> cases()
{
    // A request line that is valid by itself, for rows whose defect lies in the headers.
    const std::string ok = "GET /ok HTTP/1.1";
    return {
        {"space before a header colon", withHost(ok, "X-A : b\r\n"), 400},
        {"obsolete line folding", withHost(ok, "X-A: b\r\n c\r\n"), 400},
        {"folding with a tab", withHost(ok, "X-A: b\r\n\tc\r\n"), 400},
        {"header without colon", withHost(ok, "X-A b\r\n"), 400},
        {"empty header name", withHost(ok, ": b\r\n"), 400},
        {"invalid header name", withHost(ok, "X(A): b\r\n"), 400},
        {"control character in the request line", withHost("GET /o\x01k HTTP/1.1"), 400},
        {"NUL in the request line", withHost(std::string("GET /o\0k HTTP/1.1", 17)), 400},
        {"control character in a header", withHost(ok, "X-A: a\x01z\r\n"), 400},
        {"NUL in a header", withHost(ok, std::string("X-A: a\0z\r\n", 10)), 400},
        {"bare line feeds", "GET /ok HTTP/1.1\nHost: test\n\n\r\n\r\n", 400},
        {"Content-Length and Transfer-Encoding",
         withHost("POST /ok HTTP/1.1", "Content-Length: 3\r\nTransfer-Encoding: chunked\r\n") + "0\r\n\r\n", 400},
        {"two different Content-Length values", withHost("POST /ok HTTP/1.1", "Content-Length: 3\r\nContent-Length: 4\r\n") + "abcd", 400},
        {"non-numeric Content-Length", withHost("POST /ok HTTP/1.1", "Content-Length: abc\r\n"), 400},
        {"negative Content-Length", withHost("POST /ok HTTP/1.1", "Content-Length: -1\r\n"), 400},
        {"bad chunk size", withHost("POST /ok HTTP/1.1", "Transfer-Encoding: chunked\r\n") + "zz\r\nabc\r\n0\r\n\r\n", 400},
        {"unknown transfer coding", withHost("POST /ok HTTP/1.1", "Transfer-Encoding: gzip\r\n") + "abc", 501},
        {"unknown coding before chunked",
         withHost("POST /ok HTTP/1.1", "Transfer-Encoding: gzip, chunked\r\n") + "0\r\n\r\n", 501},
        {"unknown coding on a line of its own",
         withHost("POST /ok HTTP/1.1", "Transfer-Encoding: identity\r\nTransfer-Encoding: chunked\r\n") +
             "0\r\n\r\n",
         501},
        {"parameter on chunked", withHost("POST /ok HTTP/1.1", "Transfer-Encoding: chunked;foo=bar\r\n") + "0\r\n\r\n",
         400},
        {"chunked before another coding",
         withHost("POST /ok HTTP/1.1", "Transfer-Encoding: chunked\r\nTransfer-Encoding: identity\r\n"), 400},
        {"chunked twice", withHost("POST /ok HTTP/1.1", "Transfer-Encoding: chunked, chunked\r\n") + "0\r\n\r\n", 400},
        {"empty transfer coding", withHost("POST /ok HTTP/1.1", "Transfer-Encoding: \r\n") + "0\r\n\r\n", 400},
        {"chunked in capitals is chunked",
         withHost("POST /ok HTTP/1.1", "Transfer-Encoding: Chunked\r\n") + "3\r\nabc\r\n0\r\n\r\n", 404},
        {"100-continue without its body answered at once",
         withHost("POST /ok HTTP/1.1", "Content-Length: 5\r\nExpect: 100-continue\r\n"), 404},
        {"100-continue with a chunked body answered at once",
         withHost("POST /ok HTTP/1.1", "Transfer-Encoding: chunked\r\nExpect: 100-continue\r\n"), 404},
        {"two Host headers", "GET /ok HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", 400},
        {"two equal Host headers", "GET /ok HTTP/1.1\r\nHost: a\r\nHost: a\r\n\r\n", 400},
        {"Host with a blank, slash and brackets", "GET /ok HTTP/1.1\r\nHost: a b/c<>\r\n\r\n", 400},
        {"Host holding a list", "GET /ok HTTP/1.1\r\nHost: a, b\r\n\r\n", 400},
        {"Host with a port that is no number", "GET /ok HTTP/1.1\r\nHost: a:b\r\n\r\n", 400},
        {"Host with a user", "GET /ok HTTP/1.1\r\nHost: u@a\r\n\r\n", 400},
        {"empty Host", "GET /ok HTTP/1.1\r\nHost: \r\n\r\n", 200},
        {"Host with a port", "GET /ok HTTP/1.1\r\nHost: example.org:8080\r\n\r\n", 200},
        {"IPv6 Host", "GET /ok HTTP/1.1\r\nHost: [::1]:80\r\n\r\n", 200},
        {"blank inside the target", withHost("GET /a b HTTP/1.1"), 400},
        {"two blanks before the version", withHost("GET /ok  HTTP/1.1"), 400},
        {"two blanks after the method", withHost("GET  /ok HTTP/1.1"), 400},
        {"version with two minor digits", withHost("GET /ok HTTP/1.10"), 400},
        {"version in lower case", withHost("GET /ok http/1.1"), 400},
        {"version of another protocol", withHost("GET /ok HTTPS/1.1"), 400},
        {"request line over the limit", withHost("GET /" + std::string(8200, 'a') + " HTTP/1.1"), 414},
        {"headers over the limit", withHost(ok, "X-A: " + std::string(8200, 'a') + "\r\n"), 431},
        {"many headers over the limit", withHost(ok, [] {
             // Builds 1000 short lines of 8 to 10 bytes, from "X-0: v" to "X-999: v" with their
             // CRLF. Together they make 80 + 810 + 9000 = 9890 bytes, so the refusal must come
             // from the headers as a whole, not from one long line.
             std::string many;
             for (int i = 0; i < 1000; ++i)
                 many += "X-" + std::to_string(i) + ": v\r\n";
             return many;
         }()), 431},
        {"body over 2 MiB", withHost("POST /ok HTTP/1.1", "Content-Length: 3000000\r\n"), 413},
        {"HTTP/1.1 without Host", "GET /ok HTTP/1.1\r\n\r\n", 400},
        {"unknown HTTP version", withHost("GET /ok HTTP/1.2"), 505},
        {"HTTP/2 in a request line", withHost("GET /ok HTTP/2.0"), 505},
        {"malformed version", withHost("GET /ok HTTP/one"), 400},
        {"no version", "GET /ok\r\n\r\n", 400},
        {"target without leading slash", withHost("GET ok HTTP/1.1"), 400},
        {"asterisk target", withHost("OPTIONS * HTTP/1.1"), 400},
        {"authority target", withHost("CONNECT example.org:443 HTTP/1.1"), 400},
        {"absolute form", withHost("GET http://example.org/ok HTTP/1.1"), 200},
        {"absolute form with query", withHost("GET HTTP://example.org:80/ok?x=1 HTTP/1.1"), 200},
        {"malformed percent escape", withHost("GET /o%zzk HTTP/1.1"), 400},
        {"truncated percent escape", withHost("GET /ok% HTTP/1.1"), 400},
        {"NUL escape in a static path", withHost("GET /static/a%00.txt HTTP/1.1"), 404},
        {"encoded dot segments out of the root", withHost("GET /static/%2e%2e/%2e%2e/secret.txt HTTP/1.1"), 404},
        {"encoded slashes out of the root", withHost("GET /static/..%2F..%2Fsecret.txt HTTP/1.1"), 404},
        {"plain dot segments out of the root", withHost("GET /static/../../secret.txt HTTP/1.1"), 404},
        {"double slash to an absolute path", withHost("GET //etc/passwd HTTP/1.1"), 404},
        {"unknown method", withHost("BREW /ok HTTP/1.1"), 404},
        {"lower-case method", withHost("get /ok HTTP/1.1"), 404},
        {"empty request line", "\r\n\r\n", CLOSED},
        {"request cut short", "GET /ok HTTP/1.1\r\nHost: t", CLOSED},
        {"body cut short", withHost("POST /ok HTTP/1.1", "Content-Length: 10\r\n") + "abc", CLOSED},
    };
}

// Shares one server and one directory tree among all rows. Each row opens connections of its own,
// so the rows depend on each other only through the server's state.
class MalformedRequestTest : public ::testing::TestWithParam<Case> {
protected:
    static void SetUpTestSuite()
    {
        // The process id keeps test processes that run at the same time out of each other's
        // directories.
        root = new std::filesystem::path(std::filesystem::temp_directory_path() /
                                         ("malformed-" + std::to_string(::getpid())));
        std::filesystem::create_directories(*root / "public" / "static");
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before the server starts.
        std::ofstream(*root / "public" / "static" / "a.txt") << "a";
        // Lies beside public, outside the served root. From public, /static/../../secret.txt would
        // lead exactly here, so a 404 for that row means the path was refused and not that the
        // file was absent.
        std::ofstream(*root / "secret.txt") << "secret";

        Settings settings = test::testSettings();
        // Answers with the bare code and a content type that nothing else here uses, so the test
        // can tell that an answer came through the error page.
        settings.errorPage = [](Request&, Response& response, const ErrorInfo& error) {
            response.setContentType("text/x-error");
            response.write(std::to_string(error.code));
        };
        server = new test::HttpTestServer(settings);
        server->router().get("/ok", [](Request&, Response& response) { response.write("ok"); });
        server->router().get("/static/*", platform::files::fileServer((*root / "public").string()));
        // Neither writes nor throws, which leaves a GET that no other route serves unanswered and
        // so turns it into a 404. Methods other than GET find no route at all and end in the same
        // status.
        server->router().get("/*", [](Request&, Response&) {});
        server->start();
    }

    static void TearDownTestSuite()
    {
        // The server goes first, since its file route reads from the directory that is removed
        // next.
        delete server;
        std::filesystem::remove_all(*root);
        delete root;
    }

    // Plain pointers, so that both objects are created and destroyed by the suite's set-up and
    // tear-down and not during static initialization and destruction.
    static test::HttpTestServer* server;
    static std::filesystem::path* root;
};

test::HttpTestServer* MalformedRequestTest::server = nullptr;
std::filesystem::path* MalformedRequestTest::root = nullptr;

}  // namespace

TEST_P(MalformedRequestTest, GetsAClearAnswerAndTheServerServesOn)
{
    const Case& c = GetParam();
    {
        // The inner block closes this connection before the follow-up request is made.
        RawHttpClient client(server->port());
        client.send(c.request);
        if (c.status == CLOSED) {
            // Ends the input, so the server learns that the rest of a cut-off request will not
            // come. Without this the close would have to wait for one of the server's deadlines.
            client.shutdownWrite();
            // An empty result means that not even an error answer was sent before the close.
            EXPECT_EQ(client.readToEnd(), "");
        } else {
            test::RawResponse response = client.read();
            EXPECT_EQ(response.status, c.status);
            EXPECT_EQ(response.header("Server"), "test-server");
            // Only the presence is checked, as the value changes with the clock.
            EXPECT_TRUE(response.header("Date"));
            // The rows that expect 200 do not pass through the error page, so its marks are
            // checked for the error statuses only.
            if (c.status >= 400) {
                EXPECT_EQ(response.header("Content-Type"), "text/x-error");
                EXPECT_EQ(response.body, std::to_string(c.status));
            }
        }
    }
    // A fresh connection, because the one before may have been closed after its error. A correct
    // answer here shows that the row did not stop the server.
    RawHttpClient next(server->port());
    EXPECT_EQ(next.request(withHost("GET /ok HTTP/1.1")).body, "ok");
}

// The table is built when the tests are registered, before SetUpTestSuite runs, so cases() must
// not use the server or the directory.
INSTANTIATE_TEST_SUITE_P(Table, MalformedRequestTest, ::testing::ValuesIn(cases()), [](const auto& info) {
    std::string name;
    // GoogleTest accepts only letters, digits and underscores in these names: "HTTP/1.1 without
    // Host" becomes "HTTP_1_1_without_Host". The cast is needed because isalnum is undefined for
    // negative char values.
    for (char c : info.param.name)
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
});
