// The bundled example site served by the real binary: it loads cleanly, every link and
// picture its pages name answers, and it shows the cases it was written to show.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/http_client.hpp"
#include "support/server_process.hpp"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

constexpr std::uint16_t PORT = 3465;

std::size_t count(const std::string& text, const std::string& part)
{
    std::size_t found = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++found;
    return found;
}

// Site-relative addresses in href and src attributes, without fragment or query.
std::vector<std::string> internalLinks(const std::string& html)
{
    static const std::regex attribute(R"re((?:href|src)="(/[^"/][^"]*|/)")re");
    std::vector<std::string> links;
    for (std::sregex_iterator it(html.begin(), html.end(), attribute), end; it != end; ++it) {
        std::string link = (*it)[1];
        link = link.substr(0, link.find_first_of("#?"));
        links.push_back(link);
    }
    return links;
}

class ExampleSite : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::copy(exampleDir(), site.path(), fs::copy_options::recursive);
        server = std::make_unique<ServerProcess>(site.path());
        // Each of the three loaders writes one "sorted" entry when its first scan is through.
        ASSERT_TRUE(eventually([&] { return count(server->output(), "sortThings sorted: ") >= 3; }))
            << server->output();
    }

    static fs::path exampleDir() { return fs::path(PROJECT_SOURCE_DIR) / "example"; }

    // The address of every example document, by file: posts and projects under their
    // prefixes, plain pages at the root; each file is named for its slug.
    static std::map<std::string, fs::path> documents()
    {
        const std::map<std::string, std::string> prefixes{{"articles", "/posts/"}, {"projects", "/projects/"},
                                                          {"pages", "/"}};
        std::map<std::string, fs::path> found;
        for (const auto& [directory, prefix] : prefixes)
            for (const auto& entry : fs::recursive_directory_iterator(exampleDir() / directory))
                if (entry.is_regular_file())
                    found[prefix + entry.path().stem().string()] = entry.path();
        return found;
    }

    TempDir site;
    std::unique_ptr<ServerProcess> server;
};

TEST_F(ExampleSite, LoadsEveryDocumentWithoutAWarning)
{
    std::string log = server->output();
    // The content library's warnings name their source place; the runtime's own (running as root) do not.
    static const std::regex contentWarning(R"(\[warning\] \S+:\d+:)");
    EXPECT_FALSE(std::regex_search(log, contentWarning)) << log;
    EXPECT_EQ(count(log, "Could not parse"), 0u) << log;
    EXPECT_EQ(count(log, "addPage Added "), documents().size()) << log;
}

TEST_F(ExampleSite, EveryLinkFromTheHomePageAnswersAndReachesEveryDocument)
{
    std::set<std::string> seen{"/"};
    std::deque<std::string> queue{"/"};
    while (!queue.empty()) {
        std::string path = queue.front();
        queue.pop_front();
        HttpResponse answer = httpGet(PORT, path);
        ASSERT_EQ(answer.status, 200) << path;
        if (answer.header("Content-Type").value_or("").starts_with("text/html"))
            for (const auto& link : internalLinks(answer.body))
                if (seen.insert(link).second)
                    queue.push_back(link);
    }
    for (const auto& [address, file] : documents())
        EXPECT_TRUE(address == "/index" || seen.count(address)) << address << " is linked from nowhere";
    for (const char* always : {"/static/style/base.css", "/static/style/highlight.css", "/static/style/old.css",
                               "/static/img/logo.png"})
        EXPECT_TRUE(seen.count(always)) << always;
}

TEST_F(ExampleSite, ServesEveryDocumentsSourceAsWritten)
{
    for (const auto& [address, file] : documents()) {
        HttpResponse answer = httpGet(PORT, address + ".md");
        EXPECT_EQ(answer.status, 200) << address;
        EXPECT_EQ(answer.body, readFile(file)) << address;
    }
}

TEST_F(ExampleSite, PostListShowsTheExampleCases)
{
    std::string list = httpGet(PORT, "/posts/").body;
    std::vector<std::string> order;
    for (const auto& link : internalLinks(list))
        if (link.starts_with("/posts/") && link != "/posts/")
            order.push_back(link);
    // Dates written as plain timestamps sort the list; a date read wrongly would put its post last.
    EXPECT_EQ(order, (std::vector<std::string>{"/posts/winter-cycling", "/posts/a-tiny-shell-trick",
                                               "/posts/notes-on-headings", "/posts/first-steps"}));
    EXPECT_EQ(count(list, ", updated on "), 1u);
    EXPECT_EQ(count(list, "<p>&hellip;</p>"), 1u) << "the post that begins with a heading has no excerpt";

    std::string code = httpGet(PORT, "/posts/a-tiny-shell-trick").body;
    EXPECT_NE(code.find("class=\"sourceCode"), std::string::npos);
}

}  // namespace
