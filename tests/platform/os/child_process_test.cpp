#include "platform/os/child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

#include <gtest/gtest.h>

#include "platform/os/stop_requested.hpp"
#include "support/processes.hpp"
#include "support/server_process.hpp"
#include "support/temp_dir.hpp"

using platform::runChild;
using namespace std::chrono_literals;

namespace {

// Far beyond what any of these children needs, so that only the tests of the limit meet it.
const platform::ChildBounds BOUNDS{120s};

platform::ChildResult shell(const std::string& script, std::string_view input = {},
                            const platform::ChildBounds& bounds = BOUNDS)
{
    return runChild({"sh", "-c", script}, input, bounds);
}

bool hasChildren()
{
    errno = 0;
    return !(::waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD);
}

// Whether every process of the group is gone (a SIGKILL takes effect once the process runs).
bool groupEnds(pid_t group)
{
    return testing_support::eventually([&] { return testing_support::runningProcesses(group).empty(); }, 10s);
}

// The process group of a child that wrote "$$" to the file: the child leads its own.
pid_t groupIn(const std::string& file) { return static_cast<pid_t>(std::stoi(readFile(file))); }

TEST(ChildProcess, PassesInputThroughAndCollectsBothOutputs)
{
    std::string input(4 << 20, 'm');
    input += "end\n";
    auto result = runChild({"cat"}, input, BOUNDS);
    EXPECT_EQ(result.output, input);
    EXPECT_EQ(result.errorOutput, "");
    EXPECT_EQ(result.exitStatus, 0);

    result = shell("printf 'a\\nb'; printf 'oops\\n' >&2; cat", "in");
    EXPECT_EQ(result.output, "a\nbin");
    EXPECT_EQ(result.errorOutput, "oops\n");
    EXPECT_FALSE(hasChildren());
}

TEST(ChildProcess, NoPipeStallsAnother)
{
    std::string input(1 << 20, 'i');
    // Fills its error pipe and then its output pipe before it reads a byte of its input.
    auto result = shell("head -c 3000000 /dev/zero >&2; head -c 3000000 /dev/zero; cat", input);
    EXPECT_EQ(result.errorOutput.size(), 3000000u);
    EXPECT_EQ(result.output.size(), 3000000u + input.size());
    EXPECT_TRUE(result.output.ends_with(input));
}

TEST(ChildProcess, ArgumentsReachTheProgramUnchanged)
{
    auto result = runChild({"printf", "%s|", "two words", "", "--x=-1", "ü"}, "", BOUNDS);
    EXPECT_EQ(result.output, "two words||--x=-1|ü|");
}

TEST(ChildProcess, InheritsEnvironmentAndWorkingDirectory)
{
    ASSERT_EQ(::setenv("WEBSTEK_CHILD_VALUE", "a b%c", 1), 0);
    auto result = shell("printf '%s\\n' \"$WEBSTEK_CHILD_VALUE\"; pwd -P");
    ::unsetenv("WEBSTEK_CHILD_VALUE");
    char* cwd = ::getcwd(nullptr, 0);
    EXPECT_EQ(result.output, std::string("a b%c\n") + cwd + "\n");
    std::free(cwd);
}

TEST(ChildProcess, StartsWithNoBlockedSignals)
{
    sigset_t blocked, previous;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGPIPE);
    sigaddset(&blocked, SIGUSR1);
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &blocked, &previous), 0);
    auto result = runChild({"grep", "SigBlk", "/proc/self/status"}, "", BOUNDS);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    EXPECT_EQ(result.output, "SigBlk:\t0000000000000000\n");
}

TEST(ChildProcess, InheritsOnlyItsThreeStreams)
{
    // A descriptor without close-on-exec, as a listening socket or a client connection may be.
    int leaky = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leaky, 3);
    auto result = shell("ls /proc/self/fd | sort -n | tr '\\n' ' '");
    ::close(leaky);
    // 0, 1, 2 and the descriptor ls itself opens to read the directory.
    EXPECT_EQ(result.output, "0 1 2 3 ");
}

TEST(ChildProcess, FailingStatusIsNoError)
{
    auto result = shell("echo partial; echo broken >&2; exit 3");
    EXPECT_EQ(result.exitStatus, 3);
    EXPECT_EQ(result.output, "partial\n");
    EXPECT_EQ(result.errorOutput, "broken\n");
    EXPECT_EQ(result.signal, 0);
    result = shell("kill -KILL $$");
    EXPECT_EQ(result.exitStatus, 128 + SIGKILL);
    EXPECT_EQ(result.signal, SIGKILL);
    EXPECT_FALSE(hasChildren());
}

