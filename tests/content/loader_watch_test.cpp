// The watch loop: every kind of change below a content directory, with its log entries.

#include <filesystem>

#include <gtest/gtest.h>

#include "content/loader.hpp"
#include "support/inotify_flood.hpp"
#include "support/loader_fixture.hpp"
#include "support/loop.hpp"

using namespace testing_support;
namespace stdfs = std::filesystem;

// The watch loop, on a directory that holds two documents when it starts.
class WatchTest : public LoaderTest {
protected:
    // Both documents are written before startPages, so the first scan finds them and they leave no
    // "added" change behind. The path members are initialised before this body runs and can be
    // used in it.
    WatchTest()
    {
        stdfs::create_directory(pagesDir);
        writeFile(page("first-steps.md"), document("First steps", "first-steps"));
        writeFile(page("other.md"), document("Other", "other"));
        startPages();
    }

    // Runs the steps once the first scan is done; `mark` is where the watch loop's entries begin.
    void watch(std::function<boost::asio::awaitable<void>()> steps)
    {
        run([&]() -> boost::asio::awaitable<void> {
            // The argument of sorted is a running total since the start, not a number of sorts to
            // come. The first scan takes 1, so the first change in a test waits for 2, the next
            // for 3.
            co_await sorted(1);
            // Taken after the first scan and before the first step. Moving it up would let the
            // scan's entries into what the tests compare, moving it down would lose entries of the
            // first change.
            mark = lines().size();
            co_await steps();
        });
    }

    // An unknown slug gives an empty string instead of the exception at() would throw, so a
    // missing document shows up as a failed comparison.
    std::string text(const std::string& slug) const
    {
        return pages.count(slug) ? *pages.at(slug)->contentSource() : "";
    }

    const std::string first = page("first-steps.md");
    const std::string other = page("other.md");
    std::size_t mark = 0;
};

TEST_F(WatchTest, AnAddedFileIsLoaded)
{
    watch([&]() -> boost::asio::awaitable<void> {
        // The document comes in through the staging path, and a single "added" is expected for it
        // with no "modified" after it. AFileCreatedEmptyIsLoadedWhenWritten shows the two changes
        // of a file written in place.
        moveIn(staging + "/new", page("new.md"), document("New", "new"));
        co_await sorted(2);
    });
    expectSince(mark, Expected()
                          .change(page("new.md"), "added")
                          .entry("all", "addPage", "Added new")
                          .state({{first, "first-steps"}, {other, "other"}, {page("new.md"), "new"}}));
}

TEST_F(WatchTest, AFileCreatedEmptyIsLoadedWhenWritten)
{
    const std::string path = page("later.md");
    watch([&]() -> boost::asio::awaitable<void> {
        writeFile(path, "");
        // An empty file has no delimiter and fails to parse, yet the loader sorts after it.
        // Waiting for that sort keeps the creation and the later write two separate changes.
        co_await sorted(2);
        writeFile(path, document("Later", "later"));
        co_await sorted(3);
    });
    // The second load counts as a changed slug because the file held no document before. No
    // "Removed" entry goes with it, as there is no old slug to drop.
    expectSince(mark, Expected()
                          .change(path, "added")
                          .entry("all", "addPage", "Could not parse " + path)
                          .state({{first, "first-steps"}, {other, "other"}})
                          .change(path, "modified")
                          .routine("later")
                          .routine("Slug changed")
                          .routine("Modified later")
                          .state({{first, "first-steps"}, {other, "other"}, {path, "later"}}));
}

