// The collection follows the tree: after each row's operations on the content directory,
// once the loader has caught up, it serves what the files hold and nothing else.

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <ostream>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "content/loader.hpp"
#include "support/fake_converter.hpp"
#include "support/inotify_flood.hpp"
#include "support/loader_fixture.hpp"
#include "support/loop.hpp"

using namespace testing_support;
namespace stdfs = std::filesystem;

namespace {

// The content directory and a place beside it on the same file system, with the
// operations the rows are made of. Paths are relative to the content directory.
struct Tree {
    std::string pages;
    std::string staging;
    std::string site;

    std::string at(const std::string& path) const { return pages + "/" + path; }

    // A new file, written the way most programs do.
    static void put(const std::string& path, const std::string& slug, const std::string& body = "Body.")
    {
        stdfs::create_directories(stdfs::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << document(slug, slug, body);
    }
    void put(const char* path, const std::string& slug, const std::string& body = "Body.") const
    {
        put(at(path), slug, body);
    }
    // An edit in place, in one write; the body must be longer than the one before.
    void edit(const char* path, const std::string& slug, const std::string& body) const
    {
        writeFile(at(path), document(slug, slug, body));
    }
    // An editor's save: a temporary file beside the document, renamed over it.
    void save(const char* path, const std::string& slug, const std::string& body) const
    {
        const std::string temporary = stdfs::path(at(path)).replace_filename(".save.swp").string();
        put(temporary, slug, body);
        stdfs::rename(temporary, at(path));
    }
    void link(const char* path, const char* target) const { stdfs::create_directory_symlink(target, at(path)); }
};

using Step = std::function<void(const Tree&)>;

struct Row {
    const char* name;
    Step before;               // the tree when the loader starts
    std::vector<Step> steps;   // each applied and caught up with before the next
    std::vector<std::pair<std::string, std::string>> served;  // slug and the path it is served from
    std::size_t loopsSkipped = 0;  // links not followed because they lead back
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

void withSubdirectory(const Tree& tree)
{
    tree.put("a.md", "a");
    tree.put("sub/x.md", "x");
    tree.put("sub/deeper/y.md", "y");
}

const Row ROWS[] = {
    {"AtomicSaveKeepingTheSlug",
     [](const Tree& t) { t.put("a.md", "a", "First."); },
     {[](const Tree& t) { t.save("a.md", "a", "Second, saved whole."); }},
     {{"a", "a.md"}}},
    {"AtomicSaveWithANewSlug",
     [](const Tree& t) { t.put("a.md", "a", "First."); },
     {[](const Tree& t) { t.save("a.md", "a2", "Second, under another slug."); }},
     {{"a2", "a.md"}}},
    {"FileRenamedOntoALoadedDocument",
     [](const Tree& t) {
         t.put("a.md", "a");
         t.put("b.md", "b");
     },
     {[](const Tree& t) { stdfs::rename(t.at("b.md"), t.at("a.md")); }},
     {{"b", "a.md"}}},
    {"EditToTheSlugAnotherFileHolds",
     [](const Tree& t) {
         t.put("a.md", "a");
         t.put("b.md", "b");
     },
     {[](const Tree& t) { t.edit("b.md", "a", "Now under the slug of a."); }},
     {{"a", "b.md"}}},
    {"SlugPassesOnWhenItsHolderIsRemoved",
     [](const Tree& t) { t.put("a.md", "same"); },
     {[](const Tree& t) { t.put("b.md", "same"); }, [](const Tree& t) { stdfs::remove(t.at("b.md")); }},
     {{"same", "a.md"}}},
    {"SlugPassesOnWhenItsHolderTakesAnother",
     [](const Tree& t) { t.put("a.md", "same"); },
     {[](const Tree& t) { t.put("b.md", "same"); },
      [](const Tree& t) { t.edit("b.md", "other", "A slug of its own now."); }},
     {{"same", "a.md"}, {"other", "b.md"}}},
    {"DirectoryWithFilesMovedIn",
     [](const Tree& t) {
         Tree::put(t.staging + "/sub/x.md", "x");
         Tree::put(t.staging + "/sub/deeper/y.md", "y");
     },
     {[](const Tree& t) { stdfs::rename(t.staging + "/sub", t.at("sub")); }},
     {{"x", "sub/x.md"}, {"y", "sub/deeper/y.md"}}},
    {"DirectoryWithFilesMovedOut",
     withSubdirectory,
     {[](const Tree& t) { stdfs::rename(t.at("sub"), t.staging + "/sub"); }},
     {{"a", "a.md"}}},
    {"DirectoryWithFilesDeleted",
     withSubdirectory,
     {[](const Tree& t) { stdfs::remove_all(t.at("sub")); }},
     {{"a", "a.md"}}},
    {"DirectoryRenamedInTheTree",
     withSubdirectory,
     {[](const Tree& t) { stdfs::rename(t.at("sub"), t.at("renamed")); }},
     {{"a", "a.md"}, {"x", "renamed/x.md"}, {"y", "renamed/deeper/y.md"}}},
    {"DirectoriesMadeWithFilesWrittenAtOnce",
     [](const Tree&) {},
     {[](const Tree& t) {
         stdfs::create_directory(t.at("new"));
         t.put("new/z.md", "z");
         stdfs::create_directory(t.at("new/deeper"));
         t.put("new/deeper/w.md", "w");
     }},
     {{"z", "new/z.md"}, {"w", "new/deeper/w.md"}}},
    {"LinkBackToTheContentDirectory",
     [](const Tree& t) {
         withSubdirectory(t);
         t.link("loop", ".");
     },
     {},
     {{"a", "a.md"}, {"x", "sub/x.md"}, {"y", "sub/deeper/y.md"}},
     1},
    {"TwoLinksBackAndOneFromBelow",
     [](const Tree& t) {
         withSubdirectory(t);
         t.link("l1", ".");
         t.link("l2", ".");
         t.link("sub/deeper/up", "../..");
     },
     {},
     {{"a", "a.md"}, {"x", "sub/x.md"}, {"y", "sub/deeper/y.md"}},
     3},
    {"LinkBackMadeWhileWatching",
     withSubdirectory,
     {[](const Tree& t) { t.link("sub/up", ".."); }},
     {{"a", "a.md"}, {"x", "sub/x.md"}, {"y", "sub/deeper/y.md"}},
     1},
    {"ContentDirectoryMovedAwayAndMadeAnew",
     withSubdirectory,
     {[](const Tree& t) {
         stdfs::rename(t.pages, t.site + "/pages.old");
         stdfs::create_directory(t.pages);
     }},
     {}},
    {"ContentDirectoryDeletedAndMadeAnewWithAFile",
     withSubdirectory,
     {[](const Tree& t) {
         stdfs::remove_all(t.pages);
         stdfs::create_directory(t.pages);
         t.put("back.md", "back");
     }},
     {{"back", "back.md"}}},
};

class TreeFixture : public LoaderTest {
protected:
    TreeFixture() { stdfs::create_directory(pagesDir); }

