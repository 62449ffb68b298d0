#include "content/header.hpp"

#include <array>
#include <charconv>

namespace yaml = platform::yaml;

namespace {

// The key's value read by read, or the default when the key is missing or the read
// fails. The presence test is outside the fallback: a node that is not a mapping raises.
template <class T, class Read>
T readOr(const YAML::Node& node, std::string_view key, T defaultValue, Read read)
{
    if (!yaml::hasKey(node, key))
        return defaultValue;
    try {
        return read(yaml::lookup(node, key));
    } catch (const yaml::Error&) {
        return defaultValue;
    }
}

}  // namespace

DateTime toDateTime(const yaml::Timestamp& timestamp)
{
    return DateTime{
        .year = static_cast<std::int16_t>(timestamp.year),
        .month = static_cast<std::uint8_t>(timestamp.month),
        .day = static_cast<std::uint8_t>(timestamp.day),
        .hour = static_cast<std::uint8_t>(timestamp.hour),
        .minute = static_cast<std::uint8_t>(timestamp.minute),
        .second = static_cast<std::uint8_t>(timestamp.second),
    };
}

std::string toHumanString(const DateTime& date)
{
    // At most "-32768-255-255", which a string holds without allocating: the post
    // list writes two of these per post on every request.
    std::string text;
    auto append = [&text](int number) {
        std::array<char, 8> digits;
        text.append(digits.data(), std::to_chars(digits.data(), digits.data() + digits.size(), number).ptr);
    };
    append(date.year);
    text += '-';
    append(date.month);
    text += '-';
    append(date.day);
    return text;
}

template <>
std::string getOr<std::string>(const YAML::Node& node, std::string_view key, std::string defaultValue)
{
    return readOr(node, key, std::move(defaultValue), yaml::readText);
}

template <>
yaml::Timestamp getOr<yaml::Timestamp>(const YAML::Node& node, std::string_view key, yaml::Timestamp defaultValue)
{
    return readOr(node, key, defaultValue, yaml::readTimestamp);
}

template <>
std::vector<YAML::Node> getOr<std::vector<YAML::Node>>(const YAML::Node& node, std::string_view key,
                                                       std::vector<YAML::Node> defaultValue)
{
    return readOr(node, key, std::move(defaultValue), yaml::readSequence);
}

std::vector<std::string> getArray(const YAML::Node& node, std::string_view key, std::vector<std::string> defaultValue)
{
    try {
        std::vector<std::string> texts;
        for (const auto& element : getOr<std::vector<YAML::Node>>(node, key, {}))
            texts.push_back(yaml::readText(element));
        return texts;
    } catch (const yaml::TypeError&) {
        return defaultValue;
    }
}
