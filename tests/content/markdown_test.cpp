// Page::parseMarkdown against a stand-in converter: a shell script named "pandoc"
// put first on PATH. PATH is changed in this program only.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <system_error>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "content/page.hpp"
#include "support/fake_converter.hpp"
#include "support/processes.hpp"
#include "support/server_process.hpp"
#include "support/stderr_capture.hpp"

using testing_support::PathOverride;
using testing_support::StderrCapture;
using testing_support::TempDir;

namespace {

// A directory first on PATH in which a test puts its own "pandoc".
class FakeConverter : public testing::Test, protected testing_support::FakeConverterDir {};

// Builds the pattern of one entry. The line goes in as a regular expression, so special characters
// in it would act as such. A line that brings its own line feed is followed by a second one from
// the log; "last" without one gets just the log's.
std::string entry(const char* stream, const std::string& line)
{
    return R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3} \[all\] markdown\.cpp:\d+:parseMarkdown Pandoc )" +
           std::string(stream) + ": " + line + "\n";
}

TEST_F(FakeConverter, ArgumentsFollowTheShift)
{
    // The script leaves its arguments, one per line, and its input beside itself, where file()
    // reads them after the conversion.
    install("printf '%s\\n' \"$@\" > \"$(dirname \"$0\")/arguments\"\ncat > \"$(dirname \"$0\")/input\"\n");
    // A shift of 0 leaves the option out altogether, while negative and two-digit values are
    // passed on as written.
    const std::pair<std::int32_t, const char*> cases[] = {
        {1, "-f\nmarkdown\n-t\nhtml\n--shift-heading-level-by=1\n"},
        {0, "-f\nmarkdown\n-t\nhtml\n"},
        {-1, "-f\nmarkdown\n-t\nhtml\n--shift-heading-level-by=-1\n"},
        {12, "-f\nmarkdown\n-t\nhtml\n--shift-heading-level-by=12\n"},
    };
    for (const auto& [shift, arguments] : cases) {
        Page::parseMarkdown("# Title\n\nbody", shift);
        EXPECT_EQ(file("arguments"), arguments) << shift;
        // The converter receives one line feed more than the body holds, so an empty body arrives
        // as a single line feed.
        EXPECT_EQ(file("input"), "# Title\n\nbody\n");
    }
    // Without a shift the call behaves as with 0.
    Page::parseMarkdown("");
    EXPECT_EQ(file("arguments"), "-f\nmarkdown\n-t\nhtml\n");
    EXPECT_EQ(file("input"), "\n");
}

TEST_F(FakeConverter, ReturnsTheOutputAndLogsEveryLine)
{
    // The text passes through C++ and then the shell's printf: "\\n" reaches printf as \n and
    // "%%s" comes out as "%s", which the log must not take for a conversion.
    install("cat > /dev/null\nprintf 'one\\r\\ntwo 100%%s\\n\\nlast'\nprintf 'warn 1\\nwarn 2\\n' >&2\n");
    StderrCapture capture;
    EXPECT_EQ(Page::parseMarkdown("text", 1), "one\r\ntwo 100%s\n\nlast");
    // The output is logged line by line, with carriage returns kept, the blank line as an entry of
    // its own and the unfinished last line too. The error lines come after all of the output.
    std::regex expected(entry("stdout", "one\r\n") + entry("stdout", "two 100%s\n") + entry("stdout", "\n") +
                        entry("stdout", "last") + entry("stderr", "warn 1\n") + entry("stderr", "warn 2\n"));
    EXPECT_TRUE(std::regex_match(capture.text(), expected)) << capture.text();
}