TEST_F(WatchTest, AModifiedFileIsStoredUnderItsSlugOfNow)
{
    const std::string third = page("third.md");
    // Written after startPages but before the loop runs, and still part of the first scan. Were it
    // to arrive as an "added" change, it would use up sort 2, which the first modification below
    // waits for.
    writeFile(third, document("Third", "third"));
    // Index of the first entry of each step, used afterwards to cut the log into three parts.
    std::size_t marks[3];
    watch([&]() -> boost::asio::awaitable<void> {
        marks[0] = lines().size();
        writeFile(first, document("First steps", "first-steps", "A longer body than before."));
        co_await sorted(2);
        // The expected string holds slug=path and a space for each document, so it shows both
        // which slugs exist and which file owns each.
        EXPECT_EQ(slugs(), "first-steps=" + first + " other=" + other + " third=" + third + " ");
        EXPECT_NE(text("first-steps").find("A longer body"), std::string::npos);

        marks[1] = lines().size();
        writeFile(first, document("First steps", "hello", "Renamed, and longer than it ever was."));
        co_await sorted(3);
        EXPECT_EQ(slugs(), "hello=" + first + " other=" + other + " third=" + third + " ");

        // The slug another file holds: this file's document takes it, and its old slug goes.
        marks[2] = lines().size();
        // Two files now claim "hello" and the last one loaded wins. The document of first-steps.md
        // is no longer served although its file still exists, which leaves two documents for three
        // files.
        writeFile(other, document("Other", "hello", "Longer than it was."));
        co_await sorted(4);
        EXPECT_EQ(slugs(), "hello=" + other + " third=" + third + " ");
    });
    // One copy serves all three parts, so the begin and end iterators of a part belong to the same
    // container.
    const auto entries = lines();
    const auto part = [&](std::size_t step) {
        // A step ends where the next one begins. Step 2 has no next mark (2 + 1 is not below 3),
        // so it runs to the end of the log.
        const auto end = step + 1 < std::size(marks) ? entries.begin() + marks[step + 1] : entries.end();
        return canonical({entries.begin() + marks[step], end});
    };
    EXPECT_EQ(part(0), canonical(Expected()
                                     .change(first, "modified")
                                     .routine("first-steps")
                                     .routine("Slug not changed")
                                     .routine("Modified first-steps")
                                     .state({{first, "first-steps"}, {other, "other"}, {third, "third"}})
                                     .lines));
    EXPECT_EQ(part(1), canonical(Expected()
                                     .change(first, "modified")
                                     .routine("hello")
                                     .routine("Slug changed")
                                     .routine("Removed first-steps, which is the old slug of hello")
                                     .routine("Modified hello")
                                     .state({{first, "hello"}, {other, "other"}, {third, "third"}})
                                     .lines));
    EXPECT_EQ(part(2), canonical(Expected()
                                     .change(other, "modified")
                                     .routine("hello")
                                     .routine("Slug changed")
                                     .routine("Removed other, which is the old slug of hello")
                                     .routine("Modified hello")
                                     .state({{other, "hello"}, {third, "third"}})
                                     .lines));
}

TEST_F(WatchTest, AModifiedFileThatFailsToLoadKeepsItsPreviousVersion)
{
    // The same text the constructor wrote to this file, kept to prove at the end that neither
    // failed load replaced the source.
    const std::string before = document("First steps", "first-steps");
    watch([&]() -> boost::asio::awaitable<void> {
        // The two broken versions fail in different ways. Without a delimiter the file is no
        // document and gives "Could not parse"; with a delimiter but an unclosed bracket the YAML
        // reader raises an error, logged as "Error while updating".
        writeFile(first, "title: First steps\nslug: first-steps\nNo delimiter any more.\n");
        co_await sorted(2);
        writeFile(first, "title: [First steps\nslug: first-steps\n---\nThe header is broken now.\n");
        co_await sorted(3);
        // A change after both failures shows that the loop is still running.
        moveIn(staging + "/new", page("new.md"), document("New", "new"));
        co_await sorted(4);
    });
    // Only the start of this entry is fixed here. The rest is the reader's own error text, so the
    // whole entry is looked up in the log and then expected in its place.
    const std::string failure = warning("Error while updating " + first + ": ");
    expectSince(mark, Expected()
                          .change(first, "modified")
                          .warning("Could not parse " + first)
                          .state({{first, "first-steps"}, {other, "other"}})
                          .change(first, "modified")
                          .warning(failure)
                          .state({{first, "first-steps"}, {other, "other"}})
                          .change(page("new.md"), "added")
                          .entry("all", "addPage", "Added new")
                          .state({{first, "first-steps"}, {other, "other"}, {page("new.md"), "new"}}));
    EXPECT_EQ(text("first-steps"), before);
}

