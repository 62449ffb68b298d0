#pragma once
// Header value readers with fallbacks, and the date text of the post views.

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <yaml-cpp/yaml.h>

#include "platform/yaml/reader.hpp"

// A calendar date with time of day: no zone, no fraction of a second.
struct DateTime {
    std::int16_t year = 1;
    std::uint8_t month = 1;
    std::uint8_t day = 1;
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    std::uint8_t second = 0;

    auto operator<=>(const DateTime&) const = default;
};

// The date and time of day in the time point's own zone; zone and fraction dropped.
DateTime toDateTime(const platform::yaml::Timestamp& timestamp);

// Year, month and day joined by "-", without leading zeros: 2020-3-7.
std::string toHumanString(const DateTime& date);

// The key's value read as T, or the default when the key is missing or the value
// cannot be read as T. A node that is not a mapping raises the reader's error.
template <class T>
T getOr(const YAML::Node& node, std::string_view key, T defaultValue);

template <>
std::string getOr<std::string>(const YAML::Node& node, std::string_view key, std::string defaultValue);
template <>
platform::yaml::Timestamp getOr<platform::yaml::Timestamp>(const YAML::Node& node, std::string_view key,
                                                           platform::yaml::Timestamp defaultValue);
template <>
std::vector<YAML::Node> getOr<std::vector<YAML::Node>>(const YAML::Node& node, std::string_view key,
                                                       std::vector<YAML::Node> defaultValue);

// The key's list read as texts; a scalar, a mapping or a missing key gives an empty
// list, a list with an element that is not text gives the default.
std::vector<std::string> getArray(const YAML::Node& node, std::string_view key,
                                  std::vector<std::string> defaultValue);
