// Document file bytes through every stage before the converter: UTF-8 check,
// delimiter split, one-document YAML load and every header reader.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/text_file.hpp"
#include "platform/yaml.hpp"
#include "platform/yaml_timestamp.hpp"
#include "source/page.hpp"
#include "source/utils.hpp"

namespace yaml = platform::yaml;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    yaml::parseTimestamp(text);
    if (platform::findInvalidUtf8(text))
        return 0;
    auto parts = splitDocument(text);
    if (!parts)
        return 0;
    YAML::Node root;
    try {
        root = yaml::loadOne(parts->header);
    } catch (const yaml::Error&) {
        return 0;
    }
    if (!root.IsMap())
        return 0;
    for (const char* key : {"title", "slug", "author", "excerpt", "state", "icon", "description"}) {
        getOr<std::string>(root, key, "");
        getOr(root, key, yaml::Timestamp{});
        getArray(root, key, {});
    }
    return 0;
}
