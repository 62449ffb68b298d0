// Many quick changes while the loader works through them: once the writes stop and
// the loader has caught up, the collection holds exactly what the disk holds.

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "content/loader.hpp"
#include "support/loop.hpp"
#include "support/stderr_capture.hpp"
#include "support/temp_dir.hpp"

namespace stdfs = std::filesystem;

namespace {

constexpr int FILES = 200;

std::string slugOf(int file) { return "file-" + std::to_string(file); }

std::string version(int file, int number)
{
    return "title: File " + std::to_string(file) + "\nslug: " + slugOf(file) + "\n---\nVersion " +
           std::to_string(number) + " of file " + std::to_string(file) + ".\n";
}

// Writes the way most programs do: truncate, then write.
void save(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

}  // namespace

TEST(LoaderStress, EndsWithEveryFileInItsLastVersion)
{
    testing_support::StderrCapture captured;
    TempDir dir;
    const auto previous = stdfs::current_path();
    stdfs::current_path(dir.path());
    const std::string root = dir / "pages";

    std::vector<std::string> paths;
    for (int file = 0; file < FILES; ++file) {
        const std::string directory = root + "/d" + std::to_string(file % 5) + "/e" + std::to_string(file % 2);
        stdfs::create_directories(directory);
        paths.push_back(directory + "/" + slugOf(file) + ".md");
    }
    // A quarter is there before the start, so the first scan has work too.
    std::map<int, std::string> expected;
    for (int file = 0; file < FILES; file += 4)
        save(paths[file], expected[file] = version(file, 0));

    // Every step ends with the file's last version in `expected`, or without the file.
    auto writeAll = [&] {
        for (int file = 0; file < FILES; ++file)
            save(paths[file], expected[file] = version(file, 1));
        for (int file = 0; file < FILES; ++file)
            save(paths[file], expected[file] = version(file, 2));
        for (int file = 0; file < FILES; file += 3) {
            // An atomic save: a temporary file beside the document, renamed over it.
            const std::string temporary = stdfs::path(paths[file]).replace_filename(".swp-" + slugOf(file)).string();
            save(temporary, expected[file] = version(file, 3));
            stdfs::rename(temporary, paths[file]);
        }
        for (int file = 0; file < FILES; file += 5) {
            stdfs::remove(paths[file]);
            expected.erase(file);
        }
        for (int file = 1; file < FILES; file += 7)
            save(paths[file], expected[file] = version(file, 4));
    };

    platform::Tasks tasks;
    Collection<Page> pages;
    DisplayList<Page> pageList;
    tasks.spawn(initPages<Page, ByTitle>(tasks, pages, pageList, "pages"));
    runTest(
        tasks,
        [&]() -> boost::asio::awaitable<void> {
            const bool scanned = co_await eventually([&] { return pageList != nullptr; });
            EXPECT_TRUE(scanned);
            std::atomic<bool> written = false;
            std::jthread writer([&] {
                writeAll();
                written = true;
            });
            const bool finished = co_await eventually([&] { return written.load(); }, 120s);
            EXPECT_TRUE(finished);
            writer.join();
            // Changes are handled in order, so once this one is in, every earlier one is.
            moveIn(dir / "staging", root + "/last.md", "title: Last\nslug: last\n---\nThe end.\n");
            const bool caughtUp = co_await eventually([&] { return pages.count("last") == 1; }, 240s);
            EXPECT_TRUE(caughtUp);
        }(),
        300s);
    stdfs::current_path(previous);

    EXPECT_EQ(captured.text().find("Task terminated"), std::string::npos);
    EXPECT_EQ(pages.size(), expected.size() + 1);
    ASSERT_TRUE(pageList);
    EXPECT_EQ(pageList->size(), pages.size());
    for (int file = 0; file < FILES; ++file) {
        const auto found = pages.find(slugOf(file));
        if (!expected.count(file)) {
            EXPECT_EQ(found, pages.end()) << paths[file] << " was removed";
            continue;
        }
        ASSERT_NE(found, pages.end()) << paths[file];
        EXPECT_EQ(found->second->name(), paths[file]);
        EXPECT_EQ(found->second->contentSource(), expected[file]) << paths[file];
    }
}
