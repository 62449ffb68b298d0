// The loader with a converter that hangs, fails, or runs when the process is asked to stop.

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include <boost/asio/steady_timer.hpp>
#include <gtest/gtest.h>

#include "support/fake_converter.hpp"
#include "support/loader_fixture.hpp"
#include "support/loop.hpp"
#include "support/processes.hpp"
#include "support/server_process.hpp"

using namespace testing_support;

namespace {

// A stand-in converter, told by the first line of the body what to do: "hang" runs on,
// "oom" writes half a paragraph and fails as one out of memory, "stop" asks this process
// to stop and runs on; anything else comes back as it is. Every run appends its process
// group to bin/groups first.
class ConverterBoundsTest : public LoaderTest {
protected:
    ConverterBoundsTest()
        : path_(installConverter(dir, "echo $$ >> \"$(dirname \"$0\")/groups\"\n"
                                      "IFS= read -r first\n"
                                      "case \"$first\" in\n"
                                      "hang) exec sleep 600 ;;\n"
                                      "oom) printf '<p>half'; echo 'out of memory' >&2; exit 137 ;;\n"
                                      "stop) kill -TERM $PPID; exec sleep 600 ;;\n"
                                      "*) printf '%s\\n' \"$first\"; cat ;;\n"
                                      "esac\n"))
    {
        std::filesystem::create_directory(pagesDir);
    }

    // The converted body: what the stand-in hands back of the body and its added line feed.
    std::string text(const std::string& slug) const { return pages.count(slug) ? *pages.at(slug)->content() : ""; }

    // Every converter group that ran is gone.
    bool convertersGone() const
    {
        std::istringstream in(readFile(dir / "bin/groups"));
        for (pid_t group; in >> group;)
            if (!testing_support::eventually([&] { return runningProcesses(group).empty(); }, std::chrono::seconds(5)))
                return false;
        return true;
    }

    // Runs the loop until a signal stops it; false when it still ran after the deadline.
    bool runUntilStopped(std::chrono::seconds deadline = std::chrono::seconds(60))
    {
        bool late = false;
        boost::asio::steady_timer timer(tasks.context(), deadline);
        timer.async_wait([&](const boost::system::error_code& error) {
            late = !error;
            if (late)
                tasks.stop();
        });
        tasks.run();
        return !late;
    }

    static constexpr auto LIMIT = std::chrono::milliseconds(300);
    const std::string tooLong = "pandoc did not finish within its time limit of 300 milliseconds and was killed";

private:
    PathOverride path_;
};

TEST_F(ConverterBoundsTest, TheFirstScanLeavesOutWhatHangsOrFailsAndTheLoaderGoesOn)
{
    writeFile(page("good.md"), document("Good", "good", "good"));
    writeFile(page("hang.md"), document("Hang", "hang", "hang"));
    writeFile(page("oom.md"), document("Oom", "oom", "oom"));
    startPages(LIMIT);
    run([&]() -> boost::asio::awaitable<void> {
        co_await sorted(1);
        EXPECT_EQ(slugs(), "good=" + page("good.md") + " ");
        EXPECT_EQ(count("warning scan Error while loading " + page("hang.md") + ": " + tooLong), 1u);
        EXPECT_EQ(count("warning scan Error while loading " + page("oom.md") +
                        ": pandoc failed with exit status 137: out of memory"),
                  1u);

        // Added later, one hangs and is reported, the next loads.
        moveIn(staging + "/later", page("later.md"), document("Later", "later", "hang"));
        co_await reach("warning initPages Error while updating " + page("later.md"), 1);
        moveIn(staging + "/new", page("new.md"), document("New", "new", "new"));
        co_await sorted(3);
    });
    EXPECT_EQ(warning("Error while updating " + page("later.md")),
              "Error while updating " + page("later.md") + ": " + tooLong);
    EXPECT_EQ(text("new"), "new\n\n");
    EXPECT_FALSE(pages.count("later"));
    EXPECT_TRUE(convertersGone());
}

TEST_F(ConverterBoundsTest, AChangeThatHangsOrFailsKeepsThePreviousVersion)
{
    writeFile(page("good.md"), document("Good", "good", "v1"));
    startPages(LIMIT);
    run([&]() -> boost::asio::awaitable<void> {
        co_await sorted(1);
        EXPECT_EQ(text("good"), "v1\n\n");
        writeFile(page("good.md"), document("Good", "good", "hang"));
        co_await reach("warning initPages Error while updating", 1);
        EXPECT_EQ(text("good"), "v1\n\n");
        writeFile(page("good.md"), document("Good", "good", "oom\nxx"));
        co_await reach("warning initPages Error while updating", 2);
        EXPECT_EQ(text("good"), "v1\n\n");
        writeFile(page("good.md"), document("Good", "good", "v2\nxxxx"));
        co_await ::eventually([&] { return text("good") == "v2\nxxxx\n\n"; });
    });
    EXPECT_EQ(count("warning initPages Error while updating " + page("good.md") + ": " + tooLong), 1u);
    EXPECT_EQ(count("warning initPages Error while updating " + page("good.md") +
                    ": pandoc failed with exit status 137: out of memory"),
              1u);
    EXPECT_EQ(text("good"), "v2\nxxxx\n\n");
    EXPECT_TRUE(convertersGone());
}

TEST_F(ConverterBoundsTest, AStopDuringAConversionKillsTheConverterAndEndsTheLoaderQuietly)
{
    writeFile(page("stop.md"), document("Stop", "stop", "stop"));
    startPages();
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(runUntilStopped()) << captured.text();
    // Far below the converter's ten minutes, and the default limit of 30 seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    const std::string log = captured.text();
    EXPECT_NE(log.find("Received signal " + std::to_string(SIGTERM) + ". Shutting down."), std::string::npos) << log;
    EXPECT_EQ(log.find("Task terminated"), std::string::npos) << log;
    EXPECT_EQ(log.find("Error while loading"), std::string::npos) << log;
    EXPECT_TRUE(pages.empty());
    EXPECT_TRUE(convertersGone());
}

TEST_F(ConverterBoundsTest, AStopRequestEndsTheScanBeforeItsNextFile)
{
    writeFile(page("a.md"), document("A", "a", "a"));
    writeFile(page("b.md"), document("B", "b", "b"));
    // The stop step keeps the loop running for a while after the signal: time in which
    // the scan would go on to its files.
    tasks.beforeStop([]() -> boost::asio::awaitable<void> { co_await pause(300ms); });
    startPages();
    ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
    ASSERT_TRUE(runUntilStopped()) << captured.text();
    EXPECT_EQ(count("all scan Scanning " + pagesDir), 1u) << captured.text();
    EXPECT_EQ(count("all addPage Added"), 0u) << captured.text();
    EXPECT_FALSE(std::filesystem::exists(dir / "bin/groups")) << "a converter ran";
    EXPECT_EQ(captured.text().find("Task terminated"), std::string::npos) << captured.text();
}

}  // namespace
