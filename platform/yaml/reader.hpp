#pragma once
// One-document YAML loading on yaml-cpp, with the reads a document header needs.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <yaml-cpp/yaml.h>

namespace platform::yaml {

// Every error of this reader.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A value is not of the kind asked for (not text, not a timestamp, not a list,
// not a mapping). Readers with a fallback catch exactly this.
class TypeError : public Error {
public:
    using Error::Error;
};

// A YAML 1.1 timestamp with the zone it states (UTC when it states none).
struct Timestamp {
    int year = 1;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    std::int32_t nanosecond = 0;
    std::int32_t offsetSeconds = 0;  // east of UTC
};

// Exactly one document: none or more than one raise Error, as does invalid YAML.
YAML::Node loadOne(std::string_view text);

// Whether a mapping holds the key; TypeError when the node is not a mapping.
bool hasKey(const YAML::Node& mapping, std::string_view key);

// The key's value; TypeError when the node is not a mapping, Error when the key is missing.
YAML::Node lookup(const YAML::Node& mapping, std::string_view key);

// A scalar as text (numbers, booleans, null and dates as written); TypeError otherwise.
std::string readText(const YAML::Node& value);

// A plain scalar (or one tagged !!timestamp) in a YAML 1.1 timestamp form; TypeError otherwise.
Timestamp readTimestamp(const YAML::Node& value);

// A sequence's elements; TypeError when the value is not a sequence.
std::vector<YAML::Node> readSequence(const YAML::Node& value);

}  // namespace platform::yaml