TEST_F(WatchTest, AModifiedChangeForAFileAlreadyGoneIsSurvived)
{
    watch([&]() -> boost::asio::awaitable<void> {
        // Both happen before the loader gets a turn, so the change finds the file gone.
        writeFile(first, document("First steps", "first-steps", "Longer body."));
        stdfs::remove(first);
        // Two sorts are due after the first scan: one for the modification that fails, one for the
        // removal.
        co_await sorted(3);
        moveIn(staging + "/new", page("new.md"), document("New", "new"));
        co_await sorted(4);
    });
    const std::string failure = warning("Error while updating " + first + ": ");
    // The path stands before the first ": " in any case, since the entry was looked up by it.
    // Searching from that colon on demands a second mention, inside the error itself.
    EXPECT_NE(failure.find(first, failure.find(": ")), std::string::npos) << "the error names the file: " << failure;
    // The failed modification leaves the old document in place, so first-steps is still in the
    // state after it and goes with the "removed" change.
    expectSince(mark, Expected()
                          .change(first, "modified")
                          .warning(failure)
                          .state({{first, "first-steps"}, {other, "other"}})
                          .change(first, "removed")
                          .routine(" - " + first)
                          .routine("Removed first-steps")
                          .routine(" - " + other)
                          .state({{other, "other"}})
                          .change(page("new.md"), "added")
                          .entry("all", "addPage", "Added new")
                          .state({{other, "other"}, {page("new.md"), "new"}}));
}

TEST_F(WatchTest, ARemovedFileTakesItsDocumentsAlong)
{
    watch([&]() -> boost::asio::awaitable<void> {
        stdfs::remove(other);
        co_await sorted(2);
        // An empty directory changes no document, but adding it and removing it each end in a
        // sort, which is why the steps can wait for 3 and 4.
        stdfs::create_directory(page("empty"));
        co_await sorted(3);
        stdfs::remove(page("empty"));
        co_await sorted(4);
    });
    // A removal logs the path of each document held at that moment, the one about to go included.
    // When the empty directory goes, one path is listed and nothing is removed.
    expectSince(mark, Expected()
                          .change(other, "removed")
                          .routine(" - " + first)
                          .routine(" - " + other)
                          .routine("Removed other")
                          .state({{first, "first-steps"}})
                          .change(page("empty"), "added")
                          .entry("all", "scan", "Scanning " + page("empty"))
                          .state({{first, "first-steps"}})
                          .change(page("empty"), "removed")
                          .routine(" - " + first)
                          .state({{first, "first-steps"}}));
    EXPECT_EQ(slugs(), "first-steps=" + first + " ");
}

TEST_F(WatchTest, KateSwapFilesAreIgnoredWhileWatching)
{
    const std::string swap = page("first-steps.md.kate-swp");
    watch([&]() -> boost::asio::awaitable<void> {
        moveIn(staging + "/swap", swap, document("Swap", "swap"));
        // An ignored change ends without a sort, so sorted would wait in vain here. The "Path:"
        // entry is still written and is counted instead, again as a running total.
        co_await reach("all initPages Path: ", 1);
        writeFile(swap, document("Swap", "swap", "More."));
        co_await reach("all initPages Path: ", 2);
        stdfs::remove(swap);
        co_await reach("all initPages Path: ", 3);
        // Only the exact, lower-case ending is ignored.
        moveIn(staging + "/upper", page("notes.KATE-SWP"), document("Upper", "upper"));
        // Still 2, because the three swap file changes caused no sort.
        co_await sorted(2);
        // The ending has to be the last part of the name; here ".md" follows it, so the file is
        // loaded.
        moveIn(staging + "/inner", page("notes.kate-swp.md"), document("Inner", "inner"));
        co_await sorted(3);
    });
    expectSince(mark, Expected()
                          .change(swap, "added")
                          .change(swap, "modified")
                          .change(swap, "removed")
                          .change(page("notes.KATE-SWP"), "added")
                          .entry("all", "addPage", "Added upper")
                          .state({{first, "first-steps"}, {other, "other"}, {page("notes.KATE-SWP"), "upper"}})
                          .change(page("notes.kate-swp.md"), "added")
                          .entry("all", "addPage", "Added inner")
                          .state({{first, "first-steps"},
                                  {other, "other"},
                                  {page("notes.KATE-SWP"), "upper"},
                                  {page("notes.kate-swp.md"), "inner"}}));
}

