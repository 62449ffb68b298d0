// Static path resolution: whatever the decoded request path, the result stays below
// the file server's root, and it is the path's lexical normal form.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "platform/files/static_path.hpp"

namespace {

// Neither absolute nor holding NUL; no "." or ".." segment (so nothing above the root)
// and no empty one, but for the "/" that may end it. "..." and "..x" are names.
void checkBelowRoot(std::string_view resolved)
{
    FUZZ_CHECK(resolved.find('\0') == std::string_view::npos);
    FUZZ_CHECK(!resolved.starts_with('/'));
    if (resolved.ends_with('/'))
        resolved.remove_suffix(1);
    if (resolved.empty())
        return;
    for (std::size_t start = 0;;) {
        const std::size_t slash = resolved.find('/', start);
        const std::string_view segment = resolved.substr(start, slash - start);
        FUZZ_CHECK(!segment.empty() && segment != "." && segment != "..");
        if (slash == std::string_view::npos)
            break;
        start = slash + 1;
    }
}

// The standard library's lexical normal form of the path without its leading "/",
// as text below the root: "" for the root itself, nothing for what leaves it.
std::optional<std::string> expected(std::string_view path)
{
    if (path.find('\0') != std::string_view::npos)
        return std::nullopt;
    if (path.starts_with('/'))
        path.remove_prefix(1);
    if (path.starts_with('/'))
        return std::nullopt;
    std::string normal = std::filesystem::path(path).lexically_normal().generic_string();
    if (normal == "." || normal == "./")
        return "";
    if (normal == ".." || normal.starts_with("../"))
        return std::nullopt;
    return normal;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view path(reinterpret_cast<const char*>(data), size);
    const auto resolved = platform::files::resolveStaticPath(path);
    if (resolved)
        checkBelowRoot(*resolved);
    FUZZ_CHECK(resolved == expected(path));
    return 0;
}
