/*
 * Runs a directory watcher on real directories and compares the changes it hands over with literal
 * lists. The tests build what must exist beforehand outside the coroutine, create the DirWatcher
 * inside it, then alter the tree with ordinary file calls and await the result. Order, path and
 * kind are all compared, so the sequence of file calls in a test is part of its expectation.
 * writeFile on a new file gives an added and a modified change, while moveIn gives a single added
 * one, which makes it the choice for markers. Three tests overfill the inotify queue first to
 * check recovery.
 */
#include "platform/os/dir_watcher.hpp"

#include <sys/inotify.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>
#include <gtest/gtest.h>

#include "support/inotify_flood.hpp"
#include "support/loop.hpp"
#include "support/temp_dir.hpp"

using platform::Change;
using platform::DirWatcher;
using Kind = Change::Kind;
namespace stdfs = std::filesystem;

// IN_ISDIR comes as an extra bit beside the event, so comparing the mask for equality with
// IN_CREATE would miss new directories. IN_IGNORED and IN_UNMOUNT are sent by the kernel without
// being asked for, so they need an answer too: no change.
TEST(ChangeKind, MapsExactlyTheWatchedEvents)
{
    // An empty kind stands for an event the watcher must not pass on as a change.
    struct Case {
        std::uint32_t mask;
        std::optional<Kind> kind;
    } cases[] = {
        {IN_CREATE, Kind::added},       {IN_CREATE | IN_ISDIR, Kind::added},
        {IN_MOVED_TO, Kind::added},     {IN_MOVED_TO | IN_ISDIR, Kind::added},
        {IN_DELETE, Kind::removed},     {IN_DELETE | IN_ISDIR, Kind::removed},
        {IN_MOVED_FROM, Kind::removed}, {IN_MOVED_FROM | IN_ISDIR, Kind::removed},
        {IN_MODIFY, Kind::modified},    {IN_Q_OVERFLOW, Kind::overflow},
        {IN_DELETE_SELF, std::nullopt}, {IN_MOVE_SELF, std::nullopt},
        {IN_IGNORED, std::nullopt},     {IN_ATTRIB, std::nullopt},
        {IN_UNMOUNT, std::nullopt},     {IN_CLOSE_WRITE, std::nullopt},
    };
    // Hex lets a failing mask be matched to the header's constants: IN_CREATE with IN_ISDIR prints
    // as 40000100.
    for (const auto& c : cases)
        EXPECT_EQ(platform::changeKind(c.mask), c.kind) << std::hex << c.mask;
    // Pins the numbers themselves: reordering the enumerators would leave the table above passing
    // but fail here.
    EXPECT_EQ(static_cast<int>(Kind::added), 0);
    EXPECT_EQ(static_cast<int>(Kind::removed), 1);
    EXPECT_EQ(static_cast<int>(Kind::modified), 2);
}

// Holds the watched directory and a sibling that is not watched, from which files and directories
// are moved in and to which they leave. The helpers are coroutines, so a test reaches them through
// run().
class DirWatcherTest : public ::testing::Test {
protected:
    // Both directories exist before a test creates its watcher, so their own creation does not
    // show up as a change.
    DirWatcherTest()
    {
        stdfs::create_directory(root);
        stdfs::create_directory(outside);
    }

    // Waits until the watcher has handed over at least count changes.
    boost::asio::awaitable<std::vector<Change>> collect(DirWatcher& watcher, std::size_t count)
    {
        // Batches are appended whole, so the result can be longer than count: with count 2 and one
        // batch of 3, all 3 come back. A count of 0 returns without waiting.
        std::vector<Change> changes;
        // Changes made in one go may still be split over several waits, hence the loop.
        while (changes.size() < count) {
            auto batch = co_await watcher.wait();
            // EXPECT and not ASSERT: a failing ASSERT leaves through a plain return, which a
            // coroutine may not contain.
            EXPECT_FALSE(batch.empty());
            changes.insert(changes.end(), batch.begin(), batch.end());
        }
        co_return changes;
    }

