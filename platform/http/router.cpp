/*
 * Keeps GET routes in registration order and runs the handlers of those that match until one
 * answers. get() checks a pattern once, when it is added; dispatch() then has match() compare it
 * with the request's path in one pass without backtracking, and copies the bindings into the
 * request before the handler runs.
 */
#include "platform/http/router.hpp"

#include "platform/http/request.hpp"
#include "platform/http/response.hpp"

#include <stdexcept>

namespace platform::http {

namespace {

bool isNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

std::size_t nameEnd(std::string_view pattern, std::size_t colon)
{
    std::size_t end = colon + 1;
    while (end < pattern.size() && isNameChar(pattern[end]))
        ++end;
    return end;
}

void checkPattern(std::string_view pattern)
{
    std::size_t placeholders = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != ':')
            continue;
        std::size_t end = nameEnd(pattern, i);
        std::string where = " in route pattern \"" + std::string(pattern) + "\"";
        if (end == i + 1)
            throw std::invalid_argument("A placeholder without a name" + where);
        // Only the end of the segment is checked, so text may precede a placeholder: "/v:id"
        // matches "/v12" with id "12".
        if (end < pattern.size() && pattern[end] != '/')
            throw std::invalid_argument("A placeholder must end its path segment" + where);
        if (++placeholders > RouteParams::MAX)
            throw std::invalid_argument("Too many placeholders" + where);
        // The loop's own increment then lands on the first character after the name.
        i = end - 1;
    }
}

}  // namespace

bool match(std::string_view pattern, std::string_view path, RouteParams& params) noexcept
{
    params.size = 0;
    std::size_t p = 0;
    std::size_t s = 0;
    while (p < pattern.size()) {
        char c = pattern[p];
        // A "*" anywhere else is compared as a literal byte.
        if (c == '*' && p + 1 == pattern.size())
            return true;
        if (c == ':') {
            std::size_t end = nameEnd(pattern, p);
            std::size_t valueEnd = path.find('/', s);
            if (valueEnd == std::string_view::npos)
                valueEnd = path.size();
            // An empty value is no match, so "/u/" does not fit "/u/:id".
            if (valueEnd == s || end == p + 1 || params.size == RouteParams::MAX)
                return false;
            params.items[params.size++] = {pattern.substr(p + 1, end - p - 1), path.substr(s, valueEnd - s)};
            p = end;
            s = valueEnd;
            continue;
        }
        if (s == path.size() || path[s] != c)
            return false;
        ++p;
        ++s;
    }
    return s == path.size();
}

void Router::get(std::string pattern, Handler handler)
{
    checkPattern(pattern);
    routes_.push_back({std::move(pattern), std::move(handler)});
}

bool Router::dispatch(Request& request, Response& response) const
{
    if (request.method() != "GET" && !request.isHead())
        return false;
    RouteParams params;
    for (const Route& route : routes_) {
        if (!match(route.pattern, request.path(), params))
            continue;
        // Removes what an earlier matching route bound before its handler passed the request on.
        // Status and headers that handler set are not undone.
        request.clearParams();
        for (std::size_t i = 0; i < params.size; ++i)
            request.setParam(params.items[i].first, params.items[i].second);
        route.handler(request, response);
        if (response.answered())
            return true;
    }
    return false;
}

}  // namespace platform::http
