#pragma once
// The footer part: the copyright and licence lines that both footers of the layout hold.

#include "views/html_writer.hpp"

namespace views::parts {

// Writes the part with its paragraph at the given depth: 4 in the header navigation
// section's footer, 3 in the footer after main.
void footer(HtmlWriter& out, int depth);

}  // namespace views::parts