    // Waits for as many changes as expected and compares them.
    boost::asio::awaitable<void> expectChanges(DirWatcher& watcher, std::vector<Change> expected)
    {
        // A surplus change in the last batch fails the comparison. One that arrives later shows up
        // at the front of the next call's list, so consecutive calls leave no gap between them.
        const auto changes = co_await collect(watcher, expected.size());
        EXPECT_EQ(changes, expected);
    }

    // The coroutine reads its captures from the closure, not from its own frame. Taking steps by
    // value keeps that closure alive until runTest has returned.
    void run(std::function<boost::asio::awaitable<void>()> steps) { runTest(tasks, steps()); }

    // Waits until the watcher has reported that its queue ran over.
    boost::asio::awaitable<void> overflowed(DirWatcher& watcher)
    {
        // Changes ahead of the overflow are dropped, and so is the rest of the batch that holds
        // it. The "found ||" keeps a hit from being undone by a later change of the same batch.
        bool found = false;
        while (!found)
            for (const auto& change : co_await watcher.wait())
                found = found || change == Change{Kind::overflow, root};
    }

    // Must stay above root and outside: members are initialized in declaration order and both
    // paths are computed from it.
    TempDir dir;
    const std::string root = dir / "watched";
    // A sibling of root in the same temporary directory, so a rename between the two stays on one
    // file system and reaches inotify as a move.
    const std::string outside = dir / "outside";
    platform::Tasks tasks;
};

// A rename inside the tree is not paired up: it is expected as removed under the old name, then
// added under the new one. Rewriting a.md counts as one modified, since inotify merges identical
// events that follow each other unread.
TEST_F(DirWatcherTest, ReportsFilesAddedModifiedAndRemovedInOrder)
{
    run([&]() -> boost::asio::awaitable<void> {
        DirWatcher watcher(co_await boost::asio::this_coro::executor, root);
        writeFile(root + "/a.md", "one");
        moveIn(outside + "/b", root + "/b.md", "b");
        writeFile(root + "/a.md", "two");
        stdfs::rename(root + "/b.md", root + "/c.md");
        stdfs::remove(root + "/a.md");
        const std::vector<Change> expected = {
            {Kind::added, root + "/a.md"},    {Kind::modified, root + "/a.md"}, {Kind::added, root + "/b.md"},
            {Kind::modified, root + "/a.md"}, {Kind::removed, root + "/b.md"},  {Kind::added, root + "/c.md"},
            {Kind::removed, root + "/a.md"},
        };
        // Everything pending comes in one wait.
        const auto changes = co_await watcher.wait();
        EXPECT_EQ(changes, expected);
    });
}

// The first exchange takes the watcher through a complete wait, so the second change meets one
// that has been used and is now idle, not a fresh one.
TEST_F(DirWatcherTest, ChangesMadeWhileTheCallerIsBusyComeWithTheNextWait)
{
    run([&]() -> boost::asio::awaitable<void> {
        DirWatcher watcher(co_await boost::asio::this_coro::executor, root);
        moveIn(outside + "/a", root + "/a.md", "a");
        const std::vector<Change> first = {{Kind::added, root + "/a.md"}};
        co_await expectChanges(watcher, first);
        // The loop polls for readiness while the caller is elsewhere, with nobody waiting.
        moveIn(outside + "/b", root + "/b.md", "b");
        co_await pause(10ms);
        const std::vector<Change> second = {{Kind::added, root + "/b.md"}};
        co_await expectChanges(watcher, second);
    });
}

// The whole tree stands before the watcher starts, so its directories must be found by the initial
// walk and not through events.
TEST_F(DirWatcherTest, CoversDirectoriesBelowAndFollowsLinksToDirectories)
{
    stdfs::create_directories(root + "/2020/03");
    stdfs::create_directory(outside + "/linked");
    stdfs::create_directory_symlink(outside + "/linked", root + "/link");
    // A link back up the tree is watched once, by its first path.
    stdfs::create_directory_symlink(root, root + "/2020/up");
    run([&]() -> boost::asio::awaitable<void> {
        DirWatcher watcher(co_await boost::asio::this_coro::executor, root);
        moveIn(outside + "/x", root + "/2020/03/first.md", "x");
        // The file is put in through the real path of the directory but is expected under the
        // link, the path by which the watcher reached it.
        moveIn(outside + "/x", outside + "/linked/through-link.md", "x");
        // Had the walk gone on through the link back up, first.md could come back as
        // root/2020/up/2020/03/first.md.
        const std::vector<Change> expected = {
            {Kind::added, root + "/2020/03/first.md"},
            {Kind::added, root + "/link/through-link.md"},
        };
        co_await expectChanges(watcher, expected);
    });
}

