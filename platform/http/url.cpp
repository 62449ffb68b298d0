#include "platform/http/url.hpp"

#include "platform/http/ascii.hpp"

namespace platform::url {

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The part of an absolute-form target after its authority, or nothing when the
// target is not of that form. Only the schemes this server speaks are taken.
std::optional<std::string_view> afterAuthority(std::string_view target)
{
    std::size_t colon = target.find("://");
    if (colon == std::string_view::npos)
        return std::nullopt;
    std::string_view scheme = target.substr(0, colon);
    if (!ascii::equalsIgnoringCase(scheme, "http") && !ascii::equalsIgnoringCase(scheme, "https"))
        return std::nullopt;
    std::string_view rest = target.substr(colon + 3);
    std::size_t end = rest.find_first_of("/?");
    return end == std::string_view::npos ? std::string_view{} : rest.substr(end);
}

}  // namespace

std::optional<TargetParts> splitTarget(std::string_view target)
{
    std::string_view pathAndQuery;
    if (!target.empty() && target.front() == '/') {
        pathAndQuery = target;
    } else {
        auto rest = afterAuthority(target);
        if (!rest)
            return std::nullopt;
        pathAndQuery = *rest;
    }
    TargetParts parts;
    std::size_t question = pathAndQuery.find('?');
    parts.path = pathAndQuery.substr(0, question);
    if (question != std::string_view::npos)
        parts.query = pathAndQuery.substr(question + 1);
    // "http://host" and "http://host?q" name the root.
    if (parts.path.empty())
        parts.path = "/";
    return parts;
}

bool percentDecode(std::string_view encoded, std::string& decoded)
{
    decoded.clear();
    decoded.reserve(encoded.size());
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        char c = encoded[i];
        if (c != '%') {
            decoded.push_back(c);
            continue;
        }
        if (i + 2 >= encoded.size())
            return false;
        int high = hexValue(encoded[i + 1]);
        int low = hexValue(encoded[i + 2]);
        if (high < 0 || low < 0)
            return false;
        decoded.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return true;
}

}  // namespace platform::url
