// Page with the real converter.

#include "content/page.hpp"

#include <system_error>

#include <gtest/gtest.h>

#include "platform/os/text_file.hpp"
#include "platform/yaml/reader.hpp"
#include "support/document_files.hpp"
#include "support/log_entries.hpp"
#include "support/stderr_capture.hpp"

using namespace std::string_literals;
using testing_support::dataFile;
using testing_support::DocumentFiles;
using testing_support::errorMessage;
using testing_support::StderrCapture;
namespace yaml = platform::yaml;

namespace {

TEST(Page, LoadsTitleSlugContentAndSource)
{
    std::string path = dataFile("page.md");
    auto page = load<Page>(path);
    EXPECT_EQ(page->name(), path);
    EXPECT_EQ(page->title(), "About this site");
    EXPECT_EQ(page->slug(), "about");
    EXPECT_EQ(page->content(), "<h2 id=\"welcome\">Welcome</h2>\n<p>Some <em>text</em>.</p>\n");
    // The source is the whole file, header and delimiter included, and not just the body.
    EXPECT_EQ(page->contentSource(), testing_support::readFile(path));
}

TEST(Page, NameIsThePathAsGiven)
{
    DocumentFiles files;
    files.write("a.md", "title: A\n---\n");
    std::string path = files.path().string() + "/./sub/..//a.md";
    // The path runs through "sub/..", which the system can resolve only if sub exists.
    std::filesystem::create_directory(files.path() / "sub");
    // The name keeps "./", ".." and the double slash; a normalised path would not compare equal.
    EXPECT_EQ(load<Page>(path)->name(), path);
}

TEST(Page, SplitsAtTheFirstDelimiterWhereverItStands)
{
    struct Case {
        const char* text;
        const char* header;
        const char* body;
    };
    // The delimiter is three dashes and a line feed, wherever they first occur, even at the end of
    // a line: "title: A---" gives the header "title: A". Later ones stay in the body, and header
    // or body may be empty.
    const Case cases[] = {
        {"title: A\n---\nbody\n", "title: A\n", "body\n"},
        {"title: A---\nbody\n", "title: A", "body\n"},
        {"title: A\n---\nfirst\n---\nsecond\n", "title: A\n", "first\n---\nsecond\n"},
        {"title: A\r\n---\nbody\r\n", "title: A\r\n", "body\r\n"},
        {"title: A\n---\n", "title: A\n", ""},
        {"---\n", "", ""},
        {"---\n---\n", "", "---\n"},
    };
    for (const auto& c : cases) {
        auto parts = splitDocument(c.text);
        // Must stop the test on failure, because the next lines dereference the result.
        ASSERT_TRUE(parts) << c.text;
        EXPECT_EQ(parts->header, c.header) << c.text;
        EXPECT_EQ(parts->body, c.body) << c.text;
    }
    // A carriage return before the line feed, a missing last line feed or dashes spread over two
    // lines do not make a delimiter, so there is no result.
    for (const char* text : {"", "title: A\n", "title: A\r\n---\r\nbody\r\n", "title: A\n---", "title: A\n--\n-\n"})
        EXPECT_FALSE(splitDocument(text)) << text;
}

TEST(Page, FileWithoutDelimiterIsNoDocument)
{
    DocumentFiles files;
    for (const char* text : {"title: A\r\n---\r\nbody\r\n", "title: A\nbody\n---", ""}) {
        // Returns the full path, and each round overwrites the same file.
        std::string path = files.write("a.md", text);
        EXPECT_EQ(errorMessage<ArticleParseException>([&] { load<Page>(path); }), "Enforcement failed") << text;
    }
}

TEST(Page, BodyAfterTheFirstDelimiterIsConverted)
{
    DocumentFiles files;
    // Only the first delimiter splits the file. The second "---" reaches the converter and becomes
    // a rule, and an empty body turns into a single line feed.
    const std::pair<const char*, const char*> cases[] = {
        {"title: A---\nbody text\n", "<p>body text</p>\n"},
        {"title: A\n---\nfirst\n\n---\n\nsecond\n", "<p>first</p>\n<hr />\n<p>second</p>\n"},
        {"title: A\n---\n", "\n"},
    };
    for (const auto& [text, html] : cases) {
        auto page = load<Page>(files.write("a.md", text));
        EXPECT_EQ(page->title(), "A") << text;
        EXPECT_EQ(page->content(), html) << text;
        EXPECT_EQ(page->contentSource(), text);
    }
}

TEST(Page, BadHeadersRaiseTheReadersErrorNamingTheFile)
{
    DocumentFiles files;
    struct Case {
        const char* text;
        bool kindError;  // a value of the wrong kind rather than a YAML text that is no one document
    };
    // The first five headers are not one valid YAML document: empty, only a comment, two
    // documents, an unclosed bracket, a repeated key. In the third, the trailing blank keeps "---
    // " from being the delimiter, so it stays in the header and starts a second document there.
    // The last four are valid YAML, but the header is no mapping or a value is no plain text.
    const Case cases[] = {
        {"---\nbody\n", false},
        {" \n# only a comment\n---\nbody\n", false},
        {"title: a\n--- \ntitle: b\n---\nbody\n", false},
        {"title: [a\n---\nbody\n", false},
        {"title: a\ntitle: b\n---\nbody\n", false},
        {"- a\n- b\n---\nbody\n", true},
        {"just text\n---\nbody\n", true},
        {"title: {a: b}\n---\nbody\n", true},
        {"title: t\nslug: [a]\n---\nbody\n", true},
    };
    for (const auto& [text, kindError] : cases) {
        SCOPED_TRACE(text);
        std::string path = files.write("a.md", text);
        // Errors about the kind of a value are caught as yaml::Error here as well, so the path
        // prefix is checked for both groups; the narrower type takes a second load.
        std::string message = errorMessage<yaml::Error>([&] { load<Page>(path); });
        EXPECT_TRUE(message.starts_with(path + ": ")) << message;
        if (kindError) {
            EXPECT_THROW(load<Page>(path), yaml::TypeError);
        }
    }
}

TEST(Page, FileThatIsNoUtf8TextRaisesNamingTheFile)
{
    DocumentFiles files;
    // The s suffix keeps the zero bytes; a plain literal would end at the first one. In the first
    // text, E9 announces two more bytes but a line feed follows; in the second, FF can never occur
    // in UTF-8.
    for (std::string text : {"title: caf\xE9\n---\nbody\n"s, "\xFF\xFEt\0i\0t\0l\0e\0:\0 \0A\0\n\0-\0-\0-\0\n\0"s}) {
        std::string path = files.write("a.md", text);
        std::string message = errorMessage<platform::EncodingError>([&] { load<Page>(path); });
        EXPECT_TRUE(message.starts_with(path + " is not UTF-8 text")) << message;
    }
    // A file that cannot be read gives a system error with the reason and not an encoding error.
    std::string missing = (files.path() / "gone.md").string();
    EXPECT_EQ(errorMessage<std::system_error>([&] { load<Page>(missing); }),
              "Cannot read " + missing + ": No such file or directory");
}

// The entries of loadHeader, level and message, in the order written.
std::vector<std::pair<std::string, std::string>> headerEntries(const std::string& log)
{
    std::vector<std::pair<std::string, std::string>> entries;
    for (const auto& entry : testing_support::parseLog(log)) {
        // Loading also logs the converter's output, so the entries are narrowed down to those of
        // the header.
        if (entry.file == "page.cpp" && entry.function == "loadHeader")
            entries.emplace_back(entry.level, entry.message);
    }
    return entries;
}

TEST(Page, TitleAndSlugMayBeAbsent)
{
    DocumentFiles files;
    // Worked out before the file exists, because the expected messages contain it.
    std::string path = (files.path() / "a.md").string();
    using Entries = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        const char* header;
        Text title;
        Text slug;
        Entries entries;
    };
    // Absent and empty are different things. A missing title gives a warning and a missing slug
    // falls back to the title, so "title: Hello World" has the slug "Hello World"; with neither,
    // both stay absent. "title:" without a value counts as an empty title and gives no warning. A
    // date or number is kept as the text in the file.
    const Case cases[] = {
        {"other: x\n",
         std::nullopt,
         std::nullopt,
         {{"warning", path + " does not contain a title"}, {"info", path + " does not have a slug. Using "}}},
        {"slug: s\n", std::nullopt, "s", {{"warning", path + " does not contain a title"}}},
        {"title: Hello World\n", "Hello World", "Hello World", {{"info", path + " does not have a slug. Using Hello World"}}},
        {"title: T\nslug: s\n", "T", "s", {}},
        {"title: \"\"\nslug: \"\"\n", "", "", {}},
        {"title:\n", "", "", {{"info", path + " does not have a slug. Using "}}},
        {"title: 2020-03-07\nslug: 42\n", "2020-03-07", "42", {}},
        {"title: 50%s off\n", "50%s off", "50%s off", {{"info", path + " does not have a slug. Using 50%s off"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        files.write("a.md", c.header + "---\nbody\n"s);
        // Created anew for each case, so entries of earlier cases cannot leak into the comparison.
        StderrCapture capture;
        auto page = load<Page>(path);
        EXPECT_EQ(page->title(), c.title);
        // Comparing optionals keeps an absent slug and an empty one apart.
        EXPECT_EQ(page->slug(), c.slug);
        EXPECT_EQ(headerEntries(capture.text()), c.entries) << capture.text();
    }
}

// A kind of its own, to show that the shared construction reaches the override on
// an object whose own fields are already in place.
class RecordingPage : public Page {
public:
    void loadHeader(const YAML::Node& headerNode) override
    {
        // Has to come first: it fills the title that is recorded below.
        Page::loadHeader(headerNode);
        seenMarker = marker;
        seenTitle = title();
        seenContent = content();
    }

    // Set by the member initialiser. Were loadHeader to run before the fields of this class exist,
    // seenMarker could not hold this text at the end.
    std::string marker = "initialised";
    std::string seenMarker;
    Text seenTitle;
    Text seenContent;
};

TEST(Page, ConstructionRunsTheKindsLoadHeader)
{
    // A virtual call made in the constructor of Page would reach Page::loadHeader and leave the
    // seen fields empty. The values below therefore prove that the header is loaded after the
    // whole object is built.
    auto page = load<RecordingPage>(dataFile("page.md"));
    EXPECT_EQ(page->seenMarker, "initialised");
    EXPECT_EQ(page->seenTitle, "About this site");
    EXPECT_EQ(page->seenContent, std::nullopt);  // the body is converted after the header
    EXPECT_TRUE(page->content());
}

}  // namespace
