// Many quick changes while the loader works through them: once the writes stop and
// the loader has caught up, the collection holds exactly what the disk holds.

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "content/loader.hpp"
#include "support/loader_fixture.hpp"
#include "support/loop.hpp"
#include "support/stderr_capture.hpp"
#include "support/temp_dir.hpp"

namespace stdfs = std::filesystem;

namespace {

constexpr int FILES = 200;

std::string slugOf(int file) { return "file-" + std::to_string(file); }

constexpr int MOVING = 3;
constexpr int FILES_PER_MOVING = 4;

std::string movingSlug(int moving, int file) { return "moving-" + std::to_string(moving) + "-" + std::to_string(file); }

std::string movingVersion(int moving, int file, int round)
{
    return "title: Moving\nslug: " + movingSlug(moving, file) + "\n---\nWritten in round " + std::to_string(round) +
           ".\n";
}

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
    // Directories that move out and in as a whole, each with files two levels down.
    const std::string outside = dir / "outside";
    stdfs::create_directory(outside);
    const auto movingDirectory = [&](int moving) { return root + "/d" + std::to_string(moving) + "/m"; };
    std::map<std::pair<int, int>, std::string> movingExpected;
    for (int moving = 0; moving < MOVING; ++moving) {
        stdfs::create_directories(movingDirectory(moving) + "/deeper");
        for (int file = 0; file < FILES_PER_MOVING; ++file)
            save(movingDirectory(moving) + "/deeper/" + movingSlug(moving, file) + ".md",
                 movingExpected[{moving, file}] = movingVersion(moving, file, -1));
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
        // Whole directories out of the tree and back, edited while away; the last move of
        // each leaves it in or out.
        for (int round = 0; round < 6; ++round) {
            for (int moving = 0; moving < MOVING; ++moving) {
                const std::string away = outside + "/m" + std::to_string(moving);
                const std::string inside = movingDirectory(moving);
                stdfs::rename(inside, away);
                for (int file = 0; file < FILES_PER_MOVING; ++file)
                    save(away + "/deeper/" + movingSlug(moving, file) + ".md",
                         movingExpected[{moving, file}] = movingVersion(moving, file, round));
                if (round < 5 || moving % 2 == 0)
                    stdfs::rename(away, inside);
            }
        }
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
    // Moved out last: the odd ones.
    const std::size_t movedIn = (MOVING + 1) / 2 * FILES_PER_MOVING;
    EXPECT_EQ(pages.size(), expected.size() + movedIn + 1);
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
    for (const auto& [which, text] : movingExpected) {
        const auto [moving, file] = which;
        const auto found = pages.find(movingSlug(moving, file));
        if (moving % 2) {
            EXPECT_EQ(found, pages.end()) << movingSlug(moving, file) << " left with its directory";
            continue;
        }
        ASSERT_NE(found, pages.end()) << movingSlug(moving, file);
        EXPECT_EQ(found->second->name(), movingDirectory(moving) + "/deeper/" + movingSlug(moving, file) + ".md");
        EXPECT_EQ(found->second->contentSource(), text);
    }
    testing_support::expectServedEqualsFiles(root, pages, pageList);
}
