// The converter run: the Markdown body goes to pandoc's standard input, its HTML comes
// back on standard output, and every line it writes is logged.

#include <string>
#include <string_view>
#include <vector>

#include "content/log.hpp"
#include "content/page.hpp"
#include "platform/os/child_process.hpp"

namespace {

// Every line of text, each with its own line feed; a last piece without one is a line too.
std::vector<std::string_view> splitLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto end = text.find('\n');
        auto length = end == std::string_view::npos ? text.size() : end + 1;
        lines.push_back(text.substr(0, length));
        text.remove_prefix(length);
    }
    return lines;
}

}  // namespace

std::string Page::parseMarkdown(std::string_view source, std::int32_t shiftHeader)
{
    std::vector<std::string> arguments{"pandoc", "-f", "markdown", "-t", "html"};
    if (shiftHeader != 0)
        arguments.push_back("--shift-heading-level-by=" + std::to_string(shiftHeader));

    std::string input(source);
    input += '\n';
    auto result = platform::runChild(arguments, input);

    for (auto line : splitLines(result.output))
        LOG("Pandoc stdout: %s", line);
    for (auto line : splitLines(result.errorOutput))
        LOG("Pandoc stderr: %s", line);
    return std::move(result.output);
}