    // Waits until the loader has handled every change made so far: changes are handled
    // in order, so once a marker file has come and gone, all before it are in.
    boost::asio::awaitable<void> caughtUp()
    {
        const std::string slug = "marker-" + std::to_string(++markers_);
        moveIn(staging + "/" + slug, page(slug + ".md"), document("Marker", slug));
        const bool came = co_await eventually([&] { return pages.count(slug) == 1; });
        stdfs::remove(page(slug + ".md"));
        const bool went = co_await eventually([&] { return pages.count(slug) == 0; });
        EXPECT_TRUE(came && went) << slug << "\n" << captured.text();
    }

    std::string expectedSlugs(const std::vector<std::pair<std::string, std::string>>& served) const
    {
        std::map<std::string, std::string> sorted;
        for (const auto& [slug, path] : served)
            sorted[slug] = page(path);
        std::string text;
        for (const auto& [slug, path] : sorted)
            text += slug + "=" + path + " ";
        return text;
    }

    const Tree tree{pagesDir, staging, site};

private:
    int markers_ = 0;
};

class TreeTest : public TreeFixture, public ::testing::WithParamInterface<Row> {};

TEST_P(TreeTest, ServesWhatTheFilesHold)
{
    const Row& row = GetParam();
    row.before(tree);
    startPages();
    run([&]() -> boost::asio::awaitable<void> {
        co_await sorted(1);
        for (const auto& step : row.steps) {
            step(tree);
            co_await caughtUp();
        }
    });

    EXPECT_EQ(slugs(), expectedSlugs(row.served));
    expectServedEqualsFiles(pagesDir, pages, pageList);
    EXPECT_EQ(count("warning scan Not scanning "), row.loopsSkipped) << captured.text();
    if (row.steps.empty()) {
        for (const auto& [slug, path] : row.served)
            EXPECT_EQ(count("all addPage Added " + slug), 1u) << slug;
    }
    EXPECT_EQ(captured.text().find("Task terminated"), std::string::npos) << captured.text();
}

INSTANTIATE_TEST_SUITE_P(Rows, TreeTest, ::testing::ValuesIn(ROWS),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

// The loader held up in a slow conversion while more changes come than the kernel's
// queue holds, then brought back in step with the tree by reading it again.
class OverflowTest : public TreeFixture {
protected:
    std::string converterFile(const char* name) const { return converter.besideScript(name).string(); }

    FakeConverterDir converter;
};

TEST_F(OverflowTest, LostChangesAreReadFromTheTree)
{
    // Input that holds the word HOLD waits for the release, up to a minute.
    converter.install("input=$(cat)\n"
            "case \"$input\" in *HOLD*)\n"
            "  : > \"$(dirname \"$0\")/held\"\n"
            "  n=0; while [ ! -e \"$(dirname \"$0\")/release\" ] && [ $n -lt 1200 ]; do sleep 0.05; n=$((n+1)); done;;\n"
            "esac\n"
            "printf '%s\\n' \"$input\"\n");
    tree.put("a.md", "a");
    tree.put("gone.md", "gone");
    tree.put("moving.md", "moving");
    tree.put("edited.md", "edited");
    tree.put("out/v.md", "v");
    tree.put("sub/x.md", "x");
    startPages();
    runTest(
        tasks,
        [&]() -> boost::asio::awaitable<void> {
            co_await sorted(1);
            std::jthread writer([&] {
                for (int i = 0; i < 1200 && !stdfs::exists(converterFile("held")); ++i)
                    std::this_thread::sleep_for(50ms);
                floodWatch(pagesDir);
                // The queue is full: every change from here on is lost.
                tree.put("new.md", "new");
                stdfs::remove(tree.at("gone.md"));
                stdfs::rename(tree.at("moving.md"), tree.at("sub/moved.md"));
                tree.edit("edited.md", "edited2", "Edited while the changes were lost.");
                stdfs::rename(tree.at("out"), staging + "/out");
                stdfs::create_directory(tree.at("lost"));
                tree.put("lost/inside.md", "inside");
                std::ofstream(converterFile("release")).put('x');
            });
            moveIn(staging + "/hold", page("hold.md"), document("Hold", "hold", "HOLD"));
            const bool back = co_await eventually([&] { return pages.count("new") == 1 && !pages.count("gone"); }, 120s);
            EXPECT_TRUE(back) << slugs();
            writer.join();
            // The directory that came while the changes were lost is watched too.
            tree.edit("lost/inside.md", "inside", "Written once the watch was set up again.");
            co_await caughtUp();
        }(),
        180s);

    EXPECT_EQ(slugs(), expectedSlugs({{"a", "a.md"},
                                      {"hold", "hold.md"},
                                      {"moving", "sub/moved.md"},
                                      {"edited2", "edited.md"},
                                      {"x", "sub/x.md"},
                                      {"new", "new.md"},
                                      {"inside", "lost/inside.md"}}));
    expectServedEqualsFiles(pagesDir, pages, pageList);
    EXPECT_EQ(count("warning initPages Changes below " + pagesDir + " were lost: too many came at once"), 1u);
    EXPECT_EQ(count("all initPages Brought " + pagesDir + " back in step with its files"), 1u);
    // Nothing told the loader of these but the second reading.
    EXPECT_EQ(count("all initPages Path: " + page("new.md")), 0u);
    EXPECT_EQ(count("all initPages Path: " + page("gone.md")), 0u);
    EXPECT_EQ(captured.text().find("Task terminated"), std::string::npos);
}

}  // namespace
