/*
 * Checks how a request path picks a route and what the handler gets to see. The RouteMatch tests
 * call match directly with a pattern and a path, and RouterPatterns shows which patterns are
 * refused at registration. The RouterDispatch tests send requests through a Router whose handlers
 * add to a shared log, so that the order of the handlers that ran can be compared. Dispatch tries
 * the matching routes in turn until one has answered, and returns whether one did.
 */
#include "platform/http/request.hpp"
#include "platform/http/response.hpp"
#include "platform/http/router.hpp"

#include <gtest/gtest.h>

#include <map>

using namespace platform::http;

namespace {

// Reads only the first params.size items, since the rest of the array is not bound. The map owns
// its strings and sorts them, so the order of binding does not matter to the comparison.
std::map<std::string, std::string> bound(const RouteParams& params)
{
    std::map<std::string, std::string> result;
    for (std::size_t i = 0; i < params.size; ++i)
        result[std::string(params.items[i].first)] = params.items[i].second;
    return result;
}

}  // namespace

TEST(RouteMatch, MatchesAndBinds)
{
    struct Case {
        std::string_view pattern;
        std::string_view path;
        std::map<std::string, std::string> params;
    };
    // A placeholder takes one whole segment as it stands: match decodes nothing, so "/a b%" binds
    // "a b%". A star at the end takes any rest, slashes or nothing at all, and binds no parameter.
    // Inside a pattern, as in "/a*b", the star is an ordinary character.
    const Case cases[] = {
        {"/", "/", {}},
        {"/posts/", "/posts/", {}},
        {"/posts/:slug", "/posts/first-steps", {{"slug", "first-steps"}}},
        {"/posts/:slug", "/posts/x.md", {{"slug", "x.md"}}},
        {"/posts/:slug", "/posts/.html", {{"slug", ".html"}}},
        {"/:slug", "/index", {{"slug", "index"}}},
        {"/:slug", "/a b%", {{"slug", "a b%"}}},
        {"/:a/:b_2", "/x/y", {{"a", "x"}, {"b_2", "y"}}},
        {"/:a/", "/x/", {{"a", "x"}}},
        {"/static/*", "/static/", {}},
        {"/static/*", "/static/style/base.css", {}},
        {"/static/*", "/static/../x", {}},
        {"*", "", {}},
        {"*", "/anything/at/all", {}},
        {"/a*b", "/a*b", {}},
    };
    for (const Case& c : cases) {
        RouteParams params;
        EXPECT_TRUE(match(c.pattern, c.path, params)) << c.pattern << " " << c.path;
        EXPECT_EQ(bound(params), c.params) << c.pattern << " " << c.path;
    }
}

TEST(RouteMatch, RefusesWhatDoesNotMatch)
{
    struct Case {
        std::string_view pattern;
        std::string_view path;
    };
    const Case cases[] = {
        {"/", ""},
        {"/", "/x"},
        {"/posts/", "/posts"},
        {"/posts/", "/Posts/"},
        {"/posts/:slug", "/posts/"},
        {"/posts/:slug", "/posts/x/"},
        {"/posts/:slug", "/posts/a/b"},
        {"/:slug", "/"},
        {"/:slug", "/a/b"},
        {"/static/*", "/static"},
        {"/static/*", "/stati"},
        {"/:a/:b", "/x"},
        {"/a*b", "/axb"},
        {"/posts", "/posts/"},
    };
    for (const Case& c : cases) {
        RouteParams params;
        // Only the result is checked; what a failed match leaves in params is not laid down here.
        EXPECT_FALSE(match(c.pattern, c.path, params)) << c.pattern << " " << c.path;
    }
}

TEST(RouterPatterns, RefusesBrokenPlaceholders)
{
    Router router;
    Handler nothing = [](Request&, Response&) {};
    // The refused patterns have a placeholder without a name, one followed by something other than
    // a slash, or nine placeholders. Eight are still accepted below, and a name may be a digit.
    for (std::string pattern : {"/:", "/:/x", "/:a.html", "/:a-:b", "/:a:b", "/:1/:2/:3/:4/:5/:6/:7/:8/:9"})
        EXPECT_THROW(router.get(pattern, nothing), std::invalid_argument) << pattern;
    EXPECT_NO_THROW(router.get("/:1/:2/:3/:4/:5/:6/:7/:8", nothing));
}

