/*
 * Builds a document from its file: the text is read and split, the header goes to loadHeader, the
 * body to pandoc. The name is set first because the header's log entries show it. Both parts are
 * views into contentSource_, so that text must not change until the conversion has returned.
 */
#include "source/page.hpp"

#include "platform/child_process.hpp"
#include "platform/text_file.hpp"
#include "platform/yaml.hpp"
#include "source/log.hpp"

namespace yaml = platform::yaml;

namespace {

constexpr std::string_view delimiter = "---\n";

// Every line of text, each with its own line feed; a last piece without one is a line too.
std::vector<std::string_view> splitLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto end = text.find('\n');
        // "a\nb" gives "a\n" and "b"; an empty text gives no lines.
        auto length = end == std::string_view::npos ? text.size() : end + 1;
        lines.push_back(text.substr(0, length));
        text.remove_prefix(length);
    }
    return lines;
}

}  // namespace

std::optional<DocumentParts> splitDocument(std::string_view text)
{
    auto at = text.find(delimiter);
    if (at == std::string_view::npos)
        return std::nullopt;
    // "title: A\n---\nBody\n" splits into "title: A\n" and "Body\n"; the delimiter belongs to
    // neither part.
    return DocumentParts{text.substr(0, at), text.substr(at + delimiter.size())};
}

void Page::construct(const std::string& path)
{
    name_ = path;
    contentSource_ = platform::readTextFile(path);
    auto parts = splitDocument(*contentSource_);
    if (!parts)
        throw ArticleParseException("Enforcement failed");

    // The reader's errors know nothing of the file; say which one it was, keeping their kind.
    try {
        loadHeader(yaml::loadOne(parts->header));
    } catch (const yaml::TypeError& e) {
        throw yaml::TypeError(path + ": " + e.what());
    } catch (const yaml::Error& e) {
        throw yaml::Error(path + ": " + e.what());
    }

    content_ = parseMarkdown(parts->body, headerShift);
}

void Page::loadHeader(const YAML::Node& headerNode)
{
    if (yaml::hasKey(headerNode, "title"))
        title_ = yaml::readText(yaml::lookup(headerNode, "title"));
    else
        LOG_WARNING("%s does not contain a title", name_);

    if (yaml::hasKey(headerNode, "slug")) {
        slug_ = yaml::readText(yaml::lookup(headerNode, "slug"));
    } else {
        // Without a title as well, the slug stays absent rather than empty.
        slug_ = title_;
        LOG_INFO("%s does not have a slug. Using %s", name_, slug_);
    }
}

std::string Page::parseMarkdown(std::string_view source, std::int32_t shiftHeader)
{
    std::vector<std::string> arguments{"pandoc", "-f", "markdown", "-t", "html"};
    // A shift of 1 turns a "#" heading into an h2; for 0 the option is left out.
    if (shiftHeader != 0)
        arguments.push_back("--shift-heading-level-by=" + std::to_string(shiftHeader));

    std::string input(source);
    input += '\n';
    auto result = platform::runChild(arguments, input);

    // The lines are views into the output, so they must be logged before the output is moved away
    // below.
    for (auto line : splitLines(result.output))
        LOG("Pandoc stdout: %s", line);
    for (auto line : splitLines(result.errorOutput))
        LOG("Pandoc stderr: %s", line);
    // A member of a local object is not moved implicitly; without std::move the HTML would be
    // copied.
    return std::move(result.output);
}
