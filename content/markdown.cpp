// The converter run: the Markdown body goes to pandoc's standard input, its HTML comes
// back on standard output, and every line it writes is logged. A run that fails yields
// no HTML: what a failing converter wrote is at best a part of the document.

#include <string.h>

#include <stdexcept>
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

// The last line that holds more than white space, without its line end; empty when
// there is none.
std::string_view lastLine(std::string_view text)
{
    const auto lines = splitLines(text);
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        const auto end = line->find_last_not_of(" \t\r\n");
        if (end != std::string_view::npos)
            return line->substr(0, end + 1);
    }
    return {};
}

// Raises when the converter did not exit with status 0, naming how it ended and what it
// said last, which is where pandoc puts its reason.
void checkEnd(const platform::ChildResult& result)
{
    std::string what;
    if (result.signal != 0) {
        what = "pandoc was ended by signal " + std::to_string(result.signal);
        if (const char* name = ::sigabbrev_np(result.signal))
            what += std::string(" (SIG") + name + ")";
    } else if (result.exitStatus != 0) {
        what = "pandoc failed with exit status " + std::to_string(result.exitStatus);
    } else {
        return;
    }
    if (auto line = lastLine(result.errorOutput); !line.empty())
        what += ": " + std::string(line);
    throw std::runtime_error(what);
}

}  // namespace

std::string Page::parseMarkdown(std::string_view source, std::int32_t shiftHeader,
                                const platform::ChildBounds& converter)
{
    std::vector<std::string> arguments{"pandoc", "-f", "markdown", "-t", "html"};
    if (shiftHeader != 0)
        arguments.push_back("--shift-heading-level-by=" + std::to_string(shiftHeader));

    std::string input(source);
    input += '\n';
    auto result = platform::runChild(arguments, input, converter);

    for (auto line : splitLines(result.output))
        LOG("Pandoc stdout: %s", line);
    for (auto line : splitLines(result.errorOutput))
        LOG("Pandoc stderr: %s", line);
    checkEnd(result);
    return std::move(result.output);
}