// A directory that arrives gives one added change for itself; deeper and old.md, which come along
// inside moved, appear in none of the expected lists.
TEST_F(DirWatcherTest, WatchesDirectoriesThatArriveWithoutReportingWhatTheyHold)
{
    stdfs::create_directories(outside + "/moved/deeper");
    writeFile(outside + "/moved/old.md", "x");
    run([&]() -> boost::asio::awaitable<void> {
        DirWatcher watcher(co_await boost::asio::this_coro::executor, root);
        stdfs::create_directory(root + "/new");
        const std::vector<Change> created = {{Kind::added, root + "/new"}};
        // Has to come before the write into new: inotify reports only what happens after a watch
        // is set, and that one is set once the watcher has read the directory's arrival.
        co_await expectChanges(watcher, created);
        writeFile(root + "/new/inside.md", "x");
        stdfs::rename(outside + "/moved", root + "/moved");
        const std::vector<Change> arrived = {
            {Kind::added, root + "/new/inside.md"},
            {Kind::modified, root + "/new/inside.md"},
            {Kind::added, root + "/moved"},
        };
        co_await expectChanges(watcher, arrived);
        writeFile(root + "/moved/deeper/later.md", "x");
        stdfs::rename(root + "/moved", root + "/renamed");
        writeFile(root + "/renamed/deeper/later.md", "xy");
        // One file under two paths. The first write is reported below moved although the directory
        // is already called renamed when the events are read, so paths must follow the order of
        // events. The last write comes through the same inode and must carry the new name, down to
        // deeper.
        const std::vector<Change> renamed = {
            {Kind::added, root + "/moved/deeper/later.md"},
            {Kind::modified, root + "/moved/deeper/later.md"},
            {Kind::removed, root + "/moved"},
            {Kind::added, root + "/renamed"},
            {Kind::modified, root + "/renamed/deeper/later.md"},
        };
        co_await expectChanges(watcher, renamed);
    });
}

// The nested directory matters: when leaving goes, the watch on leaving/deeper has to be given up
// with it.
TEST_F(DirWatcherTest, ForgetsDirectoriesThatLeaveOrAreDeleted)
{
    stdfs::create_directories(root + "/leaving/deeper");
    stdfs::create_directory(root + "/doomed");
    run([&]() -> boost::asio::awaitable<void> {
        DirWatcher watcher(co_await boost::asio::this_coro::executor, root);
        stdfs::rename(root + "/leaving", outside + "/left");
        stdfs::remove(root + "/doomed");
        const std::vector<Change> left = {
            {Kind::removed, root + "/leaving"},
            {Kind::removed, root + "/doomed"},
        };
        co_await expectChanges(watcher, left);
        // An inotify watch sticks to the inode, not the path, so this write would still be
        // reported if the watch had been kept.
        writeFile(outside + "/left/deeper/gone.md", "x");
        moveIn(outside + "/m", root + "/marker.md", "x");
        // Silence cannot be awaited, so the marker gives the wait an end; a report about gone.md
        // would come ahead of it.
        const std::vector<Change> onlyTheMarker = {{Kind::added, root + "/marker.md"}};
        co_await expectChanges(watcher, onlyTheMarker);
    });
}

