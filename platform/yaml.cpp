/*
 * Loads a single YAML document and reads typed values out of its nodes. loadOne() turns text into
 * a root node, hasKey() and lookup() fetch from a mapping, and the read functions convert what was
 * fetched. Failures of kind raise TypeError and the others Error, with the position in front where
 * the node or parser has one.
 */
#include "platform/yaml.hpp"

#include <set>

#include "platform/yaml_timestamp.hpp"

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
        // Keys are compared by their text, so 1 and "1" count as the same key. Keys that are lists
        // or mappings are not compared.
        if (pair.first.IsScalar() && !seen.insert(pair.first.Scalar()).second)
            throw Error("Invalid YAML: " + describe(pair.first.Mark()) + "duplicate key \"" + pair.first.Scalar() +
                        "\"");
    }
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
    std::vector<YAML::Node> documents;
    try {
        documents = YAML::LoadAll(std::string(text));
    } catch (const YAML::Exception& e) {
        throw Error("Invalid YAML: " + describe(e.mark) + e.msg);
    }
    if (documents.empty())
        throw Error("The YAML text holds no document");
    if (documents.size() > 1)
        throw Error("The YAML text holds " + std::to_string(documents.size()) + " documents instead of one");
    rejectDuplicateKeys(documents.front());
    return documents.front();
}

bool hasKey(const YAML::Node& mapping, std::string_view key)
{
    requireMapping(mapping, key);
    // A key written without a value is defined, as null, so it counts as present.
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
    // yaml-cpp gives a plain scalar without a tag of its own the tag "?".
    static const std::string timestampTag = "tag:yaml.org,2002:timestamp";
    // A quoted scalar (tag "!") is text even when it looks like a date.
    if (value.IsScalar() && (value.Tag() == "?" || value.Tag() == timestampTag)) {
        // A plain scalar that does not parse, such as 2020-02-30, falls through to the same
        // TypeError as a list.
        if (auto timestamp = parseTimestamp(value.Scalar()))
            return *timestamp;
    }
    throw TypeError(describe(value.Mark()) + "the value is not a timestamp");
}

std::vector<YAML::Node> readSequence(const YAML::Node& value)
{
    if (!value.IsSequence())
        throw TypeError(describe(value.Mark()) + "the value is not a list");
    // The elements are handles into the loaded tree, not deep copies.
    return {value.begin(), value.end()};
}

}  // namespace platform::yaml
