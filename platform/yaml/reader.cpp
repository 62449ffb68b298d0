#include "platform/yaml/reader.hpp"

#include <set>
#include <sstream>

#include <yaml-cpp/eventhandler.h>

#include "platform/yaml/timestamp.hpp"

namespace platform::yaml {

namespace {

std::string describe(const YAML::Mark& mark)
{
    if (mark.is_null())
        return {};
    return "line " + std::to_string(mark.line + 1) + ", column " + std::to_string(mark.column + 1) + ": ";
}

// A key written twice would leave one of its values silently unread.
void rejectDuplicateKeys(const YAML::Node& root)
{
    if (!root.IsMap())
        return;
    std::set<std::string> seen;
    for (const auto& pair : root) {
        if (pair.first.IsScalar() && !seen.insert(pair.first.Scalar()).second)
            throw Error("Invalid YAML: " + describe(pair.first.Mark()) + "duplicate key \"" + pair.first.Scalar() +
                        "\"");
    }
}

// Notes where each document starts and ignores everything else.
class DocumentStarts : public YAML::EventHandler {
public:
    std::vector<YAML::Mark> starts;

    void OnDocumentStart(const YAML::Mark& mark) override { starts.push_back(mark); }
    void OnDocumentEnd() override {}
    void OnNull(const YAML::Mark&, YAML::anchor_t) override {}
    void OnAlias(const YAML::Mark&, YAML::anchor_t) override {}
    void OnScalar(const YAML::Mark&, const std::string&, YAML::anchor_t, const std::string&) override {}
    void OnSequenceStart(const YAML::Mark&, const std::string&, YAML::anchor_t, YAML::EmitterStyle::value) override {}
    void OnSequenceEnd() override {}
    void OnMapStart(const YAML::Mark&, const std::string&, YAML::anchor_t, YAML::EmitterStyle::value) override {}
    void OnMapEnd() override {}
};

// The number of documents in the text. yaml-cpp's own LoadAll never ends (and
// grows without bound) on some malformed texts, such as "a: ,": its parser reports
// an empty document at the same place again and again. That is caught here.
std::size_t countDocuments(const std::string& text)
{
    std::istringstream stream(text);
    YAML::Parser parser(stream);
    DocumentStarts documents;
    while (parser.HandleNextDocument(documents)) {
        const auto& starts = documents.starts;
        if (starts.size() > 1 && starts.back().pos == starts[starts.size() - 2].pos) {
            const auto& mark = starts.back();
            auto at = static_cast<std::size_t>(mark.pos);
            std::string unexpected = at < text.size() ? "unexpected character '" + text.substr(at, 1) + "'"
                                                      : "unexpected end of text";
            throw Error("Invalid YAML: " + describe(mark) + unexpected);
        }
    }
    return documents.starts.size();
}

void requireMapping(const YAML::Node& mapping, std::string_view key)
{
    if (!mapping.IsMap())
        throw TypeError("Cannot look up \"" + std::string(key) + "\": " + describe(mapping.Mark()) +
                        "the value is not a mapping");
}

}  // namespace

YAML::Node loadOne(std::string_view text)
{
    std::string source(text);
    YAML::Node document;
    try {
        std::size_t documents = countDocuments(source);
        if (documents == 0)
            throw Error("The YAML text holds no document");
        if (documents > 1)
            throw Error("The YAML text holds " + std::to_string(documents) + " documents instead of one");
        document = YAML::Load(source);
    } catch (const YAML::Exception& e) {
        throw Error("Invalid YAML: " + describe(e.mark) + e.msg);
    }
    rejectDuplicateKeys(document);
    return document;
}

bool hasKey(const YAML::Node& mapping, std::string_view key)
{
    requireMapping(mapping, key);
    return mapping[std::string(key)].IsDefined();
}

YAML::Node lookup(const YAML::Node& mapping, std::string_view key)
{
    requireMapping(mapping, key);
    YAML::Node value = mapping[std::string(key)];
    if (!value.IsDefined())
        throw Error("The mapping has no key \"" + std::string(key) + "\"");
    return value;
}

std::string readText(const YAML::Node& value)
{
    // A key without a value (or with ~ or null) holds nothing, so it reads as empty text.
    if (value.IsNull())
        return {};
    if (!value.IsScalar())
        throw TypeError(describe(value.Mark()) + "the value cannot be read as text");
    return value.Scalar();
}

Timestamp readTimestamp(const YAML::Node& value)
{
    static const std::string timestampTag = "tag:yaml.org,2002:timestamp";
    // A quoted scalar (tag "!") is text even when it looks like a date.
    if (value.IsScalar() && (value.Tag() == "?" || value.Tag() == timestampTag)) {
        if (auto timestamp = parseTimestamp(value.Scalar()))
            return *timestamp;
    }
    throw TypeError(describe(value.Mark()) + "the value is not a timestamp");
}

std::vector<YAML::Node> readSequence(const YAML::Node& value)
{
    if (!value.IsSequence())
        throw TypeError(describe(value.Mark()) + "the value is not a list");
    return {value.begin(), value.end()};
}

}  // namespace platform::yaml
