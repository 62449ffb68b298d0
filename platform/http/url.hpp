#pragma once
// Request targets: splitting them into path and query, and percent decoding.

#include <optional>
#include <string>
#include <string_view>

namespace platform::url {

struct TargetParts {
    std::string_view path;   // still percent-encoded
    std::string_view query;  // after the "?", empty when there is none
};

// Splits an origin-form target ("/a/b?q") or an absolute-form one ("http://host/a/b?q",
// routed by its path). Any other form gives nothing.
std::optional<TargetParts> splitTarget(std::string_view target);

// Decodes every "%XY" escape into its byte; "+" stays as it is. Returns false, with
// `decoded` unspecified, when a "%" is not followed by two hexadecimal digits.
bool percentDecode(std::string_view encoded, std::string& decoded);

}  // namespace platform::url
