#pragma once
// The layout every view extends. A view writes its whole document as
//
//   parts::layoutTop(out);     then its header block (elements at depth 2)
//   parts::layoutMiddle(out);  then its content block (elements at depth 3)
//   parts::layoutBottom(out);
//
// The sidebar block is empty and the footer block unfilled in every view, so the
// layout writes neither.

#include <string_view>

#include "views/html_writer.hpp"

namespace views::parts {

// How the content block ends. After an element the end tag of main stands on a line
// of its own; after inline content (the error page's pre) it follows directly.
enum class ContentEnd { element, inlineContent };

// The document type line up to the head's common elements and og:site_name.
void layoutTop(HtmlWriter& out);
// The end of head, the header navigation section with the first footer, the start of main.
void layoutMiddle(HtmlWriter& out);
// The end of main, the second footer, the end of the document.
void layoutBottom(HtmlWriter& out, ContentEnd contentEnd = ContentEnd::element);

// One entry of the navigation list. Its elements stand at depths 2 and 3, where the
// function belongs in the layout, and not at the depth of the list around them.
void menuItem(HtmlWriter& out, std::string_view text, std::string_view link);

}  // namespace views::parts
