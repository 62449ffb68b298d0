/*
 * Chooses a content type by scanning a small fixed table for the text after the file name's last
 * dot. The views returned refer to string literals, so callers may keep them.
 */
#include "platform/files/mime_types.hpp"

#include "platform/http/ascii.hpp"

#include <array>
#include <utility>

namespace platform::files {

namespace {

// The count must match the rows: with too few, the array would end in empty pairs, and a name
// ending in a dot would match one.
constexpr std::array<std::pair<std::string_view, std::string_view>, 21> TYPES{{
    {"html", "text/html; charset=UTF-8"},
    {"htm", "text/html; charset=UTF-8"},
    {"css", "text/css; charset=UTF-8"},
    {"js", "text/javascript; charset=UTF-8"},
    {"json", "application/json"},
    {"svg", "image/svg+xml"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"ico", "image/vnd.microsoft.icon"},
    {"txt", "text/plain; charset=UTF-8"},
    {"xml", "application/xml"},
    {"pdf", "application/pdf"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"mp4", "video/mp4"},
    {"md", "text/markdown; charset=UTF-8"},
    {"wasm", "application/wasm"},
    {"zip", "application/zip"},
}};

}  // namespace

std::string_view contentTypeFor(std::string_view fileName)
{
    std::size_t dot = fileName.rfind('.');
    std::size_t slash = fileName.rfind('/');
    // A dot before the last slash belongs to a directory: "v1.2/readme" has no extension.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return "application/octet-stream";
    std::string_view extension = fileName.substr(dot + 1);
    for (const auto& [known, type] : TYPES)
        if (ascii::equalsIgnoringCase(extension, known))
            return type;
    return "application/octet-stream";
}

}  // namespace platform::files
