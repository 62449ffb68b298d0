#pragma once
// The YAML 1.1 timestamp forms, which yaml-cpp leaves as plain text.

#include <optional>
#include <string_view>

#include "platform/yaml/reader.hpp"

namespace platform::yaml {

// "2001-12-14", "2001-12-14t21:59:43.10-05:00", "2001-12-14 21:59:43.10 Z", ...
// A date only, or a date with time of day separated by "T", "t" or blanks, an
// optional fraction and an optional zone ("Z" or an offset of hours and optional
// minutes, blanks allowed before it). Without a zone the time is UTC.
// Empty when the text is not such a timestamp or names no real date or time.
std::optional<Timestamp> parseTimestamp(std::string_view text);

}  // namespace platform::yaml
