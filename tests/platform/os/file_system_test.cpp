/*
 * Checks the path and directory helpers against real entries in a temporary directory, which the
 * standard library sets up and the helpers then read or extend. Failures are compared as complete
 * messages, so the action, the path and the system's reason are all fixed by the tests. Symbolic
 * links, dangling ones included, get cases of their own because the helpers look through them.
 */
#include "platform/os/file_system.hpp"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

using namespace platform;

namespace {

// Turns the failure into a string, so that a call which wrongly succeeds shows up as "no error" in
// the comparison. Exceptions other than std::system_error pass through and fail the test.
std::string errorOf(auto call)
{
    try {
        call();
    } catch (const std::system_error& error) {
        return error.what();
    }
    return "no error";
}

}  // namespace

TEST(JoinPath, AddsOneSlashUnlessThePathEndsInOneOrIsEmpty)
{
    // Joining is purely textual: "../b" and a double slash stay as they are, and an empty name
    // still adds the slash, so "a" and "" give "a/".
    struct Case {
        const char* path;
        const char* name;
        const char* joined;
    } cases[] = {
        {"/srv/site", "pages", "/srv/site/pages"},
        {"/", "pages", "/pages"},
        {"", "pages", "pages"},
        {"/srv/site/", "pages", "/srv/site/pages"},
        {"a//", "b", "a//b"},
        {"a", "../b", "a/../b"},
        {"a", "", "a/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fs::joinPath(c.path, c.name), c.joined) << c.path << " + " << c.name;
}

TEST(WorkingDirectory, IsTheAbsoluteResolvedCurrentDirectory)
{
    TempDir dir;
    std::filesystem::create_directory(dir / "real");
    std::filesystem::create_directory_symlink(dir / "real", dir / "link");
    const auto before = std::filesystem::current_path();
    std::filesystem::current_path(dir / "link");
    const std::string cwd = fs::workingDirectory();
    // The working directory belongs to the whole process, so it is put back before the check.
    std::filesystem::current_path(before);
    EXPECT_EQ(cwd, dir / "real");
}

TEST(Exists, FollowsLinksAndNeverFails)
{
    TempDir dir;
    writeFile(dir / "file", "x");
    std::filesystem::create_directory(dir / "sub");
    std::filesystem::create_symlink(dir / "sub", dir / "to-sub");
    std::filesystem::create_symlink(dir / "gone", dir / "dangling");

    EXPECT_TRUE(fs::exists(dir / "file"));
    EXPECT_TRUE(fs::exists(dir / "sub"));
    EXPECT_TRUE(fs::exists(dir / "to-sub"));
    EXPECT_FALSE(fs::exists(dir / "dangling"));
    EXPECT_FALSE(fs::exists(dir / "missing"));
    // Here the system reports that a component is not a directory, a different error from a
    // missing entry, and the answer is still false.
    EXPECT_FALSE(fs::exists(dir / "file/below-a-file"));
    EXPECT_FALSE(fs::exists(""));
}

TEST(CreateDirectory, CreatesOneLevelAndNamesThePathOnFailure)
{
    TempDir dir;
    fs::createDirectory(dir / "new");
    EXPECT_TRUE(std::filesystem::is_directory(dir / "new"));

    EXPECT_EQ(errorOf([&] { fs::createDirectory(dir / "new"); }),
              "Cannot create directory " + (dir / "new") + ": File exists");
    // Only the last component is created; a missing parent is an error.
    EXPECT_EQ(errorOf([&] { fs::createDirectory(dir / "missing/child"); }),
              "Cannot create directory " + (dir / "missing/child") + ": No such file or directory");
}

TEST(ListDirectory, GivesEveryEntryWithWhetherItLeadsToADirectory)
{
    TempDir dir;
    writeFile(dir / "file.md", "x");
    writeFile(dir / ".hidden", "x");
    std::filesystem::create_directory(dir / "sub");
    std::filesystem::create_directory_symlink(dir / "sub", dir / "to-sub");
    std::filesystem::create_symlink(dir / "file.md", dir / "to-file");
    std::filesystem::create_symlink(dir / "gone", dir / "dangling");

    auto entries = fs::listDirectory(dir.path());
    std::vector<std::pair<std::string, bool>> seen;
    for (const auto& entry : entries)
        seen.emplace_back(entry.name, entry.isDirectory);
    // The order of directory entries is unspecified, so they are sorted before comparing. The
    // expected list has no "." or "..", which therefore must be left out.
    std::sort(seen.begin(), seen.end());
    const std::vector<std::pair<std::string, bool>> expected = {
        {".hidden", false}, {"dangling", false}, {"file.md", false},
        {"sub", true},      {"to-file", false},  {"to-sub", true},
    };
    EXPECT_EQ(seen, expected);
    EXPECT_TRUE(fs::listDirectory(dir / "sub").empty());
}

TEST(ListDirectory, NamesThePathWhenItCannotList)
{
    TempDir dir;
    writeFile(dir / "file", "x");
    EXPECT_EQ(errorOf([&] { fs::listDirectory(dir / "file"); }),
              "Cannot list directory " + (dir / "file") + ": Not a directory");
    EXPECT_EQ(errorOf([&] { fs::listDirectory(dir / "missing"); }),
              "Cannot list directory " + (dir / "missing") + ": No such file or directory");
}
