// The document header path without the converter: the UTF-8 test, the split at the
// first "---\n", one YAML document, every header reader on every key, and each
// kind's loadHeader.

#include <iconv.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "content/article.hpp"
#include "content/header.hpp"
#include "content/page.hpp"
#include "content/project.hpp"
#include "fuzz_check.hpp"
#include "platform/os/text_file.hpp"
#include "platform/yaml/reader.hpp"
#include "timestamp_properties.hpp"

namespace yaml = platform::yaml;

namespace {

// The kinds' constructors are protected; loadHeader needs no file, so no factory.
struct HeaderPage : Page {};
struct HeaderArticle : Article {};
struct HeaderProject : Project {};

const std::vector<std::string> KNOWN_KEYS = {
    "title", "slug", "author", "excerpt", "firstPublished", "updated", "state", "platforms", "technologies",
    "icon", "images", "description",
};

// Stands for a default no header can produce by accident.
const std::string SENTINEL = "\x01sentinel";

constexpr std::string_view DELIMITER = "---\n";

void checkSplit(std::string_view text, const std::optional<DocumentParts>& parts)
{
    if (!parts) {
        FUZZ_CHECK(text.find(DELIMITER) == std::string_view::npos);
        return;
    }
    const std::size_t bodyStart = parts->header.size() + DELIMITER.size();
    FUZZ_CHECK(parts->header.data() == text.data());
    FUZZ_CHECK(parts->header.find(DELIMITER) == std::string_view::npos);
    FUZZ_CHECK(text.substr(parts->header.size(), DELIMITER.size()) == DELIMITER);
    FUZZ_CHECK(parts->body.data() == text.data() + bodyStart && parts->body.size() == text.size() - bodyStart);
}

// Where glibc's UTF-8 decoder stops: a second opinion on the text file service's test.
std::optional<std::size_t> invalidUtf8ByIconv(std::string_view text)
{
    static const iconv_t decoder = iconv_open("UTF-32LE", "UTF-8");
    FUZZ_CHECK(decoder != reinterpret_cast<iconv_t>(-1));
    iconv(decoder, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size();
    while (inLeft > 0) {
        char out[1024];
        char* outNext = out;
        std::size_t outLeft = sizeof out;
        if (iconv(decoder, &in, &inLeft, &outNext, &outLeft) == static_cast<std::size_t>(-1) && errno != E2BIG)
            return static_cast<std::size_t>(in - text.data());
    }
    return std::nullopt;
}

// A read fails only with the reader's error about the value's kind; anything else
// escapes and ends the run.
template <class Read>
bool readSucceeds(Read read)
{
    try {
        read();
        return true;
    } catch (const yaml::TypeError&) {
        return false;
    }
}

bool readsAsText(const YAML::Node& value)
{
    return readSucceeds([&] { yaml::readText(value); });
}

// Aliases share nodes, so a short header can hold a huge tree; the walk below reads
// this many nodes at most.
constexpr int NODES_READ = 10'000;

// Every reader on one value, and on what it holds, a few levels down.
void readEveryWay(const YAML::Node& value, int depth, int& budget)
{
    if (budget-- <= 0)
        return;
    const bool isText = readsAsText(value);
    FUZZ_CHECK(isText == (value.IsScalar() || value.IsNull()));
    if (readSucceeds([&] { checkTimestamp(yaml::readTimestamp(value)); }))
        FUZZ_CHECK(value.IsScalar());
    const bool isList = readSucceeds([&] { FUZZ_CHECK(yaml::readSequence(value).size() == value.size()); });
    FUZZ_CHECK(isList == value.IsSequence());

    if (depth == 0 || !(value.IsSequence() || value.IsMap()))
        return;
    for (const auto& element : value) {
        if (value.IsMap()) {
            readEveryWay(element.first, depth - 1, budget);
            readEveryWay(element.second, depth - 1, budget);
        } else {
            readEveryWay(element, depth - 1, budget);
        }
    }
}

// getOr and getArray on one key of the root mapping, against the plain reads.
void readKey(const YAML::Node& root, const std::string& key, int& budget)
{
    const bool present = yaml::hasKey(root, key);
    const std::string text = getOr<std::string>(root, key, SENTINEL);
    const auto timestamp = getOr(root, key, yaml::Timestamp{.year = -1});
    const auto list = getOr<std::vector<YAML::Node>>(root, key, {});
    const auto texts = getArray(root, key, {SENTINEL});
    if (!present) {
        FUZZ_CHECK(text == SENTINEL && timestamp.year == -1 && list.empty() && texts.empty());
        return;
    }

    const YAML::Node value = yaml::lookup(root, key);
    readEveryWay(value, 3, budget);
    if (readsAsText(value))
        FUZZ_CHECK(text == yaml::readText(value));
    else
        FUZZ_CHECK(text == SENTINEL);
    if (timestamp.year != -1)
        checkTimestamp(timestamp);

    if (!value.IsSequence()) {
        FUZZ_CHECK(list.empty() && texts.empty());
        return;
    }
    FUZZ_CHECK(list.size() == value.size());
    bool allText = true;
    for (const auto& element : list)
        allText = allText && readsAsText(element);
    if (!allText) {
        FUZZ_CHECK(texts == std::vector<std::string>{SENTINEL});
        return;
    }
    FUZZ_CHECK(texts.size() == list.size());
    for (std::size_t i = 0; i < texts.size(); ++i)
        FUZZ_CHECK(texts[i] == yaml::readText(list[i]));
}

// Whether the header gives the key as text, or lacks it.
bool usableOrMissing(const YAML::Node& root, const std::string& key)
{
    return !yaml::hasKey(root, key) || readsAsText(yaml::lookup(root, key));
}

void checkPage(const Page& page, const YAML::Node& root)
{
    if (yaml::hasKey(root, "title"))
        FUZZ_CHECK(page.title() == yaml::readText(yaml::lookup(root, "title")));
    else
        FUZZ_CHECK(!page.title());
    if (yaml::hasKey(root, "slug"))
        FUZZ_CHECK(page.slug() == yaml::readText(yaml::lookup(root, "slug")));
    else
        FUZZ_CHECK(page.slug() == page.title());
}

// Each kind's loadHeader on a fresh object: it succeeds exactly when the root is a
// mapping whose title and slug read as text, and every key of the kind falls back.
void loadEveryKind(const YAML::Node& root)
{
    const bool loadable = root.IsMap() && usableOrMissing(root, "title") && usableOrMissing(root, "slug");

    HeaderPage page;
    FUZZ_CHECK(readSucceeds([&] { page.loadHeader(root); }) == loadable);
    HeaderArticle article;
    FUZZ_CHECK(readSucceeds([&] { article.loadHeader(root); }) == loadable);
    HeaderProject project;
    FUZZ_CHECK(readSucceeds([&] { project.loadHeader(root); }) == loadable);
    if (!loadable)
        return;

    checkPage(page, root);
    checkPage(article, root);
    checkPage(project, root);
    if (!yaml::hasKey(root, "updated"))
        FUZZ_CHECK(article.updated() == article.firstPublished());
    FUZZ_CHECK(project.icon().starts_with("/static/img/projects/icons/"));
    for (const auto& image : project.images())
        FUZZ_CHECK(image.starts_with("/static/img/projects/images/"));
}

}  // namespace

// Page::loadHeader logs a missing title or slug straight to standard error, for
// nearly every input. libFuzzer's own -close_fd_mask=2 sends standard error to
// /dev/null and keeps its reports and the sanitizers' on a copy of the real one;
// it goes first so that a later -close_fd_mask given by hand still wins.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static char quiet[] = "-close_fd_mask=2";
    static std::vector<char*> arguments;
    arguments.assign(*argv, *argv + *argc);
    arguments.insert(arguments.begin() + 1, quiet);
    arguments.push_back(nullptr);
    *argv = arguments.data();
    ++*argc;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto invalidAt = platform::findInvalidUtf8(text);
    FUZZ_CHECK(invalidAt == invalidUtf8ByIconv(text));
    // The file service refuses such a file before anything else sees it.
    if (invalidAt)
        return 0;
    const auto parts = splitDocument(text);
    checkSplit(text, parts);
    if (!parts)
        return 0;

    YAML::Node root;
    try {
        root = yaml::loadOne(parts->header);
    } catch (const yaml::Error&) {
        return 0;
    }

    int budget = NODES_READ;
    readEveryWay(root, 4, budget);
    const bool isMap = readSucceeds([&] { yaml::hasKey(root, "title"); });
    FUZZ_CHECK(isMap == root.IsMap());
    if (!isMap) {
        FUZZ_CHECK(getArray(root, "images", {SENTINEL}) == std::vector<std::string>{SENTINEL});
    } else {
        for (const auto& key : KNOWN_KEYS)
            readKey(root, key, budget);
        for (const auto& pair : root) {
            if (pair.first.IsScalar())
                readKey(root, pair.first.Scalar(), budget);
        }
    }
    loadEveryKind(root);
    return 0;
}
