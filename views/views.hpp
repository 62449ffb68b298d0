#pragma once
// The six HTML views. Each writes one whole document, from the document type line
// to the closing html tag, into the writer; the caller sets the content type, opens
// the streamed body and flushes the writer at the end, also when a view fails.
//
// A view reads the documents it is given and nothing else; the writer may hand raw
// content over by reference, so the caller keeps those documents alive until the
// answer has been sent.

#include <memory>
#include <string_view>
#include <vector>

#include "content/article.hpp"
#include "content/collection.hpp"
#include "content/page.hpp"
#include "content/project.hpp"
#include "views/html_writer.hpp"

namespace views {

// A plain page; its title ends in the long site name.
void page(HtmlWriter& out, const Page& content);

// One post in full, with its microdata; its title ends in the long site name.
void article(HtmlWriter& out, const Article& content);

// The post list, newest first. The list is taken once, when the view is called, and
// walked to its end whatever rebuilds happen meanwhile. A null list counts as empty.
void articleList(HtmlWriter& out, DisplayList<Article> articleList);

// One project in full; its title ends in the short site name.
void project(HtmlWriter& out, const Project& content);

// The project cards. projectList is the collection's variable itself: the view reads it
// for its emptiness test and takes it again when the cards begin, then walks the list it
// took. A null list counts as empty.
void projectList(HtmlWriter& out, const DisplayList<Project>& projectList);

// The error page: the message and status code in the heading, the debug message in a pre.
void error(HtmlWriter& out, int code, std::string_view message, std::string_view debugMessage);

}  // namespace views
