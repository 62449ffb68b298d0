#include "views/parts/footer.hpp"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>

namespace views::parts {

namespace {

// The part at depth 0: every line begins with its line feed and its own indentation.
constexpr std::string_view FOOTER =
    "\n<p>"
    "\n\t<small>"
    "\n\t\tCopyright &copy; Tovik"
    "\n\t\tUnless stated otherwise, everything on this site may be shared and adapted under the terms of the "
    "<a rel=\"license\" href=\"https://creativecommons.org/licenses/by-sa/4.0/\">"
    "\n\t\tCreative Commons Attribution-ShareAlike 4.0 International licence</a>."
    "\n\t</small>"
    "\n</p>";

constexpr std::size_t LINE_FEEDS = std::ranges::count(FOOTER, '\n');

// The part moved to a depth when the program is built: the depth's tabs after every line feed.
template <std::size_t depth>
constexpr std::array<char, FOOTER.size() + LINE_FEEDS * depth> indentedFooter()
{
    std::array<char, FOOTER.size() + LINE_FEEDS * depth> text{};
    auto out = text.begin();
    for (char c : FOOTER) {
        *out++ = c;
        if (c == '\n') {
            out = std::fill_n(out, depth, '\t');
        }
    }
    return text;
}

constexpr auto FOOTER_AT_3 = indentedFooter<3>();
constexpr auto FOOTER_AT_4 = indentedFooter<4>();

}  // namespace

void footer(HtmlWriter& out, int depth)
{
    switch (depth) {
    case 3:
        out.fixed(std::string_view(FOOTER_AT_3.data(), FOOTER_AT_3.size()));
        break;
    case 4:
        out.fixed(std::string_view(FOOTER_AT_4.data(), FOOTER_AT_4.size()));
        break;
    default:
        throw std::invalid_argument("The footer part is prepared for depths 3 and 4, not " + std::to_string(depth));
    }
}

}  // namespace views::parts
