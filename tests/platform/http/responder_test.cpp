/*
 * Drives a Responder directly, without a network, and checks how the outcome of a route handler
 * becomes a response. Each test adds routes to a shared Router, sends a request through the
 * responder, then looks at the response and at what the recording error page was told. The cases
 * cover plain answers, unanswered requests, thrown errors, failures after streaming has begun, bad
 * targets and an error page that itself fails.
 */
#include "platform/http/request.hpp"
#include "platform/http/responder.hpp"
#include "platform/http/response.hpp"
#include "platform/http/router.hpp"

#include <gtest/gtest.h>

using namespace platform::http;

namespace {

// Records what the error page was told and answers with it.
struct RecordingErrorPage {
    void operator()(Request&, Response& response, const ErrorInfo& error)
    {
        // Stores a copy, so the details can still be inspected after the responder has returned.
        calls.push_back(error);
        response.setContentType("text/html");
        response.write("<error " + std::to_string(error.code) + ": " + error.message + ">");
    }
    std::vector<ErrorInfo> calls;
};

class ResponderTest : public ::testing::Test {
protected:
    // Sends one request through the fixture's responder. The response and the recorded calls are
    // cleared first, so a test may call this repeatedly and each time see only the latest outcome;
    // routes stay.
    Response& respond(std::string_view method, std::string_view target, bool withHost = true)
    {
        request.begin(method, target, 11);
        if (withHost)
            request.addHeader("Host", "example.org");
        response.clear();
        page.calls.clear();
        responder.respond(request, response);
        return response;
    }

    Router router;
    RecordingErrorPage page;
    // Declared after the router and the page it uses, as members are initialized in order. The
    // lambda forwards to the page member; handing over the page itself could leave the calls
    // recorded in a copy.
    Responder responder{router, [this](Request& q, Response& r, const ErrorInfo& e) { page(q, r, e); }};
    Request request;
    Response response;
};

}  // namespace

TEST_F(ResponderTest, AnsweredRequestsSkipTheErrorPage)
{
    router.get("/ok", [](Request&, Response& response) { response.write("fine"); });
    respond("GET", "/ok");
    EXPECT_EQ(response.status(), 200);
    EXPECT_EQ(response.wholeBody(), "fine");
    EXPECT_TRUE(page.calls.empty());
}

TEST_F(ResponderTest, NoAnswerIs404AndKeepsHeadersSetOnTheWay)
{
    // Sets a header but writes nothing, so the route matches and the request still counts as
    // unanswered.
    router.get("/projects/:slug", [](Request&, Response& response) { response.setHeader("Cache-Control", "public"); });
    respond("GET", "/projects/missing");
    EXPECT_EQ(response.status(), 404);
    EXPECT_EQ(response.header("Cache-Control"), "public");
    EXPECT_EQ(response.wholeBody(), "<error 404: Not Found>");
    ASSERT_EQ(page.calls.size(), 1u);
    // The page gets a failure object even though no handler threw.
    EXPECT_FALSE(page.calls[0].failure == nullptr);
    EXPECT_EQ(page.calls[0].debugMessage, "");

    // No POST route exists, and the outcome is the same 404 as for a route that matched without
    // answering.
    respond("POST", "/projects/x");
    EXPECT_EQ(response.status(), 404);
    EXPECT_EQ(page.calls.at(0).message, "Not Found");
}

TEST_F(ResponderTest, HttpErrorKeepsStatusMessageAndHeadersButNotTheBody)
{
    router.get("/:slug", [](Request&, Response& response) {
        response.setHeader("Cache-Control", "public");
        // Must give way to the error page's own type, while Cache-Control survives.
        response.setHeader("Content-Type", "text/markdown");
        throw HttpError(404, "Page not found");
    });
    // Without a message of its own the error takes the standard phrase, here "Forbidden".
    router.get("/x/:slug", [](Request&, Response&) { throw HttpError(403); });
    respond("GET", "/missing");
    EXPECT_EQ(response.status(), 404);
    EXPECT_EQ(response.header("Cache-Control"), "public");
    EXPECT_EQ(response.header("Content-Type"), "text/html");
    EXPECT_EQ(response.wholeBody(), "<error 404: Page not found>");

    respond("GET", "/x/y");
    EXPECT_EQ(response.status(), 403);
    EXPECT_EQ(page.calls.at(0).message, "Forbidden");
}

