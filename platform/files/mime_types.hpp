#pragma once

#include <string_view>

namespace platform::files {

// The content type for a file name, from its extension (compared without case);
// "application/octet-stream" for anything unknown.
std::string_view contentTypeFor(std::string_view fileName);

}  // namespace platform::files
