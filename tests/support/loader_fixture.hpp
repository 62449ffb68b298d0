#pragma once
// A pages loader run on the real event loop in a site of its own, with its log
// entries captured and read back for comparison.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <gtest/gtest.h>

#include "content/loader.hpp"
#include "content/page.hpp"
#include "platform/os/tasks.hpp"
#include "support/stderr_capture.hpp"
#include "support/temp_dir.hpp"

namespace testing_support {

// A document file's text.
std::string document(std::string_view title, std::string_view slug, std::string_view body = "Body.");

// An address as the display list's log entry writes it.
std::string hex(const void* address);

// The loader's entries as "level function message", made comparable: the display
// list's addresses become X, and the runs of entries that follow the map's own order
// (which follows no rule) are sorted.
std::vector<std::string> canonical(std::vector<std::string> lines);

// The entries a test expects, built step by step.
struct Expected {
    Expected& entry(std::string_view level, std::string_view function, std::string_view message);
    Expected& routine(std::string_view message) { return entry("all", "initPages", message); }
    Expected& warning(std::string_view message) { return entry("warning", "initPages", message); }
    // The two entries that open every change.
    Expected& change(const std::string& path, std::string_view kind);
    // The state dump, with the map's documents as name and slug.
    Expected& state(const std::vector<std::pair<std::string, std::string>>& documents);

    std::vector<std::string> lines;
};

// Compares the collection with the loadable files below the directory (those that hold
// a "slug: " line and the header delimiter line; links to directories are not followed):
// every document is one such file's, in its text of now, under the slug it declares; every
// slug that such a file declares is served, by the only file that declares it or by one of
// those that do; no file answers under two slugs; and the display list holds exactly the
// collection's documents.
void expectServedEqualsFiles(const std::string& directory, const Collection<Page>& pages,
                             const DisplayList<Page>& list);

class LoaderTest : public ::testing::Test {
protected:
    LoaderTest();
    ~LoaderTest() override;

    std::string page(std::string_view name) const { return pagesDir + "/" + std::string(name); }

    void startPages(std::chrono::milliseconds converterTimeLimit = CONVERTER_TIME_LIMIT);
    void run(std::function<boost::asio::awaitable<void>()> steps);

    // The loader's own entries so far, as "level function message".
    std::vector<std::string> lines() const;
    std::size_t count(std::string_view prefix) const;
    // The message of the first warning that begins with the text; a failure when there is none.
    std::string warning(std::string_view begin) const;

    // Waits until the loader has made `total` entries that begin with the prefix.
    boost::asio::awaitable<void> reach(std::string prefix, std::size_t total);
    // Waits until the display list has been built `total` times.
    boost::asio::awaitable<void> sorted(std::size_t total);
    // Waits until the task runtime has reported a task ended by an error.
    boost::asio::awaitable<void> taskEnded();

    // Compares the loader's entries from the mark on with the expected ones.
    void expectSince(std::size_t mark, const Expected& expected) const;
    // The map as "slug=name " pairs in slug order.
    std::string slugs() const;

    StderrCapture captured;
    TempDir dir;
    const std::string site = dir / "site";
    // Outside the content directory, on the same file system, for files to move in.
    const std::string staging = dir / "staging";
    const std::string pagesDir = site + "/pages";
    const std::filesystem::path previous;
    Collection<Page> pages;
    DisplayList<Page> pageList;
    platform::Tasks tasks;
};

}  // namespace testing_support