TEST_F(DirWatcherTest, FollowsTheRootAgainWhenItIsDeletedAndCreatedAnew)
{
    stdfs::create_directory(root + "/sub");
    writeFile(root + "/sub/a.md", "a");
    run([&]() -> boost::asio::awaitable<void> {
        DirWatcher watcher(co_await boost::asio::this_coro::executor, root);
        // Deletes from the bottom up, which gives the order of the three removed changes below.
        // The new root is another inode, so the old watch says nothing about it.
        stdfs::remove_all(root);
        // Back before the watcher has noticed: what it holds then is listed as added.
        stdfs::create_directories(root + "/again/deeper");
        writeFile(root + "/again/deeper/b.md", "b");
        const std::vector<Change> removed = {
            {Kind::removed, root + "/sub/a.md"}, {Kind::removed, root + "/sub"}, {Kind::removed, root}};
        co_await expectChanges(watcher, removed);
        // Only the file is listed, not again or again/deeper, and it is added without a modified
        // change because it is found by looking and not through events.
        const std::vector<Change> found = {{Kind::added, root + "/again/deeper/b.md"}};
        co_await expectChanges(watcher, found);
        // Shows that the directories found in the new root are watched as well.
        moveIn(outside + "/c", root + "/again/c.md", "c");
        const std::vector<Change> later = {{Kind::added, root + "/again/c.md"}};
        co_await expectChanges(watcher, later);
    });
}

// Brings the root back while the watcher is waiting, with a file already in it.
boost::asio::awaitable<void> recreateLater(std::string root, std::string outside)
{
    // Gives control back to the loop, so that the test can reach its wait while the root is still
    // missing.
    co_await pause(100ms);
    // A new directory that is not the root must not end the wait or be reported.
    stdfs::create_directory(outside + "/unrelated");
    stdfs::create_directory(root);
    moveIn(outside + "/b", root + "/b.md", "b");
}

TEST_F(DirWatcherTest, WaitsForTheRootToReturnAfterItMovedAway)
{
    writeFile(root + "/a.md", "a");
    run([&]() -> boost::asio::awaitable<void> {
        auto executor = co_await boost::asio::this_coro::executor;
        DirWatcher watcher(executor, root);
        // The watch would follow the directory to its new place and report the write to a.md under
        // the old path. Unlike a deletion, the move gives one removed change for the root and none
        // for the file in it.
        stdfs::rename(root, outside + "/old");
        // The moved directory is no longer the watched one, whatever happens in it.
        writeFile(outside + "/old/a.md", "aa");
        const std::vector<Change> away = {{Kind::removed, root}};
        co_await expectChanges(watcher, away);
        // Runs beside the test, which goes on to wait. recreateLater takes its paths by value, so
        // its frame owns them however long it runs.
        boost::asio::co_spawn(executor, recreateLater(root, outside), boost::asio::detached);
        const std::vector<Change> returned = {{Kind::added, root + "/b.md"}};
        co_await expectChanges(watcher, returned);
        moveIn(outside + "/c", root + "/c.md", "c");
        const std::vector<Change> later = {{Kind::added, root + "/c.md"}};
        co_await expectChanges(watcher, later);
    });
}

// The removal itself is still handed over normally. The next wait is the one to raise, as waiting
// for inner to return needs its parent, and that is gone too.
TEST_F(DirWatcherTest, RaisesWhenTheDirectoryAboveTheRootGoesToo)
{
    const std::string parent = root + "/parent";
    const std::string inner = parent + "/inner";
    stdfs::create_directories(inner);
    run([&]() -> boost::asio::awaitable<void> {
        DirWatcher watcher(co_await boost::asio::this_coro::executor, inner);
        stdfs::remove_all(parent);
        const std::vector<Change> away = {{Kind::removed, inner}};
        co_await expectChanges(watcher, away);
        try {
            co_await watcher.wait();
            ADD_FAILURE() << "no error";
        } catch (const std::system_error& error) {
            EXPECT_EQ(std::string(error.what()), "Cannot watch directory " + parent + " for the return of " + inner +
                                                     ": No such file or directory");
        }
    });
}

TEST_F(DirWatcherTest, JoinsNamesToARootThatEndsInASlash)
{
    run([&]() -> boost::asio::awaitable<void> {
        // With the slash already there, plain joining would give root//sub, which differs from the
        // expected string.
        DirWatcher watcher(co_await boost::asio::this_coro::executor, root + "/");
        stdfs::create_directory(root + "/sub");
        const std::vector<Change> directory = {{Kind::added, root + "/sub"}};
        co_await expectChanges(watcher, directory);
        // One level further down, to check the path built on top of the joined one.
        moveIn(outside + "/x", root + "/sub/x.md", "x");
        const std::vector<Change> file = {{Kind::added, root + "/sub/x.md"}};
        co_await expectChanges(watcher, file);
    });
}