// The handlers capture the fixture, so they may run only while it lives. The log belongs to the
// fixture as well and is emptied before each dispatch, so it shows the handlers of the last
// request only.
class RouterDispatch : public ::testing::Test {
protected:
    // Registers a route whose handler logs its name and answers when told to.
    void route(std::string pattern, std::string name, bool answers = true)
    {
        router.get(std::move(pattern), [this, name, answers](Request& request, Response& response) {
            // For a route without a slug the parameter reads as empty, which gives entries such as
            // "list()".
            ran.push_back(name + "(" + std::string(request.param("slug")) + ")");
            if (answers)
                response.write(name);
        });
    }

    // The response is dropped on return; tests judge a request by the result and by the log.
    bool dispatch(std::string_view method, std::string_view target)
    {
        Request request(method, target);
        Response response;
        ran.clear();
        return router.dispatch(request, response);
    }

    Router router;
    std::vector<std::string> ran;
};

TEST_F(RouterDispatch, FirstAnsweringRouteInRegistrationOrderWins)
{
    route("/posts/:slug", "post");
    route("/posts/", "list");
    route("/static/*", "static", false);
    route("/:slug", "page");
    route("/", "home");

    // The path is decoded before matching, so %2D reaches the handler as a hyphen.
    EXPECT_TRUE(dispatch("GET", "/posts/first%2Dsteps"));
    EXPECT_EQ(ran, (std::vector<std::string>{"post(first-steps)"}));
    EXPECT_TRUE(dispatch("GET", "/posts/"));
    EXPECT_EQ(ran, (std::vector<std::string>{"list()"}));
    // Without the final slash "/posts/" does not match, and the path falls through to "/:slug".
    EXPECT_TRUE(dispatch("GET", "/posts"));
    EXPECT_EQ(ran, (std::vector<std::string>{"page(posts)"}));
    EXPECT_TRUE(dispatch("GET", "/"));
    EXPECT_EQ(ran, (std::vector<std::string>{"home()"}));
    // A handler that answers nothing lets the next matching route run.
    EXPECT_TRUE(dispatch("GET", "/static"));
    EXPECT_EQ(ran, (std::vector<std::string>{"page(static)"}));
    // The static route runs but does not answer, and "/:slug" cannot take two segments, so the
    // request stays unanswered although a handler ran.
    EXPECT_FALSE(dispatch("GET", "/static/missing.css"));
    EXPECT_EQ(ran, (std::vector<std::string>{"static()"}));
    // The decoded path has three segments.
    EXPECT_FALSE(dispatch("GET", "/posts/a%2Fb"));
    EXPECT_FALSE(dispatch("GET", "/posts/x/"));
}

TEST_F(RouterDispatch, HeadRunsGetRoutesAndOtherMethodsNone)
{
    route("/:slug", "page");
    EXPECT_TRUE(dispatch("HEAD", "/x"));
    EXPECT_EQ(ran, (std::vector<std::string>{"page(x)"}));
    // Method names are compared with case, so "get" finds no route either.
    for (std::string_view method : {"POST", "PUT", "DELETE", "OPTIONS", "get"}) {
        EXPECT_FALSE(dispatch(method, "/x")) << method;
        EXPECT_TRUE(ran.empty()) << method;
    }
}

TEST_F(RouterDispatch, ParametersAreThoseOfTheRouteThatRuns)
{
    route("/:slug/:other", "two", false);
    router.get("/:other/*", [this](Request& request, Response& response) {
        // The first route bound slug to "a" and passed. This one binds only other, so a slug seen
        // here would be left over from the earlier match.
        ran.push_back(request.hasParam("slug") ? "slug kept" : "slug cleared");
        // An empty body is still an answer, so dispatch returns true.
        response.write("");
    });
    EXPECT_TRUE(dispatch("GET", "/a/b"));
    EXPECT_EQ(ran, (std::vector<std::string>{"two(a)", "slug cleared"}));
}
