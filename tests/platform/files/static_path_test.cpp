/*
 * Checks how a URL path becomes a path relative to the root, using two tables. Paths in the first
 * resolve with dot segments and repeated slashes removed; those in the second climb above the root
 * or begin with two slashes, and yield no result, as does a path holding a NUL.
 */
#include "platform/files/static_path.hpp"

#include <gtest/gtest.h>

using platform::files::resolveStaticPath;

TEST(StaticPath, ResolvesBelowTheRoot)
{
    struct Case {
        std::string_view path;
        std::string resolved;
    };
    const Case cases[] = {
        {"/static/style/base.css", "static/style/base.css"},
        {"/static/", "static/"},
        {"/static", "static"},
        {"/", ""},
        {"", ""},
        {"/static/./style/./base.css", "static/style/base.css"},
        {"/static/img/../style/base.css", "static/style/base.css"},
        {"/static/../index.html", "index.html"},
        {"/static/..", ""},
        {"/static/style/..", "static/"},
        {"/static/style/.", "static/style/"},
        {"/static//style///base.css", "static/style/base.css"},
        {"/static/..hidden", "static/..hidden"},
        {"/static/...", "static/..."},
        {"/static/a b%20.css", "static/a b%20.css"},
    };
    for (const Case& c : cases) {
        auto resolved = resolveStaticPath(c.path);
        // Ends the test on a refusal, since the next line dereferences the result.
        ASSERT_TRUE(resolved) << c.path;
        EXPECT_EQ(*resolved, c.resolved) << c.path;
    }
}

TEST(StaticPath, RefusesWhatLeavesTheRoot)
{
    for (std::string_view path : {"/..", "/../etc/passwd", "/static/../../etc/passwd", "/static/../..",
                                  "/a/b/../../../x", "//etc/passwd", "../x", "/./../x"})
        EXPECT_FALSE(resolveStaticPath(path)) << path;
    // The length is explicit because a plain literal would end at the NUL and test "/static/a"
    // instead.
    EXPECT_FALSE(resolveStaticPath(std::string_view("/static/a\0.css", 14)));
}