TEST_F(WatchTest, ADirectoryCreatedIsWatchedFromThenOn)
{
    const std::string directory = page("2021");
    watch([&]() -> boost::asio::awaitable<void> {
        stdfs::create_directory(directory);
        // The scan of the new directory must be over before the file goes in. Otherwise the scan
        // itself could find the file, and no "added" change for it would be certain.
        co_await sorted(2);
        moveIn(staging + "/inside", directory + "/inside.md", document("Inside", "inside"));
        co_await sorted(3);
    });
    expectSince(mark, Expected()
                          .change(directory, "added")
                          .entry("all", "scan", "Scanning " + directory)
                          .state({{first, "first-steps"}, {other, "other"}})
                          .change(directory + "/inside.md", "added")
                          .entry("all", "addPage", "Added inside")
                          .state({{first, "first-steps"}, {other, "other"}, {directory + "/inside.md", "inside"}}));
}

TEST_F(WatchTest, AnAtomicSaveLeavesTheNewVersionServed)
{
    const std::string latest = document("First steps", "first-steps", "Saved for the third time.");
    watch([&]() -> boost::asio::awaitable<void> {
        // An editor writes a temporary file beside the document and renames it over it.
        for (const char* body : {"Saved once.", "Saved twice.", "Saved for the third time."}) {
            // On the first round there is nothing to delete, and remove then returns false without
            // raising. Later rounds find the name free too, since the rename took the file away.
            stdfs::remove(page(".first-steps.md.swp"));
            writeFile(page(".first-steps.md.swp"), document("First steps", "first-steps", body));
            stdfs::rename(page(".first-steps.md.swp"), first);
        }
        // The saves follow each other without a wait, so the number of changes and sorts is not
        // fixed and the end state is polled instead. The order of the conditions matters: text
        // gives an empty string for a missing slug, which stops the test before pages.at could
        // throw. The name check makes sure the slug belongs to the document and not to the
        // temporary file.
        const bool saved = co_await eventually([&] {
            return text("first-steps") == latest && pages.at("first-steps")->name() == first && pageList &&
                   pageList->size() == 2;
        });
        EXPECT_TRUE(saved) << slugs() << "\n" << captured.text();
    });
}

TEST_F(WatchTest, AnOverflowOfTheKernelQueueIsReportedAndWatchingGoesOn)
{
    watch([&]() -> boost::asio::awaitable<void> {
        // The inotify queue is bounded; once it is full the kernel drops further events and
        // reports an overflow, so single changes can no longer be relied on.
        floodWatch(pagesDir);
        co_await reach("all initPages Brought " + pagesDir + " back in step with its files", 1);
        // How many sorts the flood caused is unknown beforehand. The count is read once the loader
        // is back in step, and the next change is awaited relative to it.
        const std::size_t rebuilt = count("all sortThings ");
        moveIn(staging + "/new", page("new.md"), document("New", "new"));
        co_await sorted(rebuilt + 1);
    });
    EXPECT_EQ(pages.count("new"), 1u);
    EXPECT_EQ(count("warning initPages Changes below " + pagesDir + " were lost: too many came at once"), 1u);
}
