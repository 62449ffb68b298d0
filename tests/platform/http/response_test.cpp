/*
 * Checks how an answer is built in memory and how its head is turned into bytes. The first tests
 * drive Response alone: its fields, its status, and a body that is written whole, shared with an
 * owner or opened as a stream. The GatheredBody tests look at the pieces that forEachPiece hands
 * out and at what a cleared body keeps. The Serializer tests pass a filled Response to framingOf,
 * whose result writeHead takes as its last argument. No socket takes part, so whole heads can be
 * compared byte for byte.
 */
#include "platform/http/response.hpp"
#include "platform/http/serializer.hpp"

#include <gtest/gtest.h>

using namespace platform::http;

TEST(ResponseHeaders, SetReplacesWithoutCaseAndKeepsOrder)
{
    Response response;
    response.setHeader("Cache-Control", "public");
    response.setHeader("X-One", "1");
    // Replacing keeps the place of the first call but takes the name's spelling from the last one,
    // which is why the text below starts with a lower-case "cache-control".
    response.setHeader("cache-control", "no-store");
    EXPECT_EQ(response.header("CACHE-CONTROL"), "no-store");
    EXPECT_EQ(response.header("x-one"), "1");
    EXPECT_FALSE(response.header("X-Two"));
    EXPECT_EQ(response.fieldText(), "cache-control: no-store\r\nX-One: 1\r\n");
    response.setContentType("text/plain");
    EXPECT_EQ(response.header("Content-Type"), "text/plain");
}

TEST(ResponseHeaders, RefusesWhatWouldBreakTheAnswer)
{
    Response response;
    EXPECT_THROW(response.setHeader("", "x"), std::invalid_argument);
    EXPECT_THROW(response.setHeader("Bad Name", "x"), std::invalid_argument);
    EXPECT_THROW(response.setHeader("Bad:Name", "x"), std::invalid_argument);
    // A line break in a value would end the field and let the rest pass as a field of its own,
    // here Set-Cookie.
    EXPECT_THROW(response.setHeader("X", "a\r\nSet-Cookie: y"), std::invalid_argument);
    EXPECT_THROW(response.setHeader("X", "a\nb"), std::invalid_argument);
    // The length of 3 has to be given, because a view made from the bare literal would stop at the
    // zero byte and hold only "a".
    EXPECT_THROW(response.setHeader("X", std::string_view("a\0b", 3)), std::invalid_argument);
    // Both framing fields follow from the body and the HTTP version when the head is written, so a
    // handler may not set them, in whatever case.
    EXPECT_THROW(response.setHeader("Content-Length", "3"), std::invalid_argument);
    EXPECT_THROW(response.setHeader("transfer-encoding", "chunked"), std::invalid_argument);
    EXPECT_THROW(response.setStatus(99), std::invalid_argument);
    EXPECT_THROW(response.setStatus(600), std::invalid_argument);
    // A refused call must leave nothing behind, not even the name.
    EXPECT_EQ(response.fieldText(), "");
}

TEST(ResponseBody, AnsweringOnceAndDiscarding)
{
    Response response;
    EXPECT_FALSE(response.answered());
    response.setHeader("Cache-Control", "public");
    response.write("hello");
    EXPECT_TRUE(response.answered());
    EXPECT_EQ(response.wholeBody(), "hello");
    // A response has one body: once it was written whole, it cannot become a stream.
    EXPECT_THROW(response.openStream(), std::logic_error);

    response.setStatus(404);
    // Only the body goes; status and fields stay. That they are still set while answered() is
    // false shows that they do not count as an answer.
    response.discardBody();
    EXPECT_FALSE(response.answered());
    EXPECT_EQ(response.status(), 404);
    EXPECT_EQ(response.header("Cache-Control"), "public");

    response.clear();
    EXPECT_EQ(response.status(), 200);
    EXPECT_EQ(response.fieldText(), "");
}

TEST(ResponseBody, SharedBodyKeepsItsOwnerUntilCleared)
{
    auto text = std::make_shared<const std::string>("the document");
    std::weak_ptr<const std::string> watch = text;
    Response response;
    response.writeShared(*text, text);
    // From here on the response holds the last reference. Had it kept only the view, the text
    // would be freed now and wholeBody() would read dead memory.
    text.reset();
    ASSERT_FALSE(watch.expired());
    EXPECT_EQ(response.wholeBody(), "the document");
    response.clear();
    EXPECT_TRUE(watch.expired());
}

TEST(GatheredBody, CopiesSmallPiecesTogetherAndReferencesLargeStableOnes)
{
    GatheredBody body;
    // Exactly the minimum length, so this also pins down that the limit itself is already
    // referenced.
    const std::string large(GatheredBody::REFERENCE_MINIMUM, 'L');
    std::string small = "abc";
    body.write(small);
    small = "xyz";  // the copy must not see this
    // Stable but short, so it is copied too and joins "abc" in one piece.
    body.writeStable("def");
    body.writeStable(large);
    body.write("ghi");
    body.write("");

    std::vector<std::string_view> pieces;
    body.forEachPiece([&](std::string_view piece) { pieces.push_back(piece); });
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[0], "abcdef");
    // Equal addresses prove that the text was not copied, which also means that a caller must keep
    // it alive as long as the body.
    EXPECT_EQ(pieces[1].data(), large.data());
    EXPECT_EQ(pieces[2], "ghi");
    // The 9 is three copied texts of three bytes; the empty write adds neither bytes nor a piece.
    EXPECT_EQ(body.size(), 9 + large.size());
}