TEST_F(FakeConverter, FailureRaisesNamingHowItEndedAfterEveryLineIsLogged)
{
    using Entries = std::vector<std::pair<const char*, const char*>>;  // stream and line
    // The message ends with the last line of standard error that is not blank: after "first",
    // "dying" and " " that is "dying". Without error lines it stops at the status or signal. An
    // exit status of 137 is reported as a status, not read as signal 9.
    const struct {
        const char* script;
        const char* error;
        Entries log;
    } cases[] = {
        {"echo 'pandoc: cannot convert' >&2\nexit 64\n", "pandoc failed with exit status 64: pandoc: cannot convert",
         {{"stderr", "pandoc: cannot convert\n"}}},
        {"printf '<p>half a para'\nprintf 'out of memory\\n' >&2\nexit 137\n",
         "pandoc failed with exit status 137: out of memory",
         {{"stdout", "<p>half a para"}, {"stderr", "out of memory\n"}}},
        {"printf 'first\\ndying\\n \\n' >&2\nkill -SEGV $$\n", "pandoc was ended by signal 11 (SIGSEGV): dying",
         {{"stderr", "first\n"}, {"stderr", "dying\n"}, {"stderr", " \n"}}},
        {"kill -KILL $$\n", "pandoc was ended by signal 9 (SIGKILL)", {}},
        {"exit 2\n", "pandoc failed with exit status 2", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        // The input is read to its end first, so what fails is the converter and not the writing
        // to it.
        install(std::string("cat > /dev/null\n") + c.script);
        StderrCapture capture;
        try {
            Page::parseMarkdown("text", 1);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
        // Stays empty for a script that prints nothing, and an empty pattern matches only an empty
        // log.
        std::string expected;
        for (const auto& [stream, line] : c.log)
            expected += entry(stream, line);
        EXPECT_TRUE(std::regex_match(capture.text(), std::regex(expected))) << capture.text();
    }
}

TEST_F(FakeConverter, ThatHangsIsKilledAtTheTimeLimit)
{
    // exec keeps the process number, so the number in the file is that of the sleep that has to be
    // killed.
    install("echo $$ > \"$(dirname \"$0\")/pid\"\nexec sleep 60\n");
    try {
        Page::parseMarkdown("text", 1, {std::chrono::milliseconds(300)});
        FAIL() << "the conversion ended by itself";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "pandoc did not finish within its time limit of 300 milliseconds and was killed");
    }
    const pid_t group = std::stoi(file("pid"));
    // Looks for members of the process group the converter leads. A killed process may take a
    // moment to disappear, hence the polling.
    EXPECT_TRUE(testing_support::eventually([&] { return testing_support::runningProcesses(group).empty(); }));
}

// Both sides move far more than a pipe holds. If the body were written without draining standard
// error meanwhile, the converter would block on its errors and the writer on the body, for good.
TEST_F(FakeConverter, ErrorFloodBeforeReadingDoesNotStall)
{
    // Over 1 MiB of error lines before the converter reads any input.
    install("yes 'a warning line of some length, written before any input is read' | head -c 1200000 >&2\n"
            "cat\n");
    std::string body(1 << 20, 'b');
    StderrCapture capture;
    EXPECT_EQ(Page::parseMarkdown(body, 1), body + "\n");
    std::string log = capture.text();
    EXPECT_GT(log.size(), 1200000u);
    auto lastOutput = log.rfind("Pandoc stdout: ");
    auto firstError = log.find("Pandoc stderr: ");
    ASSERT_NE(lastOutput, std::string::npos);
    // Output entries come first in the log even though the errors were produced first.
    EXPECT_LT(lastOutput, firstError);
}

TEST_F(FakeConverter, ConverterLeavingEarlyRaisesAndTheProcessLivesOn)
{
    install("exit 0\n");
    // 4 MiB cannot fit into the pipe, so the write is sure to meet the closed end. A short body
    // could disappear into the pipe's buffer and raise nothing.
    std::string body(4 << 20, 'b');
    try {
        Page::parseMarkdown(body, 1);
        FAIL() << "the whole body was written";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code(), std::errc::broken_pipe);
        EXPECT_EQ(std::string(e.what()), "Cannot write the standard input of pandoc: Broken pipe");
    }
    install("cat\n");
    // A write to a broken pipe raises SIGPIPE, which by default ends the process. A second
    // conversion that works shows this one survived.
    EXPECT_EQ(Page::parseMarkdown("still here", 1), "still here\n");
}

TEST(MissingConverter, RaisesNamingIt)
{
    TempDir empty;
    // PATH is nothing but an empty directory here, so a pandoc installed on the machine is not
    // found either. Being declared after the directory, the override is undone before the
    // directory is deleted.
    PathOverride path(empty.path().string());
    try {
        Page::parseMarkdown("text", 1);
        FAIL() << "a converter started";
    } catch (const std::system_error& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot start pandoc: No such file or directory");
    }
}

}  // namespace