TEST_F(ResponderTest, OtherFailuresAre500)
{
    router.get("/a", [](Request&, Response& response) {
        // This text must be gone from the final body, which holds the error page's output alone.
        response.write("half");
        throw std::runtime_error("disk on fire");
    });
    // Not derived from std::exception, so a handler for that type alone would miss it.
    router.get("/b", [](Request&, Response&) { throw 42; });
    for (std::string_view target : {"/a", "/b"}) {
        respond("GET", target);
        EXPECT_EQ(response.status(), 500) << target;
        ASSERT_EQ(page.calls.size(), 1u);
        EXPECT_EQ(page.calls[0].message, "Internal Server Error");
        EXPECT_EQ(page.calls[0].debugMessage, "");
        EXPECT_EQ(response.wholeBody(), "<error 500: Internal Server Error>");
    }
}

TEST_F(ResponderTest, ErrorDetailsFillTheDebugMessage)
{
    // The last argument turns on error details; with it the exception's text reaches debugMessage,
    // which stays empty in the tests above.
    Responder detailed{router, [this](Request& q, Response& r, const ErrorInfo& e) { page(q, r, e); }, true};
    router.get("/a", [](Request&, Response&) { throw std::runtime_error("disk on fire"); });
    request.begin("GET", "/a", 10);
    detailed.respond(request, response);
    ASSERT_EQ(page.calls.size(), 1u);
    EXPECT_EQ(page.calls[0].debugMessage, "disk on fire");
}

TEST_F(ResponderTest, FailureAfterTheStreamOpenedTruncates)
{
    router.get("/page", [](Request&, Response& response) {
        // Once the stream is open the failure can no longer become an error page: the status stays
        // 200, the 6 bytes of "<html>" remain and the response is marked as truncated.
        response.openStream().write("<html>");
        throw std::runtime_error("view broke");
    });
    respond("GET", "/page");
    EXPECT_TRUE(page.calls.empty());
    EXPECT_EQ(response.status(), 200);
    EXPECT_TRUE(response.truncated());
    EXPECT_EQ(response.stream().size(), 6u);
}

TEST_F(ResponderTest, MalformedTargetsAndMissingHostAre400)
{
    // Would answer any GET that reaches it, so a 400 shows that the request was refused before the
    // handler could answer.
    router.get("/*", [](Request&, Response& response) { response.write("any"); });
    for (std::string_view target : {"/a%zz", "/%", "/a%2", "nopath", "*"}) {
        respond("GET", target);
        EXPECT_EQ(response.status(), 400) << target;
        EXPECT_EQ(page.calls.size(), 1u) << target;
    }
    respond("GET", "/fine", false);
    EXPECT_EQ(response.status(), 400);
    // Built by hand because respond() passes 11. With 10 the same request without a Host is
    // accepted.
    request.begin("GET", "/fine", 10);
    response.clear();
    responder.respond(request, response);
    EXPECT_EQ(response.status(), 200);
}

TEST_F(ResponderTest, BrokenErrorPageFallsBackOnPlainText)
{
    // No route is registered, so the 404 calls this page, which fails with its stream already
    // open. Unlike a handler's open stream, this one is discarded: the answer becomes a whole
    // plain-text body that keeps the original 404.
    Responder broken{router, [](Request&, Response& response, const ErrorInfo&) {
                         response.openStream().write("<partial");
                         throw std::runtime_error("error view broke");
                     }};
    request.begin("GET", "/nothing", 10);
    broken.respond(request, response);
    EXPECT_EQ(response.status(), 404);
    EXPECT_EQ(response.body(), Response::Body::whole);
    EXPECT_EQ(response.wholeBody(), "404 Not Found\n");
    EXPECT_EQ(response.header("Content-Type"), "text/plain; charset=UTF-8");
}