TEST(GatheredBody, CopiesLongerThanABlockArriveWhole)
{
    GatheredBody body;
    std::string expected;
    // Two parts of two thirds of a block make four thirds, so the second write cannot fit into
    // what the first one left of its block.
    for (char fill : {'a', 'b', 'c'}) {
        std::string part(GatheredBody::BLOCK_SIZE * 2 / 3, fill);
        body.write(part);
        expected += part;
    }
    for (int answer = 0; answer < 2; ++answer) {
        std::string gathered;
        body.forEachPiece([&](std::string_view piece) {
            EXPECT_LE(piece.size(), GatheredBody::BLOCK_SIZE);
            gathered += piece;
        });
        EXPECT_EQ(gathered, expected);
        EXPECT_EQ(body.size(), expected.size());
        // The next answer reuses what clear() kept and must not see the old bytes.
        body.clear();
        EXPECT_TRUE(body.empty());
        // Sets up the second pass, which expects just these four bytes.
        expected = "next";
        body.write(expected);
    }
}

namespace {

// Takes the context by value and fixes server name and date, so that the expected heads are
// constant; the other settings stay as the caller chose them. The framing is worked out for the
// same version that goes into the head.
std::string head(const Response& response, AnswerContext context)
{
    context.serverName = "srv";
    context.date = "Sun, 06 Nov 1994 08:49:37 GMT";
    std::string out;
    writeHead(out, response, context, framingOf(response, context.version));
    return out;
}

}  // namespace

TEST(Serializer, HeadCarriesServerDateKeepAliveAndFraming)
{
    Response response;
    response.setHeader("Content-Type", "text/plain");
    response.write("hello");
    // Keeping the connection is the default in HTTP/1.1, so no Connection field is sent; HTTP/1.0
    // below has to be told. The status line says HTTP/1.1 to both.
    EXPECT_EQ(head(response, {.version = 11, .keepAlive = true, .keepAliveSeconds = 60}),
              "HTTP/1.1 200 OK\r\nServer: srv\r\nDate: Sun, 06 Nov 1994 08:49:37 GMT\r\n"
              "Keep-Alive: timeout=60\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n\r\n");
    EXPECT_EQ(head(response, {.version = 10, .keepAlive = true, .keepAliveSeconds = 10}),
              "HTTP/1.1 200 OK\r\nServer: srv\r\nDate: Sun, 06 Nov 1994 08:49:37 GMT\r\n"
              "Connection: keep-alive\r\nKeep-Alive: timeout=10\r\nContent-Type: text/plain\r\n"
              "Content-Length: 5\r\n\r\n");
    EXPECT_EQ(head(response, {.version = 11, .keepAlive = false}),
              "HTTP/1.1 200 OK\r\nServer: srv\r\nDate: Sun, 06 Nov 1994 08:49:37 GMT\r\n"
              "Connection: close\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n\r\n");
}

TEST(Serializer, FramingFollowsBodyStatusAndVersion)
{
    Response whole;
    whole.write("x");
    EXPECT_EQ(framingOf(whole, 11), Framing::length);
    EXPECT_EQ(framingOf(whole, 10), Framing::length);

    Response stream;
    stream.openStream().write("x");
    // A stream's length is unknown when its head is written. HTTP/1.0 has no chunked coding, so
    // there only the end of the connection can mark the end of the body.
    EXPECT_EQ(framingOf(stream, 11), Framing::chunked);
    EXPECT_EQ(framingOf(stream, 10), Framing::close);

    for (int status : {304, 204, 101}) {
        Response bodiless;
        bodiless.setStatus(status);
        // Even an answer that was given a body, if an empty one, gets no framing with these
        // statuses, and so no "Content-Length: 0" either.
        bodiless.write("");
        EXPECT_EQ(framingOf(bodiless, 11), Framing::none) << status;
        EXPECT_EQ(head(bodiless, {}).find("Content-Length"), std::string::npos) << status;
    }
}

TEST(ResponseHeaders, ValueTakenFromTheHeadersThemselves)
{
    Response response;
    response.setHeader("A", "first value, long enough to need the heap");
    response.setHeader("B", "b");
    // The value is read from the very response being changed, so setHeader must cope with an
    // argument that may refer to its own storage. The second call does the same in the other
    // direction.
    response.setHeader("B", *response.header("A"));
    response.setHeader("A", *response.header("B"));
    EXPECT_EQ(response.fieldText(),
              "A: first value, long enough to need the heap\r\nB: first value, long enough to need the heap\r\n");
}
