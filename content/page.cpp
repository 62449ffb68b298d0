/*
 * Builds a page from its file: read, split, header, then conversion of the body to HTML. The
 * header is read before the converter starts, so a bad one raises without a run. An exception at
 * any step leaves load with no document to return.
 */
#include "content/page.hpp"

#include "content/log.hpp"
#include "platform/os/text_file.hpp"
#include "platform/yaml/reader.hpp"

namespace yaml = platform::yaml;

namespace {

constexpr std::string_view delimiter = "---\n";

}  // namespace

// Both parts are views into text, whose owner must outlive them; construct keeps it in
// contentSource_. A delimiter found at 9 ends the header there and starts the body at 13.
std::optional<DocumentParts> splitDocument(std::string_view text)
{
    auto at = text.find(delimiter);
    if (at == std::string_view::npos)
        return std::nullopt;
    return DocumentParts{text.substr(0, at), text.substr(at + delimiter.size())};
}

void Page::construct(const std::string& path, const platform::ChildBounds& converter)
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

    content_ = parseMarkdown(parts->body, headerShift, converter);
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
        // This needs title_ to be read first; with neither key present, the slug stays absent too.
        slug_ = title_;
        LOG_INFO("%s does not have a slug. Using %s", name_, slug_);
    }
}