TEST_F(DirWatcherTest, ReportsAnOverflowOfTheKernelQueueAndGoesOn)
{
    run([&]() -> boost::asio::awaitable<void> {
        DirWatcher watcher(co_await boost::asio::this_coro::executor, root);
        testing_support::floodWatch(root);
        co_await overflowed(watcher);
        // Made only after the overflow was handed over, when the queue has room again. Anything
        // left of the flood would stand ahead of the marker and fail the comparison.
        moveIn(outside + "/m", root + "/marker.md", "x");
        const std::vector<Change> onlyTheMarker = {{Kind::added, root + "/marker.md"}};
        co_await expectChanges(watcher, onlyTheMarker);
    });
}

TEST_F(DirWatcherTest, WatchesTheTreeAsItIsOnceTheQueueRanOver)
{
    stdfs::create_directories(root + "/moving/deeper");
    stdfs::create_directory(root + "/leaving");
    run([&]() -> boost::asio::awaitable<void> {
        DirWatcher watcher(co_await boost::asio::this_coro::executor, root);
        // The flood must come before the three directory operations: the queue has to be full
        // already for the kernel to drop their events.
        testing_support::floodWatch(root);
        // Their events are lost with the rest: a directory that came, one that moved, one that left.
        stdfs::create_directories(root + "/came/deeper");
        stdfs::rename(root + "/moving", root + "/moved");
        stdfs::rename(root + "/leaving", outside + "/left");
        // The files below are moved in only after this, since the watcher has to learn of the lost
        // operations from the tree and not from events.
        co_await overflowed(watcher);
        moveIn(outside + "/a", root + "/came/deeper/a.md", "a");
        moveIn(outside + "/b", root + "/moved/deeper/b.md", "b");
        moveIn(outside + "/c", outside + "/left/c.md", "c");
        moveIn(outside + "/d", root + "/d.md", "d");
        // moved/deeper must have replaced moving/deeper, and c.md is absent because the directory
        // that left is no longer watched. The lost arrival of came is not reported afterwards.
        const std::vector<Change> underTheirPathsOfNow = {
            {Kind::added, root + "/came/deeper/a.md"},
            {Kind::added, root + "/moved/deeper/b.md"},
            {Kind::added, root + "/d.md"},
        };
        co_await expectChanges(watcher, underTheirPathsOfNow);
    });
}

TEST_F(DirWatcherTest, ReportsTheRootGoneWhenItLeftWhileTheQueueRanOver)
{
    run([&]() -> boost::asio::awaitable<void> {
        DirWatcher watcher(co_await boost::asio::this_coro::executor, root);
        testing_support::floodWatch(root);
        stdfs::rename(root, outside + "/old");
        const std::vector<Change> lost = {{Kind::overflow, root}, {Kind::removed, root}};
        std::vector<Change> last;
        // Looks at the last two changes only, as an unknown number from the flood precede them.
        // The size is tested first because end() - 2 is invalid on a shorter vector.
        while (last.size() < 2 || !std::equal(lost.begin(), lost.end(), last.end() - 2))
            for (const auto& change : co_await watcher.wait())
                last.push_back(change);
        stdfs::create_directory(root);
        moveIn(outside + "/a", root + "/a.md", "a");
        const std::vector<Change> back = {{Kind::added, root + "/a.md"}};
        co_await expectChanges(watcher, back);
    });
}

TEST_F(DirWatcherTest, NamesADirectoryThatCannotBeWatched)
{
    run([&]() -> boost::asio::awaitable<void> {
        auto executor = co_await boost::asio::this_coro::executor;
        try {
            // The constructor itself raises, so a watcher for a missing directory does not come
            // into being and no wait is needed to learn of it.
            DirWatcher watcher(executor, root + "/missing");
            ADD_FAILURE() << "no error";
        } catch (const std::system_error& error) {
            EXPECT_EQ(std::string(error.what()),
                      "Cannot watch directory " + root + "/missing: No such file or directory");
        }
    });
}
