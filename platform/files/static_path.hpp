#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::files {

// Maps a decoded request path to a path relative to the file server's root: the
// leading "/" dropped, "." and ".." segments resolved. Gives nothing for a path that
// would leave the root (a result that is absolute or starts with "..") or holds NUL.
// An empty result names the root itself.
std::optional<std::string> resolveStaticPath(std::string_view decodedPath);

}  // namespace platform::files
