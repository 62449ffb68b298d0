#pragma once
// GET routes tried in registration order. A pattern matches the whole decoded path:
// literal bytes match themselves, ":name" matches one or more bytes without "/" and
// binds the parameter "name", and a "*" at the very end matches any rest, the empty
// rest included.

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::http {

class Request;
class Response;

// Runs to completion; answering nothing lets the next matching route run.
using Handler = std::function<void(Request&, Response&)>;

// The parameters of one match, as views into the pattern and the path.
struct RouteParams {
    static constexpr std::size_t MAX = 8;
    std::array<std::pair<std::string_view, std::string_view>, MAX> items{};
    std::size_t size = 0;
};

// Whether `pattern` matches `path`; on a match `params` holds the bindings.
bool match(std::string_view pattern, std::string_view path, RouteParams& params) noexcept;

class Router {
public:
    // Throws std::invalid_argument for a placeholder without name, one that does not
    // end its segment, or more than RouteParams::MAX of them.
    void get(std::string pattern, Handler handler);

    // Runs the handlers of the matching routes for GET and HEAD requests until one
    // answers; the request's parameters are those of the route that runs. Returns
    // whether a handler answered. Other methods match no route.
    bool dispatch(Request& request, Response& response) const;

private:
    struct Route {
        std::string pattern;
        Handler handler;
    };
    std::vector<Route> routes_;
};

}  // namespace platform::http
