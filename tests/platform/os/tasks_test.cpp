/*
 * Drives the task loop with real signals, worker threads and captured standard error. Some tests
 * give runTest a main coroutine; those about stopping spawn a task, call run() themselves and rely
 * on a SIGTERM sent to this very process to make it return. What the loop reports is read back
 * through StderrCapture, which is therefore created before the loop runs.
 */
#include "platform/os/tasks.hpp"

#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <cerrno>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <gtest/gtest.h>

#include "support/loop.hpp"
#include "support/stderr_capture.hpp"

using platform::Tasks;
using testing_support::StderrCapture;

TEST(Tasks, OffloadRunsOnAWorkerAndResumesOnTheLoopThread)
{
    Tasks tasks;
    const auto loopThread = std::this_thread::get_id();
    // The closure is a temporary that lasts until runTest returns, so the coroutine may use its
    // captures by reference throughout.
    runTest(tasks, [&]() -> boost::asio::awaitable<void> {
        auto worker = co_await tasks.offload([] { return std::this_thread::get_id(); });
        EXPECT_NE(worker, loopThread);
        EXPECT_EQ(std::this_thread::get_id(), loopThread);

        bool ran = false;
        // A call without a result can be awaited too. The flag needs no lock, as it is read only
        // after the worker's call has ended.
        co_await tasks.offload([&ran] { ran = true; });
        EXPECT_TRUE(ran);
        EXPECT_EQ(std::this_thread::get_id(), loopThread);

        // A string of this length owns heap storage, which must pass intact from the worker to the
        // loop thread.
        auto text = co_await tasks.offload([] { return std::string(1000, 'x'); });
        EXPECT_EQ(text.size(), 1000u);
    }());
}

TEST(Tasks, OffloadRaisesTheCallsErrorInTheTask)
{
    Tasks tasks;
    const auto loopThread = std::this_thread::get_id();
    runTest(tasks, [&]() -> boost::asio::awaitable<void> {
        try {
            // The body only throws, so its return type would be deduced as void; naming int tests
            // the form that returns a value.
            co_await tasks.offload([]() -> int { throw std::runtime_error("disk on fire"); });
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "disk on fire");
            EXPECT_EQ(std::this_thread::get_id(), loopThread);
        }
    }());
}

TEST(Tasks, ATaskEndedByAnErrorIsReportedAndTheLoopGoesOn)
{
    Tasks tasks;
    StderrCapture captured;
    bool laterTaskRan = false;
    // The lambda object is gone after this statement while its coroutine still waits in the loop,
    // so it must not capture anything. What such a coroutine needs later has to be a parameter.
    tasks.spawn([]() -> boost::asio::awaitable<void> {
        co_await pause(1ms);
        throw std::runtime_error("Cannot list directory /srv/pages: Not a directory");
    }());
    runTest(tasks, [&]() -> boost::asio::awaitable<void> {
        co_await eventually([&] { return captured.text().find("Task terminated") != std::string::npos; });
        // Reached only if the loop still resumes coroutines after the other task has thrown.
        laterTaskRan = true;
    }());
    EXPECT_TRUE(laterTaskRan);
    EXPECT_NE(captured.text().find(
                  "Task terminated with uncaught exception: Cannot list directory /srv/pages: Not a directory\n"),
              std::string::npos)
        << captured.text();
}

TEST(Tasks, SigtermStopsTheLoopWithItsMessage)
{
    Tasks tasks;
    StderrCapture captured;
    tasks.spawn([]() -> boost::asio::awaitable<void> {
        ::kill(::getpid(), SIGTERM);
        co_return;
    }());
    tasks.run();  // returns only through the signal
    EXPECT_NE(captured.text().find("Received signal " + std::to_string(SIGTERM) + ". Shutting down.\n"),
              std::string::npos)
        << captured.text();
}

// Calling this sends nothing yet: an awaitable starts suspended, and the signal goes out when it
// is first resumed. A spawned call therefore raises it from within run().
boost::asio::awaitable<void> raiseSigterm()
{
    ::kill(::getpid(), SIGTERM);
    co_return;
}

TEST(Tasks, StopStepsRunInOrderWhileTheLoopStillRunsThenItEnds)
{
    Tasks tasks;
    StderrCapture captured;
    std::vector<std::string> order;
    tasks.beforeStop([&]() -> boost::asio::awaitable<void> {
        // The first step waits longer than the second, 10 ms against 1 ms, so if the steps ran
        // side by side "second step" would be recorded first.
        co_await pause(10ms);
        order.push_back("first step");
        // A failing step must be reported without keeping the next step from running or the loop
        // from ending.
        throw std::runtime_error("the balancer has gone");
    });
    tasks.beforeStop([&]() -> boost::asio::awaitable<void> {
        co_await pause(1ms);
        order.push_back("second step");
    });
    tasks.spawn(raiseSigterm());
    tasks.run();
    order.push_back("loop ended");
    EXPECT_EQ(order, (std::vector<std::string>{"first step", "second step", "loop ended"}));
    EXPECT_NE(captured.text().find("A stop step failed: the balancer has gone\n"), std::string::npos)
        << captured.text();
}

