// Request targets through percent decoding and the router: the decoded path, the
// routes that run and the parameters they see, against a decoder and regular
// expressions of our own.

#include <algorithm>
#include <bitset>
#include <cstdio>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz_check.hpp"
#include "platform/http/error.hpp"
#include "platform/http/request.hpp"
#include "platform/http/response.hpp"
#include "platform/http/router.hpp"
#include "platform/http/url.hpp"

namespace http = platform::http;

namespace {

// The site's route table, in its order.
const std::vector<std::string> SITE_ROUTES = {
    "/posts/:slug", "/palen/:slug", "/posts/", "/palen/", "/projects/", "/projects/:slug", "/projecten/:slug",
    "/static/*", "/:slug", "/",
};

// Paths longer than this only make the regular expressions slow and deep.
constexpr std::size_t MAX_TARGET = 512;

int hexDigit(char c)
{
    const std::string_view digits = "0123456789abcdef";
    std::size_t at = digits.find(static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c));
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

// Every "%" and the two hexadecimal digits after it become one byte; nothing when a
// "%" lacks them.
std::optional<std::string> decoded(std::string_view encoded)
{
    std::string bytes;
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        if (encoded[i] != '%') {
            bytes += encoded[i];
            continue;
        }
        if (encoded.size() - i < 3 || hexDigit(encoded[i + 1]) < 0 || hexDigit(encoded[i + 2]) < 0)
            return std::nullopt;
        bytes += static_cast<char>(hexDigit(encoded[i + 1]) * 16 + hexDigit(encoded[i + 2]));
        i += 2;
    }
    return bytes;
}

// The path a target names: origin form, or absolute form with an http(s) scheme
// routed by the path after its authority; the query left out.
std::optional<std::string> expectedPath(std::string_view target)
{
    static const std::regex ABSOLUTE_FORM(R"(^[hH][tT][tT][pP][sS]?://[^/?]*([\s\S]*)$)");
    std::string pathAndQuery;
    std::match_results<std::string_view::const_iterator> m;
    if (target.starts_with('/'))
        pathAndQuery = target;
    else if (std::regex_match(target.begin(), target.end(), m, ABSOLUTE_FORM))
        pathAndQuery = m[1].str();
    else
        return std::nullopt;
    std::string path = pathAndQuery.substr(0, pathAndQuery.find('?'));
    return decoded(path.empty() ? "/" : path);
}

constexpr std::string_view NAME_CHARACTERS = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";

// A route pattern as a regular expression: ":name" one or more bytes without "/",
// a final "*" any rest, every other byte itself.
struct RoutePattern {
    std::regex expression;
    std::vector<std::string> names;
};

RoutePattern compile(std::string_view pattern)
{
    RoutePattern compiled;
    std::string expression;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c == '*' && i + 1 == pattern.size()) {
            expression += R"([\s\S]*)";
        } else if (c == ':') {
            const std::size_t end = std::min(pattern.find_first_not_of(NAME_CHARACTERS, i + 1), pattern.size());
            compiled.names.emplace_back(pattern.substr(i + 1, end - i - 1));
            expression += "([^/]+)";
            i = end - 1;
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(c));
            expression += escaped;
        }
    }
    compiled.expression = std::regex(expression);
    return compiled;
}

// What one route saw when it ran.
struct Run {
    std::size_t route;
    std::vector<std::string> params;
    bool operator==(const Run&) const = default;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    const char* method = input.PickValueInArray({"GET", "HEAD", "POST"});
    // Which routes answer when they run; the others let the next matching one run.
    const std::bitset<16> answers(input.ConsumeIntegral<std::uint16_t>());
    // A route of the fuzzer's own before the site's, when the router takes it.
    const std::string extraPattern = input.ConsumeRandomLengthString(32);
    const std::string target = input.ConsumeRemainingBytesAsString();
    if (target.size() > MAX_TARGET)
        return 0;

    // The request line's target as the server parses it.
    http::Request request;
    request.begin(method, target, 11);
    const auto wanted = expectedPath(target);
    try {
        request.parseTarget();
    } catch (const http::HttpError& e) {
        FUZZ_CHECK(e.status == 400 && !wanted);
        return 0;
    }
    FUZZ_CHECK(wanted && request.path() == *wanted);

    // The fuzzer's own route first, when the router takes it, then the site's.
    static const std::vector<RoutePattern> SITE_PATTERNS = [] {
        std::vector<RoutePattern> compiled;
        for (const auto& pattern : SITE_ROUTES)
            compiled.push_back(compile(pattern));
        return compiled;
    }();
    std::vector<const RoutePattern*> patterns;
    std::optional<RoutePattern> extra;
    http::Router router;
    std::vector<Run> runs;
    auto addRoute = [&](const std::string& pattern, const RoutePattern& compiled) {
        const std::size_t index = patterns.size();
        router.get(pattern, [&, index](http::Request& request, http::Response& response) {
            Run run{index, {}};
            for (const auto& name : patterns[index]->names)
                run.params.emplace_back(request.param(name));
            runs.push_back(run);
            if (answers[index])
                response.write("route " + std::to_string(index));
        });
        patterns.push_back(&compiled);
    };
    try {
        extra = compile(extraPattern);
        addRoute(extraPattern, *extra);
    } catch (const std::invalid_argument&) {
    }
    for (std::size_t i = 0; i < SITE_ROUTES.size(); ++i)
        addRoute(SITE_ROUTES[i], SITE_PATTERNS[i]);

    http::Response response;
    const bool answered = router.dispatch(request, response);

    // Every route whose pattern matches runs, in order, until one answers.
    std::vector<Run> expectedRuns;
    const bool routable = std::string_view(method) != "POST";
    for (std::size_t i = 0; routable && i < patterns.size(); ++i) {
        std::smatch m;
        if (!std::regex_match(request.path(), m, patterns[i]->expression))
            continue;
        Run run{i, {}};
        const auto& names = patterns[i]->names;
        for (const auto& name : names) {
            // A name bound twice reads as its last binding.
            const auto last = std::find(names.rbegin(), names.rend(), name);
            run.params.push_back(m[names.rend() - last].str());
        }
        expectedRuns.push_back(run);
        if (answers[i])
            break;
    }
    FUZZ_CHECK(runs == expectedRuns);
    FUZZ_CHECK(answered == (!runs.empty() && answers[runs.back().route]));
    FUZZ_CHECK(answered == response.answered());
    return 0;
}
