/*
 * Runs the file handler inside a live HTTP server and checks the responses a client reads from a
 * socket. For each test the fixture builds a directory tree, serves its public part under /static/
 * and removes it again afterwards. The fetch helper opens a new connection per request; tests that
 * need two requests on one connection create the client themselves. Validators are taken from a
 * first response and sent back in later ones, so no test needs to know how a tag is made up.
 */
#include "platform/files/file_server.hpp"
#include "platform/http/date.hpp"
#include "platform/http/error.hpp"
#include "platform/http/request.hpp"
#include "platform/http/response.hpp"
#include "support/http_test_server.hpp"
#include "support/raw_http_client.hpp"
#include "support/stderr_capture.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>

using namespace platform::files;
using namespace platform::http;
using test::RawHttpClient;
using test::RawResponse;
namespace fs = std::filesystem;

namespace {

// Creates missing parent directories first. The stream is a temporary, so the content is flushed
// and the file closed before the function returns, and a request sent next sees all of it. An
// existing file is replaced.
void writeFile(const fs::path& path, std::string_view content)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

class FileServerTest : public ::testing::Test {
protected:
    // The process id and test name in the path keep test programs that run side by side out of
    // each other's trees.
    FileServerTest()
        : root(fs::temp_directory_path() / ("file-server-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name()))
    {
        // Clears what an interrupted run may have left under the same name.
        fs::remove_all(root);
        writeFile(root / "public/static/style/base.css", CSS);
        writeFile(root / "public/static/index.html", "<h1>index</h1>");
        writeFile(root / "public/static/empty.txt", "");
        writeFile(root / "public/static/Photo.JPG", "jpeg");
        writeFile(root / "public/static/noextension", "bytes");
        writeFile(root / "public/inside.txt", "inside the root");
        // Lies one level above the served directory, so a path that climbs too far has a real file
        // to hit.
        writeFile(root / "outside.txt", "outside the root");
        fs::create_directories(root / "public/static/no-index");
        // The fixed seed gives the same bytes in every run.
        std::mt19937 random(7);
        // 3145739 bytes, which is not a multiple of common block sizes, so the last piece is a
        // short one.
        large.resize(3 * 1024 * 1024 + 11);
        for (char& c : large)
            c = static_cast<char>(random());
        writeFile(root / "public/static/large.bin", large);

        Settings settings = test::testSettings();
        // Gives error responses a predictable body, such as "error 404: Not Found", that tests can
        // compare in full.
        settings.errorPage = [](Request&, Response& response, const ErrorInfo& error) {
            response.write("error " + std::to_string(error.code) + ": " + error.message);
        };
        // Built here and not in the initializer list, because the settings must be complete first.
        server.emplace(settings);
        // The whole URL path is looked up below public, including its /static part:
        // /static/index.html is public/static/index.html. The route is added before the server
        // starts.
        server->router().get("/static/*", fileServer((root / "public").string()));
        server->start();
    }

    ~FileServerTest() override
    {
        // The server goes first, so that no request is still reading the tree while it is deleted.
        server.reset();
        fs::remove_all(root);
    }

    // Each line in headers must bring its own \r\n, since the one added at the end closes the
    // header block. The flag marks HEAD, whose response may state a Content-Length although no
    // body follows.
    RawResponse fetch(std::string_view target, std::string_view headers = "", std::string_view method = "GET")
    {
        RawHttpClient client(server->port());
        return client.request(std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nHost: t\r\n" +
                                  std::string(headers) + "\r\n",
                              method == "HEAD");
    }

    static constexpr std::string_view CSS = "body { color: black; }\n";
    fs::path root;
    std::string large;
    std::optional<test::HttpTestServer> server;
};

}  // namespace

TEST_F(FileServerTest, ServesAFileWithItsValidators)
{
    RawResponse response = fetch("/static/style/base.css");
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, CSS);
    EXPECT_EQ(response.header("Content-Type"), "text/css; charset=UTF-8");
    EXPECT_EQ(response.header("Content-Length"), std::to_string(CSS.size()));
    EXPECT_EQ(response.header("Accept-Ranges"), "bytes");
    EXPECT_TRUE(response.header("Last-Modified"));
    auto etag = response.header("ETag");
    // Fatal, because the next line dereferences the tag.
    ASSERT_TRUE(etag);
    EXPECT_EQ(etag->front(), '"');
    // The handler sets no caching policy of its own; clients are left with the validators.
    EXPECT_FALSE(response.header("Cache-Control"));
    EXPECT_FALSE(response.header("Expires"));
    EXPECT_EQ(response.header("Server"), "test-server");

