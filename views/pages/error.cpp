#include "views/parts/page.hpp"
#include "views/site_names.hpp"
#include "views/views.hpp"

namespace views {

void error(HtmlWriter& out, int code, std::string_view message, std::string_view debugMessage)
{
    parts::layoutTop(out);
    out.fixed("\n\t\t<title>");
    out.text(message);
    out.fixed(" - " SHORT_SITE_NAME "</title>");
    parts::layoutMiddle(out);
    out.fixed("\n\t\t\t<header>\n"
              "\t\t\t\t<h1 class=\"title\">");
    out.text(message);
    out.fixed(" (");
    out.integer(code);
    out.fixed(")</h1>\n"
              "\t\t\t</header><pre>");
    // Text escaping writes the line feeds as references, so the whole message stays on this line.
    out.text(debugMessage);
    out.fixed("</pre>");
    parts::layoutBottom(out, parts::ContentEnd::inlineContent);
}

}  // namespace views
