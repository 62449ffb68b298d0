/*
 * Redirects standard error, logs through the macros, and compares what arrives with the expected
 * entry text. A capture has to exist before the first entry is logged, and its text is read
 * afterwards. Small functions outside the tests do part of the logging, because the entry names
 * the calling function and its line. The formatting, time stamp and level name functions are also
 * called directly, without a capture.
 */
#include "content/log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <ctime>
#include <regex>
#include <system_error>

#include <gtest/gtest.h>

#include "support/stderr_capture.hpp"

using testing_support::StderrCapture;

namespace {

// Has no capture group of its own, so in the patterns built on it the first group is the line
// number.
const std::string stampPattern = R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3})";

unsigned addedLine = 0;

void addPage()
{
    // Holds the line of the LOG call, which must stay directly below; a line put between them
    // makes the expected number wrong.
    addedLine = __LINE__ + 1;
    LOG("Added %s", "first-steps");
}

void loadHeader()
{
    LOG_WARNING("%s does not contain a title", "pages/a.md");
    // An empty optional fills its %s with nothing, so the entry ends in "Using " and the line
    // feed.
    LOG_INFO("%s does not have a slug. Using %s", "pages/a.md", std::optional<std::string>());
}

void initPages(const std::optional<std::string>& slug) { LOG_TEXT(slug); }

TEST(Log, RoutineEntryHasTheFixedFormat)
{
    StderrCapture capture;
    addPage();
    std::smatch match;
    // A named string is needed because the match results point into it; a temporary would be gone
    // by the time match[1] is read.
    std::string text = capture.text();
    ASSERT_TRUE(std::regex_match(text, match, std::regex(stampPattern + R"( \[all\] log_test\.cpp:(\d+):addPage Added first-steps\n)")))
        << text;
    EXPECT_EQ(match[1].str(), std::to_string(addedLine));
}

TEST(Log, LeveledEntriesShowTheirLevelName)
{
    StderrCapture capture;
    loadHeader();
    // The %s is left for diag::format to fill with the level, so one pattern serves both entries.
    // The stamp pattern contains no %s that could take the argument first.
    std::string entry = stampPattern + R"( \[%s\] log_test\.cpp:\d+:loadHeader )";
    std::regex expected(diag::format(entry + "pages/a.md does not contain a title\n", {"warning"}) +
                        diag::format(entry + "pages/a.md does not have a slug. Using \n", {"info"}));
    EXPECT_TRUE(std::regex_match(capture.text(), expected)) << capture.text();
}

TEST(Log, LevelNames)
{
    using diag::Level;
    const std::pair<Level, std::string_view> names[] = {
        {Level::all, "all"},     {Level::trace, "trace"},       {Level::info, "info"},   {Level::warning, "warning"},
        {Level::error, "error"}, {Level::critical, "critical"}, {Level::fatal, "fatal"}, {Level::off, "off"},
    };
    for (const auto& [level, name] : names)
        EXPECT_EQ(diag::levelName(level), name);

    StderrCapture capture;
    LOG_AT(Level::critical, "stop");
    EXPECT_NE(capture.text().find(" [critical] log_test.cpp:"), std::string::npos) << capture.text();
}

TEST(Log, TextEntryIsWrittenUnchanged)
{
    StderrCapture capture;
    // The text is not a format: "%s", "%d" and the lone percent sign come out as they are, with no
    // arguments asked for. An absent text still gives an entry, with an empty message.
    initPages("100%-done %s %d");
    initPages(std::nullopt);
    std::string entry = stampPattern + R"( \[all\] log_test\.cpp:\d+:initPages )";
    EXPECT_TRUE(std::regex_match(capture.text(), std::regex(entry + "100%-done %s %d\n" + entry + "\n")))
        << capture.text();
}

TEST(Log, MessageWithItsOwnLineFeedsIsWrittenWhole)
{
    StderrCapture capture;
    LOG("Pandoc stdout: %s", "<p>one\ntwo</p>\n");
    std::string text = capture.text();
    // Two line feeds at the end: the message's own and the one that closes the entry.
    EXPECT_TRUE(text.ends_with("Pandoc stdout: <p>one\ntwo</p>\n\n")) << text;
    EXPECT_TRUE(std::regex_search(text, std::regex("^" + stampPattern + " ")));
}

TEST(Log, FormatFillsEachConversionWithTheNextArgument)
{
    struct Case {
        std::string_view formatText;
        // The list does not own its elements. Those written inside the braces of cases live as
        // long as cases does.
        std::initializer_list<diag::Arg> args;
        std::string expected;
    };
    // The last two rows mark the limits: a "%s" inside an argument is not filled again, and "%d"
    // or a lone "%" is plain text that takes no argument.
    const Case cases[] = {
        {"Current state:", {}, "Current state:"},
        {"Added %s", {"first-steps"}, "Added first-steps"},
        {"%s - %s", {"pages/a.md", "a"}, "pages/a.md - a"},
        {"Removed %s, which is the old slug of %s", {"first-steps", "hello-world"},
         "Removed first-steps, which is the old slug of hello-world"},
        {"Added %s", {"50%s off %d"}, "Added 50%s off %d"},
        {"100% %d %", {}, "100% %d %"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(diag::format(c.formatText, c.args), c.expected) << c.formatText;

    const std::optional<std::string> absent, empty(""), slug("a%sb");
    // Absent and empty both print nothing, but each still uses up its own %s.
    EXPECT_EQ(diag::format("[%s|%s|%s]", {absent, empty, slug}), "[||a%sb]");
}

TEST(Log, FormatRejectsAMismatchedArgumentCount)
{
    EXPECT_THROW(diag::format("Added %s", {}), std::invalid_argument);
    EXPECT_THROW(diag::format("Added", {"first-steps"}), std::invalid_argument);
}

TEST(Log, TimeStampTruncatesTheMilliseconds)
{
    using namespace std::chrono;
    // Just before midnight of a day well inside every zone's normal time.
    std::tm local{};
    // tm counts years from 1900 and months from 0, so 2 below is March.
    local.tm_year = 2020 - 1900;
    local.tm_mon = 2;
    local.tm_mday = 7;
    local.tm_hour = 23;
    local.tm_min = 59;
    local.tm_sec = 59;
    // A negative value lets mktime work out whether summer time applies.
    local.tm_isdst = -1;
    auto second = system_clock::from_time_t(std::mktime(&local));
    // 999,600 microseconds are 999.6 milliseconds. Rounding would give 1000 and carry into the
    // next day, so .999 is expected.
    EXPECT_EQ(diag::timeStamp(second + microseconds(999'600)), "2020-03-07T23:59:59.999");
    EXPECT_EQ(diag::timeStamp(second + milliseconds(42)), "2020-03-07T23:59:59.042");
}

TEST(Log, FailedWriteRaisesWithTheSystemReason)
{
    StderrCapture capture;  // restores standard error afterwards
    int readOnly = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(readOnly, 0);
    // Standard error is now open for reading only, so a write to it fails with EBADF.
    ASSERT_GE(::dup2(readOnly, STDERR_FILENO), 0);
    ::close(readOnly);
    try {
        LOG("Added %s", "first-steps");
        FAIL() << "the entry was written to a read-only descriptor";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code(), std::errc::bad_file_descriptor);
        EXPECT_NE(std::string(e.what()).find("Bad file descriptor"), std::string::npos) << e.what();
    }
}

}  // namespace