TEST(Tasks, ASecondSignalEndsTheLoopWithoutWaitingForTheStopSteps)
{
    Tasks tasks;
    StderrCapture captured;
    bool stepEnded = false;
    tasks.beforeStop([&]() -> boost::asio::awaitable<void> {
        // The step raises the second signal itself, which makes sure that it arrives while the
        // stop steps are under way. The hour's pause then holds the loop unless that signal cuts
        // it short.
        co_await raiseSigterm();
        co_await pause(std::chrono::hours(1));
        stepEnded = true;
    });
    tasks.spawn(raiseSigterm());
    tasks.run();
    EXPECT_FALSE(stepEnded);
    std::string text = captured.text();
    std::string number = std::to_string(SIGTERM);
    EXPECT_NE(text.find("Received signal " + number + ". Shutting down.\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Received signal " + number + " again. Stopping at once.\n"), std::string::npos) << text;
}

// What a task and a stop step saw of the stop request. Each default is the value that fails its
// check, so an observation that was never made cannot pass.
struct StopSeen {
    bool beforeSignal = true;
    bool noticeReadable = false;
    bool whileBlocked = false;
    bool duringSteps = false;
};

boost::asio::awaitable<void> signalWhileBlocked(Tasks& tasks, StopSeen& seen)
{
    seen.beforeSignal = tasks.stopRequested();
    ::kill(::getpid(), SIGTERM);
    // The loop gets no turn here, as while a conversion runs.
    pollfd notice{tasks.stopNotice(), POLLIN, 0};
    // This poll blocks the loop thread for up to 1000 ms, so the notice has to become readable
    // without the loop's help.
    seen.noticeReadable = ::poll(&notice, 1, 1000) == 1;
    seen.whileBlocked = tasks.stopRequested();
    co_return;
}

TEST(Tasks, AStopRequestShowsWhileTheLoopIsBlockedAndWhileTheStopStepsRun)
{
    Tasks tasks;
    StderrCapture captured;
    StopSeen seen;
    tasks.beforeStop([&]() -> boost::asio::awaitable<void> {
        seen.duringSteps = tasks.stopRequested();
        co_return;
    });
    tasks.spawn(signalWhileBlocked(tasks, seen));
    tasks.run();
    EXPECT_FALSE(seen.beforeSignal);
    EXPECT_TRUE(seen.noticeReadable);
    EXPECT_TRUE(seen.whileBlocked);
    EXPECT_TRUE(seen.duringSteps);
    // One signal, noticed both during the blocked turn and by the loop afterwards, must not be
    // counted as two.
    EXPECT_EQ(captured.text().find("again"), std::string::npos) << captured.text();
}

TEST(Tasks, ATaskThatGivesUpForAStopIsNotReported)
{
    Tasks tasks;
    StderrCapture captured;
    tasks.spawn([]() -> boost::asio::awaitable<void> {
        co_await pause(1ms);
        throw platform::StopRequested();
    }());
    tasks.spawn([]() -> boost::asio::awaitable<void> {
        // Fails after the task above, 2 ms against 1 ms, so once this error shows, a report of
        // StopRequested would have been written too. The exact comparison at the end then rules it
        // out.
        co_await pause(2ms);
        throw std::runtime_error("a real failure");
    }());
    runTest(tasks, [&]() -> boost::asio::awaitable<void> {
        co_await eventually([&] { return captured.text().find("a real failure") != std::string::npos; });
    }());
    EXPECT_EQ(captured.text(), "[error] Task terminated with uncaught exception: a real failure\n") << captured.text();
}

TEST(Tasks, AWriteToAClosedPipeFailsWithoutEndingTheProcess)
{
    Tasks tasks;
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[0]);
    runTest(tasks, [&]() -> boost::asio::awaitable<void> {
        errno = 0;
        // With the read end closed, this write raises SIGPIPE, whose default action ends the
        // process. While a Tasks object lives, only the error may remain.
        EXPECT_EQ(::write(ends[1], "x", 1), -1);
        EXPECT_EQ(errno, EPIPE);
        // The runtime takes the signal and goes on.
        co_await pause(10ms);
    }());
    ::close(ends[1]);
}
