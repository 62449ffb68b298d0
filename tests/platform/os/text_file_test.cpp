/*
 * Tests the UTF-8 check on byte strings at the edges of each sequence length, then the file reader
 * built around such text. The reader's cases write real files into a fixture's directory and
 * compare either the exact bytes or the whole error message, which starts with or contains the
 * path.
 */
#include "platform/os/text_file.hpp"

#include <sys/stat.h>

#include <system_error>

#include <gtest/gtest.h>

#include "support/document_files.hpp"

using namespace std::string_literals;
using platform::findInvalidUtf8;
using testing_support::DocumentFiles;
using testing_support::errorMessage;

namespace {

TEST(FindInvalidUtf8, AcceptsWellFormedText)
{
    // The s suffix matters where a text holds a NUL: without it the string would end there and the
    // rest would go untested.
    const std::string texts[] = {
        "",
        "plain ASCII\r\n\t",
        "nul \0 inside"s,
        "\xC2\x80 \xDF\xBF",                  // two bytes: U+0080, U+07FF
        "\xE0\xA0\x80 \xED\x9F\xBF \xEE\x80\x80 \xEF\xBF\xBF",  // three: U+0800, U+D7FF, U+E000, U+FFFF
        "\xF0\x90\x80\x80 \xF4\x8F\xBF\xBF",  // four: U+10000, U+10FFFF
        "\xEF\xBB\xBFtitle: caf\xC3\xA9",     // a UTF-8 byte-order mark is UTF-8
    };
    for (const auto& text : texts)
        EXPECT_EQ(findInvalidUtf8(text), std::nullopt) << text;
}

TEST(FindInvalidUtf8, FindsTheFirstIllFormedSequence)
{
    // The expected offset is that of the sequence's first byte, not of the byte that breaks it: in
    // E2 82 'x' the fault shows at index 2, yet the result is 0. Well-formed sequences before it
    // are passed over, so C3 A9 FF gives 2.
    const std::pair<std::string, std::size_t> cases[] = {
        {"ab\x80", 2},                 // a lone continuation byte
        {"\xC0\x80", 0},               // overlong NUL
        {"\xC1\xBF", 0},               // overlong
        {"x\xE0\x9F\xBF", 1},          // overlong three-byte form
        {"\xF0\x8F\xBF\xBF", 0},       // overlong four-byte form
        {"ok \xED\xA0\x80", 3},        // a surrogate, U+D800
        {"\xED\xBF\xBF", 0},           // U+DFFF
        {"\xF4\x90\x80\x80", 0},       // above U+10FFFF
        {"\xF5\x80\x80\x80", 0},       //
        {"\xC3", 0},                   // cut short at the end
        {"\xE2\x82", 0},               //
        {"\xE2\x82x", 0},              // cut short by an ASCII byte
        {"\xF0\x9F\x98", 0},           //
        {"\xC3\xA9\xFF", 2},           // bytes that never occur
        {"\xFE", 0},                   //
    };
    for (const auto& [text, offset] : cases)
        EXPECT_EQ(findInvalidUtf8(text), offset) << testing::PrintToString(text);
}

class ReadTextFile : public testing::Test {
protected:
    std::string write(const std::string& name, std::string_view bytes) { return files.write(name, bytes); }

    static std::string messageOf(const std::string& path)
    {
        // Caught as std::exception, so that one helper serves both EncodingError and
        // std::system_error.
        return errorMessage<std::exception>([&] { platform::readTextFile(path); });
    }

    DocumentFiles files;
};

TEST_F(ReadTextFile, GivesTheBytesUnchanged)
{
    std::string bytes = "title: caf\xC3\xA9\r\n---\n\0body\n"s;
    EXPECT_EQ(platform::readTextFile(write("a.md", bytes)), bytes);
    EXPECT_EQ(platform::readTextFile(write("empty.md", "")), "");
    // 3 << 20 is 3,145,728 bytes, enough to show a reader that stops after one modest buffer.
    std::string large(3 << 20, 'x');
    EXPECT_EQ(platform::readTextFile(write("large.md", large)), large);
}

TEST_F(ReadTextFile, RejectsOtherEncodings)
{
    // The UTF-32 mark FF FE 00 00 starts with the UTF-16 mark FF FE, so the longer one has to be
    // tried first or the third case would be named wrongly. In the last case "title: " fills
    // offsets 0 to 6 and "caf" 7 to 9, which puts E9 at 10.
    const std::pair<std::string, const char*> cases[] = {
        {"\xFF\xFEt\0i\0"s, "it begins with a UTF-16 byte-order mark"},
        {"\xFE\xFF\0t\0i"s, "it begins with a UTF-16 byte-order mark"},
        {"\xFF\xFE\0\0t\0\0\0"s, "it begins with a UTF-32 byte-order mark"},
        {"\0\0\xFE\xFF\0\0\0t"s, "it begins with a UTF-32 byte-order mark"},
        {"title: caf\xE9\n---\n", "invalid byte sequence at offset 10"},
    };
    for (const auto& [bytes, reason] : cases) {
        std::string path = write("a.md", bytes);
        EXPECT_THROW(platform::readTextFile(path), platform::EncodingError);
        EXPECT_EQ(messageOf(path), path + " is not UTF-8 text: " + reason);
    }
}

TEST_F(ReadTextFile, NamesTheFileAndTheReason)
{
    std::string missing = (files.path() / "missing.md").string();
    EXPECT_THROW(platform::readTextFile(missing), std::system_error);
    EXPECT_EQ(messageOf(missing), "Cannot read " + missing + ": No such file or directory");
    // A directory can be opened for reading on Linux, so the reason may only come from a later
    // step than the open; the message keeps the same form.
    EXPECT_EQ(messageOf(files.path().string()), "Cannot read " + files.path().string() + ": Is a directory");
}

TEST_F(ReadTextFile, RefusesWhatIsNoRegularFileWithoutWaitingForIt)
{
    // Opening a named pipe for reading would wait for a writer that never comes.
    std::string pipe = (files.path() / "pipe.md").string();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
    EXPECT_EQ(messageOf(pipe), "Cannot read " + pipe + ": it is not a regular file");
    // This device never reaches an end, so reading it until end of file would not return.
    EXPECT_EQ(messageOf("/dev/zero"), "Cannot read /dev/zero: it is not a regular file");
}

}  // namespace