TEST(ChildProcess, NothingItStartedOutlivesTheRun)
{
    auto result = shell("sleep 60 >/dev/null 2>&1 & echo $$");
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_TRUE(groupEnds(static_cast<pid_t>(std::stoi(result.output))));
}

TEST(ChildProcess, TimeLimitKillsTheChildAndWhatItStarted)
{
    TempDir dir;
    const std::string pidFile = dir / "pid";
    // Each goes on in its own way: busy, with its outputs closed, with a second process
    // holding the pipes open.
    const std::string scripts[] = {
        "echo $$ > " + pidFile + "; echo started; while :; do :; done",
        "echo $$ > " + pidFile + "; exec >&- 2>&-; sleep 60",
        "echo $$ > " + pidFile + "; sleep 60 & sleep 60",
    };
    for (const auto& script : scripts) {
        SCOPED_TRACE(script);
        std::filesystem::remove(pidFile);
        const auto start = std::chrono::steady_clock::now();
        // Long enough for the shell to start and write its number on a loaded machine.
        try {
            shell(script, "", {1500ms});
            ADD_FAILURE() << "the run ended by itself";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "sh did not finish within its time limit of 1500 milliseconds and was killed");
        }
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_GE(took, 1500ms);
        EXPECT_LT(took, 10s);
        EXPECT_FALSE(hasChildren());
        EXPECT_TRUE(groupEnds(groupIn(pidFile)));
    }
    try {
        shell("sleep 60", "", {2s});
        ADD_FAILURE() << "the run ended by itself";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "sh did not finish within its time limit of 2 seconds and was killed");
    }
}

TEST(ChildProcess, StopNoticeEndsTheRunAtOnce)
{
    TempDir dir;
    const std::string pidFile = dir / "pid";
    for (bool before : {true, false}) {
        SCOPED_TRACE(before ? "readable before the start" : "turns readable during the run");
        std::filesystem::remove(pidFile);
        int notice[2];
        ASSERT_EQ(::pipe(notice), 0);
        std::thread stopper([&] {
            // Once the child runs, however long the machine takes to start it.
            if (!before)
                testing_support::eventually(
                    [&] {
                        std::error_code missing;
                        const auto size = std::filesystem::file_size(pidFile, missing);
                        return !missing && size > 0;
                    },
                    10s);
            ASSERT_EQ(::write(notice[1], "x", 1), 1);
        });
        if (before)
            stopper.join();
        const auto start = std::chrono::steady_clock::now();
        EXPECT_THROW(shell("echo $$ > " + pidFile + "; sleep 60 & sleep 60", "", {120s, notice[0]}),
                     platform::StopRequested);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
        EXPECT_FALSE(hasChildren());
        if (!before) {
            stopper.join();
            EXPECT_TRUE(groupEnds(groupIn(pidFile)));
        }
        ::close(notice[0]);
        ::close(notice[1]);
    }
}

TEST(ChildProcess, MissingProgramIsNamed)
{
    try {
        runChild({"webstek-no-such-program", "-x"}, "input", BOUNDS);
        FAIL() << "a missing program started";
    } catch (const std::system_error& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot start webstek-no-such-program: No such file or directory");
    }
    EXPECT_THROW(runChild({"/dev/null"}, "", BOUNDS), std::system_error);
    EXPECT_THROW(runChild({}, "", BOUNDS), std::invalid_argument);
    EXPECT_FALSE(hasChildren());
}

TEST(ChildProcess, ChildClosingItsInputEarlyRaisesWithoutSigpipe)
{
    // More than a pipe holds, so the write cannot finish before the child is gone.
    std::string input(4 << 20, 'x');
    for (const char* script : {"exit 0", "exec 0<&-; sleep 0.2; echo late"}) {
        try {
            shell(script, input);
            FAIL() << script << ": the whole input was written";
        } catch (const std::system_error& e) {
            EXPECT_EQ(e.code(), std::errc::broken_pipe) << e.what();
            EXPECT_NE(std::string(e.what()).find("standard input of sh"), std::string::npos) << e.what();
        }
        EXPECT_FALSE(hasChildren());
    }
    // No SIGPIPE is left pending or blocked on this thread.
    sigset_t pending, mask;
    sigpending(&pending);
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    EXPECT_FALSE(sigismember(&pending, SIGPIPE));
    EXPECT_FALSE(sigismember(&mask, SIGPIPE));
}

}  // namespace
