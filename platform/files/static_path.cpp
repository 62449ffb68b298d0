/*
 * Turns a request path into a relative one purely by its text, without looking at the file system.
 * Segments are collected as on a stack, then joined.
 */
#include "platform/files/static_path.hpp"

#include <vector>

namespace platform::files {

std::optional<std::string> resolveStaticPath(std::string_view path)
{
    // The server opens the file through c_str(), which would end at a NUL.
    if (path.find('\0') != std::string_view::npos)
        return std::nullopt;
    if (!path.empty() && path.front() == '/')
        path.remove_prefix(1);
    // A second "/" would make the rest absolute.
    if (!path.empty() && path.front() == '/')
        return std::nullopt;

    std::vector<std::string_view> segments;
    bool endsInDirectory = false;
    while (true) {
        std::size_t slash = path.find('/');
        std::string_view segment = path.substr(0, slash);
        endsInDirectory = segment.empty() || segment == "." || segment == "..";
        if (segment == "..") {
            // Refused at once, even if later segments would lead back below the root.
            if (segments.empty())
                return std::nullopt;
            segments.pop_back();
        } else if (!segment.empty() && segment != ".") {
            segments.push_back(segment);
        }
        if (slash == std::string_view::npos)
            break;
        path.remove_prefix(slash + 1);
    }

    std::string resolved;
    for (std::string_view segment : segments) {
        if (!resolved.empty())
            resolved.push_back('/');
        resolved.append(segment);
    }
    // "/docs/" gives "docs/" and "/a/b/.." gives "a/".
    if (endsInDirectory && !resolved.empty())
        resolved.push_back('/');
    return resolved;
}

}  // namespace platform::files