    RawResponse head = fetch("/static/style/base.css", "", "HEAD");
    EXPECT_EQ(head.status, 200);
    // HEAD reports the 23 bytes a GET would deliver, not the length of its own empty body.
    EXPECT_EQ(head.header("Content-Length"), std::to_string(CSS.size()));
    EXPECT_EQ(head.header("ETag"), etag);

    // A changed file gets a new tag.
    writeFile(root / "public/static/style/base.css", "body { color: red; }\n");
    // The new text has 21 bytes instead of 23, so the size differs even if both writes carry the
    // same modification time.
    EXPECT_NE(fetch("/static/style/base.css").header("ETag"), etag);
}

TEST_F(FileServerTest, ContentTypesAndOddFiles)
{
    EXPECT_EQ(fetch("/static/index.html").header("Content-Type"), "text/html; charset=UTF-8");
    // The extension is matched without regard to case.
    EXPECT_EQ(fetch("/static/Photo.JPG").header("Content-Type"), "image/jpeg");
    EXPECT_EQ(fetch("/static/noextension").header("Content-Type"), "application/octet-stream");
    // An empty file is still an ordinary 200 with an explicit length of 0.
    RawResponse empty = fetch("/static/empty.txt");
    EXPECT_EQ(empty.status, 200);
    EXPECT_EQ(empty.header("Content-Length"), "0");
    EXPECT_EQ(empty.header("Content-Type"), "text/plain; charset=UTF-8");
}

TEST_F(FileServerTest, LargeFilesArriveWhole)
{
    RawHttpClient client(server->port());
    // The second round uses the same connection, which works only if the first body ended exactly
    // where its stated length said.
    for (int i = 0; i < 2; ++i) {
        RawResponse response = client.request("GET /static/large.bin HTTP/1.1\r\nHost: t\r\n\r\n");
        EXPECT_EQ(response.status, 200);
        ASSERT_EQ(response.body.size(), large.size());
        // Compared as a plain bool, since EXPECT_EQ would print megabytes of random bytes on a
        // mismatch.
        EXPECT_TRUE(response.body == large);
    }
}

TEST_F(FileServerTest, ClientsLeavingMidFileHurtNobody)
{
    // sendfile(2) to a client that has gone would raise SIGPIPE, which ends this
    // test program unless the server keeps it away.
    for (int i = 0; i < 10; ++i) {
        // The client goes out of scope at the end of each round without reading its response, so
        // the server is left with most of a 3 MiB file unsent.
        RawHttpClient leaving(server->port());
        leaving.send("GET /static/large.bin HTTP/1.1\r\nHost: t\r\n\r\n");
    }
    RawResponse response = fetch("/static/large.bin");
    EXPECT_TRUE(response.body == large);
}

TEST_F(FileServerTest, DirectoriesAnswerWithTheirIndex)
{
    // A directory path with a trailing slash gives index.html, also when dot segments lead to it.
    // Without an index the answer is 404 and no listing, and a file name followed by a slash is
    // not taken for the file.
    EXPECT_EQ(fetch("/static/").body, "<h1>index</h1>");
    EXPECT_EQ(fetch("/static/style/../").body, "<h1>index</h1>");
    EXPECT_EQ(fetch("/static/no-index/").status, 404);
    EXPECT_EQ(fetch("/static/no-index").status, 404);
    EXPECT_EQ(fetch("/static/missing.css").body, "error 404: Not Found");
    EXPECT_EQ(fetch("/static/style/base.css/").status, 404);
}

TEST_F(FileServerTest, NothingOutsideTheRoot)
{
    // From public/static, two steps up reach the directory that holds outside.txt, so for the
    // paths that lead there 404 means refused and not absent. Percent forms count after decoding:
    // %2e is a dot, %2f a slash and %00 a null byte.
    for (std::string_view target : {"/static/../../outside.txt", "/static/%2e%2e/%2E%2E/outside.txt",
                                    "/static/..%2f..%2foutside.txt", "/static/%2F..%2F..%2Foutside.txt",
                                    "/static/a/../../../outside.txt", "/static/%00", "/static/base.css%00.txt"})
        EXPECT_EQ(fetch(target).status, 404) << target;
    // Dot segments that stay below the root are resolved like any path.
    EXPECT_EQ(fetch("/static/../inside.txt").body, "inside the root");
}

TEST_F(FileServerTest, ConditionalRequestsAnswer304)
{
    RawResponse first = fetch("/static/style/base.css");
    std::string etag = *first.header("ETag");
    std::string modified = *first.header("Last-Modified");

    // The weak form W/ followed by the strong tag matches too, and so does a tag that stands
    // second in a list.
    for (std::string header : {"If-None-Match: " + etag, "If-None-Match: \"other\", W/" + etag,
                               std::string("If-None-Match: *"), "If-Modified-Since: " + modified}) {
        RawResponse response = fetch("/static/style/base.css", header + "\r\n");
        EXPECT_EQ(response.status, 304) << header;
        EXPECT_EQ(response.body, "") << header;
        EXPECT_EQ(response.header("ETag"), etag) << header;
        // A 304 describes no content, so these headers are left out, while the tag is still sent.
        EXPECT_FALSE(response.header("Content-Length")) << header;
        EXPECT_FALSE(response.header("Content-Type")) << header;
    }
    EXPECT_EQ(fetch("/static/style/base.css", "If-None-Match: \"other\"\r\n").status, 200);
    EXPECT_EQ(fetch("/static/style/base.css", "If-Modified-Since: Thu, 01 Jan 1970 00:00:00 GMT\r\n").status, 200);
    // The date alone would give 304. The tag that does not match takes precedence and the file is
    // sent.
    EXPECT_EQ(fetch("/static/style/base.css", "If-None-Match: \"other\"\r\nIf-Modified-Since: " + modified + "\r\n").status,
              200);

    // The 304 leaves the connection usable: it carries no body.
    RawHttpClient client(server->port());
    EXPECT_EQ(client.request("GET /static/style/base.css HTTP/1.1\r\nHost: t\r\nIf-None-Match: " + etag + "\r\n\r\n").status,
              304);
    EXPECT_EQ(client.request("GET /static/index.html HTTP/1.1\r\nHost: t\r\n\r\n").body, "<h1>index</h1>");
}

TEST_F(FileServerTest, RangesAnswer206And416)
{
    const std::string size = std::to_string(large.size());
    struct Case {
        std::string range;
        std::uint64_t first;
        std::uint64_t length;
    };
    // The open-ended and suffix rows derive their numbers from the file's size, and the last row
    // shows an end past the file being cut to it.
    const Case cases[] = {
        {"bytes=0-9", 0, 10},
        {"bytes=100-", 100, large.size() - 100},
        {"bytes=-7", large.size() - 7, 7},
        {"bytes=1000-99999999", 1000, large.size() - 1000},
    };
    for (const Case& c : cases) {
        RawResponse response = fetch("/static/large.bin", "Range: " + c.range + "\r\n");
        EXPECT_EQ(response.status, 206) << c.range;
        // Content-Range names the last byte inclusively, hence the minus 1: first 0 and length 10
        // give "bytes 0-9/3145739".
        EXPECT_EQ(response.header("Content-Range"), "bytes " + std::to_string(c.first) + "-" +
                                                        std::to_string(c.first + c.length - 1) + "/" + size)
            << c.range;
        EXPECT_EQ(response.header("Content-Length"), std::to_string(c.length)) << c.range;
        EXPECT_TRUE(response.body == large.substr(c.first, c.length)) << c.range;
    }

    // The size itself is the first offset past the last byte, so nothing can be sent. The 416 then
    // states the real size after an asterisk.
    RawResponse unsatisfiable = fetch("/static/large.bin", "Range: bytes=" + size + "-\r\n");
    EXPECT_EQ(unsatisfiable.status, 416);
    EXPECT_EQ(unsatisfiable.header("Content-Range"), "bytes */" + size);
    EXPECT_EQ(unsatisfiable.body, "error 416: Range Not Satisfiable");

    // Several ranges or an unknown unit are no error: the range is ignored and the full file is
    // sent.
    EXPECT_EQ(fetch("/static/large.bin", "Range: bytes=0-1,5-6\r\n").status, 200);
    EXPECT_EQ(fetch("/static/large.bin", "Range: lines=1-2\r\n").status, 200);
    std::string etag = *fetch("/static/large.bin").header("ETag");
    // The range is honoured only while the client's copy is current. With a stale tag it gets the
    // whole file, since a piece would not fit the rest of what it holds.
    EXPECT_EQ(fetch("/static/large.bin", "Range: bytes=0-0\r\nIf-Range: " + etag + "\r\n").status, 206);
    EXPECT_EQ(fetch("/static/large.bin", "Range: bytes=0-0\r\nIf-Range: \"stale\"\r\n").status, 200);
}

TEST_F(FileServerTest, FileSystemErrorIs500)
{
    // A socket in the file system cannot be opened as a file.
    const fs::path socketPath = root / "public/static/socket";
    int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path includes the temporary directory and sun_path is a short fixed array, so the length
    // is checked before the copy. The strict comparison leaves room for the terminating null.
    ASSERT_LT(socketPath.string().size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socketPath.c_str());
    // Binding is what creates the entry in the file system. Closing the socket does not remove it;
    // the fixture deletes it along with the tree.
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    RawResponse response = fetch("/static/socket");
    ::close(listener);
    // The entry exists, so this is a server error and not a missing file.
    EXPECT_EQ(response.status, 500);
    EXPECT_EQ(response.body, "error 500: Failed to get information for the file due to a file system error.");
}

TEST_F(FileServerTest, PathsThatCannotBeResolvedAreMissingFiles)
{
    // The first link points to itself, the next two at each other, so following any of them never
    // reaches a file.
    fs::create_symlink("loop", root / "public/static/loop");
    fs::create_symlink("b", root / "public/static/a");
    fs::create_symlink("a", root / "public/static/b");
    // Started before the requests, so that anything they write to standard error is caught. The
    // last check expects nothing: such a path is treated as an ordinary missing file and not
    // logged.
    testing_support::StderrCapture capture;
    for (const char* path : {"/static/loop", "/static/a", "/static/loop/below.css"}) {
        RawResponse response = fetch(path);
        EXPECT_EQ(response.status, 404) << path;
        EXPECT_EQ(response.body, "error 404: Not Found") << path;
    }
    EXPECT_EQ(capture.text(), "");
}

TEST_F(FileServerTest, PreconditionsComeBeforeEverythingElse)
{
    RawResponse first = fetch("/static/large.bin");
    const std::string etag = *first.header("ETag");
    const std::string modified = *first.header("Last-Modified");
    const std::string epoch = "Thu, 01 Jan 1970 00:00:00 GMT";
    // Made from the real clock, because the server under test compares dates with the current
    // time.
    const std::string tomorrow = formatHttpDate(std::time(nullptr) + 86400);
    struct Case {
        std::string headers;
        int status;
    };
    // A failed precondition wins over a range and over a matching If-None-Match. Once If-Match
    // holds, the later checks apply as usual, giving 206 with a range or 304 with a matching
    // If-None-Match.
    const Case cases[] = {
        {"If-Match: \"nope\"", 412},
        {"If-Match: \"nope\"\r\nRange: bytes=0-9", 412},
        {"If-Match: W/" + etag, 412},
        {"If-Match: \"nope\"\r\nIf-None-Match: " + etag, 412},
        {"If-Match: " + etag, 200},
        {"If-Match: *", 200},
        {"If-Match: \"nope\", " + etag + "\r\nRange: bytes=0-9", 206},
        {"If-Unmodified-Since: " + epoch, 412},
        {"If-Unmodified-Since: " + epoch + "\r\nRange: bytes=0-9", 412},
        {"If-Unmodified-Since: " + modified, 200},
        {"If-Unmodified-Since: " + modified + "\r\nRange: bytes=0-9", 206},
        {"If-Unmodified-Since: not a date", 200},
        // If-Match decides alone when present.
        {"If-Match: " + etag + "\r\nIf-Unmodified-Since: " + epoch, 200},
        {"If-Match: " + etag + "\r\nIf-None-Match: " + etag, 304},
        // A date in the future says nothing about the file.
        {"If-Modified-Since: " + tomorrow, 200},
        {"If-Modified-Since: " + modified, 304},
    };
    for (const Case& c : cases) {
        // Adds the row's headers to the message of any check that fails in this round.
        SCOPED_TRACE(c.headers);
        // Rows hold their headers without a final line break, so it is added here; rows with two
        // headers contain the one in between.
        RawResponse response = fetch("/static/large.bin", c.headers + "\r\n");
        EXPECT_EQ(response.status, c.status);
        if (c.status == 412) {
            EXPECT_EQ(response.body, "error 412: Precondition Failed");
            // The refusal still carries the current tag.
            EXPECT_EQ(response.header("ETag"), etag);
        }
    }
    RawResponse head = fetch("/static/large.bin", "If-Match: \"nope\"\r\n", "HEAD");
    EXPECT_EQ(head.status, 412);
    EXPECT_EQ(head.body, "");
}

TEST_F(FileServerTest, UnreadableFileIsRefused)
{
    // Root is not bound by permission bits, so the refusals below would not occur.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    // Without permissions on the file itself its facts can still be looked up, but opening it
    // fails, which gives 403.
    fs::permissions(root / "public/static/style/base.css", fs::perms::none);
    EXPECT_EQ(fetch("/static/style/base.css").status, 403);
    // Now the directory cannot be searched, so even looking up the file's facts fails, and the
    // answer is 500 instead.
    fs::permissions(root / "public/static/style", fs::perms::none);
    RawResponse response = fetch("/static/style/base.css");
    EXPECT_EQ(response.status, 500);
    EXPECT_EQ(response.body, "error 500: Failed to get information for the file due to a file system error.");
    // Without this the destructor could not enter the directory to delete it. The checks above are
    // non-fatal, so this line is reached even when one of them fails.
    fs::permissions(root / "public/static/style", fs::perms::owner_all);
}
